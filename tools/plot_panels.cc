/*
 * Turns workspace variables into panels of curves, then adapts finished panels for drawing.
 * PanelsOf hands each variable to VariablePanels, which recognises its form and either gathers
 * Records for RecordsPanels or builds a struct or matrix panel directly. These paths meet in
 * MakePanel, which asks a trace callback for one element at a time and lets AddCurves apply the
 * complex view. A variable or field that cannot be drawn becomes an entry in `skipped` with its
 * reason. Records points into the variables, so they must stay in place until their panels are
 * built.
 */
#include "tools/plot_panels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sfsim::plot {
namespace {

constexpr const char* kTimeAxis = "time (s)";

// One element of a signal followed over time.
struct Trace {
  std::vector<double> re;
  std::vector<double> im;  // empty when the signal is real
};

void AddCurves(Panel& panel, const std::string& label, const Trace& t, ComplexView view) {
  if (view == ComplexView::kReIm) {
    if (t.im.empty()) {
      panel.curves.push_back({label, t.re});
      return;
    }
    panel.curves.push_back({"Re " + label, t.re, Curve::Part::kReal});
    panel.curves.push_back({"Im " + label, t.im, Curve::Part::kImag});
    return;
  }
  // Magnitudes of real signals too, so that every curve of the figure is on one scale.
  Curve c{view == ComplexView::kDb ? "|" + label + "| (dB)" : "|" + label + "|", {}};
  for (std::size_t k = 0; k < t.re.size(); ++k) {
    // 3+4i has magnitude 5, about 13.98 dB. A zero gives minus infinity in the dB view, which
    // KeptPoints treats as a gap and ApplyFloor ignores.
    const double m = std::hypot(t.re[k], t.im.empty() ? 0.0 : t.im[k]);
    c.y.push_back(view == ComplexView::kDb ? 20.0 * std::log10(m) : m);
  }
  panel.curves.push_back(std::move(c));
}

// Numbers elements from 1 in storage order, so element 4 of a 2x3 signal y, at index 3, is y(4).
std::string ElementLabel(const std::string& name, std::size_t i, std::size_t count) {
  return count == 1 ? name : name + "(" + std::to_string(i + 1) + ")";
}

// A panel of `count` traces; trace(i) gives element i over x.
template <typename TraceOf>
Panel MakePanel(const std::string& title, std::string xlabel, std::vector<double> x,
                std::size_t count, TraceOf trace, ComplexView view) {
  Panel p{title, std::move(xlabel), "", std::move(x), {}};
  for (std::size_t i = 0; i < count; ++i)
    AddCurves(p, ElementLabel(title, i, count), trace(i), view);
  return p;
}

// Samples of one numeric shape over time: a panel, or the reason there is none.
std::string SamplesPanel(const std::string& title, const std::string& xlabel,
                         const std::vector<double>& x, const std::vector<const Value*>& samples,
                         ComplexView view, PlotContent& out) {
  // Needs at least one sample, which RecordsPanels ensures by turning away fewer than two. An
  // empty return string means the panel was added.
  const std::size_t n = samples.front()->numel();
  bool complex = false;
  for (const Value* s : samples) {
    if (!s->isNumeric()) return "not numeric in every record";
    // Only the element count is compared, so a 2x3 sample and a 3x2 one may share a panel.
    if (s->numel() != n) return "not of one size in every record";
    complex = complex || s->complex;
  }
  if (n == 0) return "empty";
  auto trace = [&](std::size_t i) {
    Trace t;
    for (const Value* s : samples) {
      t.re.push_back(s->re[i]);
      // One complex sample makes the whole trace complex. Real samples then add a zero, because
      // AddCurves indexes `im` with the positions of `re` and the two must be equally long.
      if (complex) t.im.push_back(s->complex ? s->im[i] : 0.0);
    }
    return t;
  };
  out.panels.push_back(MakePanel(title, xlabel, x, n, trace, view));
  return {};
}

struct Records {
  std::vector<double> x;
  std::vector<const Value*> values;
  std::string xlabel = kTimeAxis;
};

void RecordsPanels(const std::string& name, const Records& r, ComplexView view, PlotContent& out) {
  if (r.values.size() < 2) {  // nothing over time to draw a line through
    out.skipped.push_back({name, r.values.empty() ? "no records" : "a single record"});
    return;
  }
  // The first record decides which fields are drawn; a field that only later records have is
  // ignored.
  const Value& first = *r.values.front();
  if (first.kind == Value::Kind::kStruct && first.numel() == 1) {
    // Typed values: each numeric field that keeps its size is drawn on its own.
    for (const std::string& f : first.fields) {
      std::vector<const Value*> samples;
      for (const Value* v : r.values) {
        const Value* field = v->field(f);
        // Also reached when a later record is not a struct, since field() then returns null.
        // Panels already made for earlier fields stay.
        if (field == nullptr) {
          out.skipped.push_back({name, "records of different types"});
          return;
        }
        samples.push_back(field);
      }
      const std::string title = name + "." + f;
      const std::string reason = SamplesPanel(title, r.xlabel, r.x, samples, view, out);
      if (!reason.empty()) out.skipped.push_back({title, reason});
    }
    return;
  }
  const std::string reason = SamplesPanel(name, r.xlabel, r.x, r.values, view, out);
  if (!reason.empty()) out.skipped.push_back({name, reason});
}

// Records not written yet are empty; a run that stopped early leaves them at the end.
void AddRecord(Records& r, double x, const Value* v) {
  // Time and value are dropped together, so `x` and `values` stay equally long.
  if (v == nullptr || (v->isNumeric() && v->numel() == 0)) return;
  r.x.push_back(x);
  r.values.push_back(v);
}

// Once this holds, StructWithTimePanel can dereference the same fields without checking them for
// null.
bool IsStructWithTime(const Value& v) {
  return v.kind == Value::Kind::kStruct && v.numel() == 1 && v.field("time") &&
         v.field("signals") && v.field("signals")->field("values");
}

void StructWithTimePanel(const std::string& name, const Value& v, ComplexView view,
                         PlotContent& out) {
  const Value& time = *v.field("time");
  const Value& values = *v.field("signals")->field("values");
  if (!time.isNumeric() || !values.isNumeric() || values.rows != time.numel()) {
    out.skipped.push_back({name, "time and signals.values do not match"});
    return;
  }
  if (values.rows < 2 || values.cols == 0) {
    out.skipped.push_back({name, values.numel() == 0 ? "no samples" : "a single sample"});
    return;
  }
  const std::size_t rows = values.rows;
  auto trace = [&](std::size_t c) {
    Trace t;
    // Storage is column-major, so column c is one contiguous run: with 3 rows, column 1 is
    // elements 3 to 5.
    t.re.assign(values.re.begin() + c * rows, values.re.begin() + (c + 1) * rows);
    if (values.complex)
      t.im.assign(values.im.begin() + c * rows, values.im.begin() + (c + 1) * rows);
    return t;
  };
  out.panels.push_back(MakePanel(name, kTimeAxis, time.re, values.cols, trace, view));
}

void MatrixPanel(const std::string& name, const Value& v, ComplexView view, PlotContent& out) {
  if (v.numel() < 2) {
    out.skipped.push_back({name, v.numel() == 0 ? "empty" : "a single value"});
    return;
  }
  // A row is one signal over its columns; otherwise each column is one signal.
  const bool row = v.rows == 1;
  // A 1x5 row gives one curve of 5 points; a 5x2 matrix gives two curves of 5 points each.
  const std::size_t length = row ? v.cols : v.rows;
  const std::size_t count = row ? 1 : v.cols;
  std::vector<double> x;
  for (std::size_t k = 1; k <= length; ++k) x.push_back(static_cast<double>(k));
  auto trace = [&](std::size_t c) {
    Trace t;
    t.re.assign(v.re.begin() + c * length, v.re.begin() + (c + 1) * length);
    if (v.complex) t.im.assign(v.im.begin() + c * length, v.im.begin() + (c + 1) * length);
    return t;
  };
  out.panels.push_back(MakePanel(name, row ? "element" : "row", x, count, trace, view));
}

void VariablePanels(const std::string& name, const Value& v, ComplexView view, PlotContent& out) {
  // field() returns null for anything but a struct with at least one element, so these lookups
  // work on every kind of variable. The match is case-sensitive, which keeps `Time` here apart
  // from the `time` of IsStructWithTime.
  const Value* time = v.field("Time");
  const Value* value = v.field("Value");
  Records records;
  if (time && value && value->kind == Value::Kind::kCell && v.numel() == 1) {
    // varsink format 1: one struct, Time a column, Value a cell of samples.
    if (!time->isNumeric() || time->numel() != value->numel()) {
      out.skipped.push_back({name, "Time and Value do not match"});
      return;
    }
    for (std::size_t k = 0; k < value->numel(); ++k)
      AddRecord(records, time->re[k], &value->elements[k]);
  } else if (time && value) {
    // varsink format 2: a struct array, one element per record.
    for (std::size_t k = 0; k < v.numel(); ++k) {
      const Value* t = v.field("Time", k);
      // A record whose Time is not a single number has no place on the x axis and is left out.
      if (t->isNumeric() && t->numel() == 1) AddRecord(records, t->re[0], v.field("Value", k));
    }
  } else if (v.kind == Value::Kind::kCell) {
    // varsink format 3: samples without their times.
    records.xlabel = "record";
    for (std::size_t k = 0; k < v.numel(); ++k)
      AddRecord(records, static_cast<double>(k + 1), &v.elements[k]);
  } else if (IsStructWithTime(v)) {
    StructWithTimePanel(name, v, view, out);
    return;
  } else if (v.isNumeric()) {
    MatrixPanel(name, v, view, out);
    return;
  } else {
    out.skipped.push_back({name, v.kind == Value::Kind::kChar ? "text" : "not a logged signal"});
    return;
  }
  RecordsPanels(name, records, view, out);
}

}  // namespace

PlotContent PanelsOf(const std::vector<NamedValue>& variables, ComplexView view) {
  PlotContent out;
  for (const NamedValue& v : variables) VariablePanels(v.name, v.value, view, out);
  if (view == ComplexView::kDb) {
    for (Panel& p : out.panels) p.ylabel = "dB";
  }
  return out;
}

Panel Overlay(const std::vector<Panel>& panels) {
  if (panels.empty()) return {};
  // The first panel supplies the x values, against which the curves of the others are compared.
  Panel out = panels.front();
  for (std::size_t i = 1; i < panels.size(); ++i) {
    const Panel& p = panels[i];
    out.title += ", " + p.title;
    if (p.xlabel != out.xlabel) out.xlabel = std::string(1, 'x');
    if (p.ylabel != out.ylabel) out.ylabel.clear();
    for (Curve c : p.curves) {
      // A curve that already carries its own x keeps it, as when an overlay is overlaid again.
      if (c.x.empty() && p.x != out.x) c.x = p.x;
      out.curves.push_back(std::move(c));
    }
  }
  return out;
}

void ApplyFloor(std::vector<Panel>& panels, double belowPeak) {
  for (Panel& p : panels) {
    // The limits start reversed, so a panel without finite values leaves `peak` infinite and its
    // yfloor untouched.
    double low = std::numeric_limits<double>::infinity();
    double peak = -low;
    for (const Curve& c : p.curves) {
      for (double y : c.y) {
        if (!std::isfinite(y)) continue;
        low = std::min(low, y);
        peak = std::max(peak, y);
      }
    }
    // With belowPeak 100, a peak of 20 and a lowest value of -300, the floor is -80. If the lowest
    // value were -50, yfloor would be left as it was.
    if (std::isfinite(peak) && low < peak - belowPeak) p.yfloor = peak - belowPeak;
  }
}

std::vector<std::size_t> KeptPoints(const Panel& panel, std::size_t columns) {
  const std::vector<double>& x = panel.x;
  const std::size_t n = x.size();
  std::vector<std::size_t> all(n);
  for (std::size_t k = 0; k < n; ++k) all[k] = k;
  bool increasing = std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
  // Equal neighbours are allowed. Both the binary searches and the grouping by column below depend
  // on this order and on x being finite.
  for (std::size_t k = 1; k < n && increasing; ++k) increasing = x[k - 1] <= x[k];
  if (!increasing || columns == 0 || n <= 4 * columns) return all;
  // The points inside the range shown, with one neighbour outside on each side.
  const double from = std::isnan(panel.xfrom) ? x.front() : panel.xfrom;
  const double to = std::isnan(panel.xto) ? x.back() : panel.xto;
  std::size_t lo = static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), from) - x.begin());
  std::size_t hi = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), to) - x.begin());
  // lo and hi bound a half-open index range. Widening it by one point on each side keeps the lines
  // that cross the edges, even when no sample lies inside the range.
  if (lo > 0) --lo;
  if (hi < n) ++hi;
  // Also avoids a division by zero in `scale` when the range has no width.
  if (hi <= lo || !(to > from)) return all;
  std::vector<char> keep(n, 0);
  keep[lo] = keep[hi - 1] = 1;
  const double scale = static_cast<double>(columns) / (to - from);
  auto column = [&](std::size_t k) {
    // For a range of 0 to 10 over 100 columns the scale is 10, so x = 3.27 falls in column 32.
    // Points left of the range share column -1; those at or beyond its right end share column 100.
    const double c = std::floor((x[k] - from) * scale);
    return std::clamp(c, -1.0, static_cast<double>(columns));
  };
  for (std::size_t begin = lo; begin < hi;) {
    std::size_t end = begin + 1;
    const double c = column(begin);
    while (end < hi && column(end) == c) ++end;
    for (const Curve& curve : panel.curves) {
      const std::vector<double>& y = curve.y;
      auto at = [&](std::size_t k) { return k < y.size() ? y[k] : NAN; };
      // n means that no finite value has been seen in this column yet; both indices are set by the
      // first one.
      std::size_t low = n, high = n;
      for (std::size_t k = begin; k < end; ++k) {
        const double v = at(k);
        if (!std::isfinite(v)) {
          // A gap (NaN, or an infinite dB): its first point and its neighbours.
          if (k == 0 || std::isfinite(at(k - 1))) keep[k] = 1;
          // For y = 1, NaN, NaN, 2, indices 0, 1 and 3 are kept here. Without the NaN at 1 a line
          // would be drawn across the gap. The neighbours may belong to another column, so they
          // are checked against 0 and n instead of begin and end.
          if (k > 0 && std::isfinite(at(k - 1))) keep[k - 1] = 1;
          if (k + 1 < n && std::isfinite(at(k + 1))) keep[k + 1] = 1;
          continue;
        }
        if (low == n || v < at(low)) low = k;
        if (high == n || v > at(high)) high = k;
      }
      keep[begin] = keep[end - 1] = 1;
      if (low < n) keep[low] = keep[high] = 1;
    }
    begin = end;
  }
  std::vector<std::size_t> kept;
  // `keep` is shared by all curves, so one list of indices, in rising order, serves the whole
  // panel.
  for (std::size_t k = 0; k < n; ++k) {
    if (keep[k]) kept.push_back(k);
  }
  return kept;
}

}  // namespace sfsim::plot
