// Which panels and curves a workspace variable becomes, for every form a run logs, and
// which variables are listed as not plottable.
#include "tools/plot_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using sfsim::plot::ComplexView;
using sfsim::plot::NamedValue;
using sfsim::plot::PanelsOf;
using sfsim::plot::Value;
using Kind = Value::Kind;

// The imaginary part decides the kind of number: any non-empty `im` makes the value complex, even
// when it holds only zeros, and leaving it out makes the value real. Both vectors run down the
// columns, so rows 3, cols 2 and {1, 2, 3, 4, 5, 6} mean the columns {1, 2, 3} and {4, 5, 6}.
Value Numbers(std::size_t rows, std::size_t cols, std::vector<double> re,
              std::vector<double> im = {}) {
  Value v;
  v.kind = Kind::kNumeric;
  v.rows = rows;
  v.cols = cols;
  v.complex = !im.empty();
  v.re = std::move(re);
  v.im = std::move(im);
  return v;
}

Value Column(std::vector<double> re) {
  // The length is read before the move, since the order in which call arguments are evaluated is
  // unspecified and a moved-from vector may already be empty.
  const std::size_t rows = re.size();
  return Numbers(rows, 1, std::move(re));
}
Value Scalar(double x) {
  return Numbers(1, 1, {x});
}

// A struct array of `count` elements; `elements` holds count * fields.size() values.
Value Struct(std::vector<std::string> fields, std::vector<Value> elements, std::size_t count = 1) {
  Value v;
  v.kind = Kind::kStruct;
  v.rows = count;
  v.cols = 1;
  v.fields = std::move(fields);
  // Values go element by element, all fields of the first and then all of the second: fields Time
  // and Value with count 2 take Time, Value, Time, Value.
  v.elements = std::move(elements);
  return v;
}

Value Cell(std::vector<Value> elements) {
  Value v;
  v.kind = Kind::kCell;
  // Has to come before the move below, which takes the elements out of the parameter.
  v.rows = elements.size();
  v.cols = 1;
  v.elements = std::move(elements);
  return v;
}

// Only the kind and the shape are set; the characters themselves are left out, as the tests
// compare nothing that depends on them.
Value Text() {
  Value v;
  v.kind = Kind::kChar;
  v.rows = 1;
  v.cols = 3;
  return v;
}

// One record with fields of mixed type: z is a conjugate pair on the unit circle, w is complex
// with zero imaginary parts, r is a real row and d a scalar. The phase changes z alone, so records
// of different phase have equal shapes and can be followed over time field by field.
Value ResParam(double phase) {
  return Struct(
      {"z", "w", "r", "d"},
      {Numbers(1, 2, {std::cos(phase), std::cos(phase)}, {std::sin(phase), -std::sin(phase)}),
       Numbers(1, 2, {1, 1}, {0, 0}), Numbers(1, 2, {0.5, 0.5}), Scalar(1)});
}

// One variable, the view it is drawn in, and what must come out. Curves are described by their
// labels only; the numbers in them are checked in PanelValues.
struct PanelsCase {
  const char* name;
  NamedValue variable;
  ComplexView view;
  // Each panel as title, x label, x values, curve labels.
  struct Expected {
    std::string title;
    std::string xlabel;
    std::vector<double> x;
    std::vector<std::string> curves;
  };
  std::vector<Expected> panels;
  // Names as reported, in order: the whole variable, such as P, or a single field of it, such as
  // P.k, when its other fields can still be drawn.
  std::vector<std::string> skipped;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. In the unwritten-records case the times are {0, 1, 0} and the third value is 0 by
// 0, so that record goes, its time with it, and x is {0, 1}. In the format 2 case z has two
// complex entries per record, which in the Re/Im view makes four curves.
const std::vector<PanelsCase>& Cases() {
  static const std::vector<PanelsCase> cases = {
      {"structure_with_time_two_columns",
       {"y",
        Struct({"time", "signals", "blockName"},
               {Column({0, 1, 2}),
                Struct({"values", "dimensions"}, {Numbers(3, 2, {1, 2, 3, 4, 5, 6}), Scalar(2)}),
                Text()})},
       ComplexView::kReIm,
       {{"y", "time (s)", {0, 1, 2}, {"y(1)", "y(2)"}}},
       {}},
      {"varsink_format1_complex_scalars",
       {"u", Struct({"Time", "Value"},
                    {Column({0, 0.5, 1}), Cell({Numbers(1, 1, {1}, {0}), Numbers(1, 1, {0}, {1}),
                                                Numbers(1, 1, {-1}, {0})})})},
       ComplexView::kReIm,
       {{"u", "time (s)", {0, 0.5, 1}, {"Re u", "Im u"}}},
       {}},
      {"varsink_format1_unwritten_records_left_out",
       {"u", Struct({"Time", "Value"},
                    {Column({0, 1, 0}), Cell({Scalar(4), Scalar(5), Numbers(0, 0, {})})})},
       ComplexView::kAbs,
       {{"u", "time (s)", {0, 1}, {"|u|"}}},
       {}},
      {"varsink_format2_typed_fields",
       {"P", Struct({"Time", "Value"}, {Scalar(1), ResParam(0.5), Scalar(2), ResParam(0.7)}, 2)},
       ComplexView::kReIm,
       {{"P.z", "time (s)", {1, 2}, {"Re P.z(1)", "Im P.z(1)", "Re P.z(2)", "Im P.z(2)"}},
        {"P.w", "time (s)", {1, 2}, {"Re P.w(1)", "Im P.w(1)", "Re P.w(2)", "Im P.w(2)"}},
        {"P.r", "time (s)", {1, 2}, {"P.r(1)", "P.r(2)"}},
        {"P.d", "time (s)", {1, 2}, {"P.d"}}},
       {}},
      {"varsink_format3_over_records",
       {"v", Cell({Numbers(1, 2, {1, 2}), Numbers(1, 2, {3, 4}), Numbers(1, 2, {5, 6})})},
       ComplexView::kDb,
       {{"v", "record", {1, 2, 3}, {"|v(1)| (dB)", "|v(2)| (dB)"}}},
       {}},
      {"field_changing_size_not_plottable",
       {"P", Cell({Struct({"k", "v"}, {Numbers(1, 2, {1, 2}), Scalar(1)}),
                   Struct({"k", "v"}, {Numbers(1, 3, {1, 2, 3}), Scalar(2)})})},
       ComplexView::kReIm,
       {{"P.v", "record", {1, 2}, {"P.v"}}},
       {"P.k"}},
      {"matrix_columns_over_rows",
       {"m", Numbers(2, 2, {1, 2, 3, 4})},
       ComplexView::kReIm,
       {{"m", "row", {1, 2}, {"m(1)", "m(2)"}}},
       {}},
      {"single_record_not_plottable", {"P", Cell({ResParam(0.1)})}, ComplexView::kReIm, {}, {"P"}},
      {"text_not_plottable", {"name", Text()}, ComplexView::kReIm, {}, {"name"}},
      {"scalar_not_plottable", {"k", Scalar(3)}, ComplexView::kReIm, {}, {"k"}},
  };
  return cases;
}

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const PanelsCase& c, std::ostream* out) {
  *out << c.name;
}

class PanelsOfVariable : public ::testing::TestWithParam<PanelsCase> {};

TEST_P(PanelsOfVariable, GivesTheExpectedPanels) {
  const PanelsCase& c = GetParam();
  const auto content = PanelsOf({c.variable}, c.view);
  // An assertion, not an expectation: the loop indexes the actual panels by the expected count and
  // would read past the end if there were fewer.
  ASSERT_EQ(content.panels.size(), c.panels.size());
  for (std::size_t i = 0; i < c.panels.size(); ++i) {
    const auto& p = content.panels[i];
    EXPECT_EQ(p.title, c.panels[i].title);
    EXPECT_EQ(p.xlabel, c.panels[i].xlabel);
    // Compared exactly, so times and record numbers have to come through without rounding.
    EXPECT_EQ(p.x, c.panels[i].x);
    ASSERT_EQ(p.curves.size(), c.panels[i].curves.size()) << p.title;
    for (std::size_t k = 0; k < p.curves.size(); ++k) {
      EXPECT_EQ(p.curves[k].label, c.panels[i].curves[k]);
      // Each curve needs one y for each x of its panel, also after records have been left out.
      EXPECT_EQ(p.curves[k].y.size(), p.x.size()) << p.curves[k].label;
    }
  }
  std::vector<std::string> skipped;
  for (const auto& s : content.skipped) skipped.push_back(s.name);
  EXPECT_EQ(skipped, c.skipped);
}

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, PanelsOfVariable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The numbers drawn: columns of a structure with time, the parts or magnitudes of
// complex records in each view.
TEST(PanelValues, FollowTheViewAndTheColumns) {
  const Value log =
      Struct({"Time", "Value"},
             {Column({0, 1}), Cell({Numbers(1, 1, {3}, {4}), Numbers(1, 1, {0}, {-0.1})})});
  // The records are 3 + 4j and -0.1j, so the magnitudes are 5 and 0.1, and 20 log10 of these gives
  // about 13.98 dB and -20 dB.
  const std::vector<double> re{3, 0}, im{4, -0.1}, abs{5, 0.1}, db{20 * std::log10(5.0), -20};
  const auto parts = PanelsOf({{"u", log}}, ComplexView::kReIm).panels.at(0);
  EXPECT_EQ(parts.curves.at(0).y, re);
  EXPECT_EQ(parts.curves.at(1).y, im);
  EXPECT_EQ(PanelsOf({{"u", log}}, ComplexView::kAbs).panels.at(0).curves.at(0).y, abs);
  const auto decibels = PanelsOf({{"u", log}}, ComplexView::kDb).panels.at(0);
  EXPECT_EQ(decibels.ylabel, "dB");
  // The logarithm rounds, hence a tolerance here where the other views are compared exactly.
  for (std::size_t k = 0; k < db.size(); ++k) EXPECT_NEAR(decibels.curves.at(0).y[k], db[k], 1e-12);

  const Value swt =
      Struct({"time", "signals"},
             {Column({0, 1, 2}), Struct({"values"}, {Numbers(3, 2, {1, 2, 3, 4, 5, 6})})});
  const auto columns = PanelsOf({{"y", swt}}, ComplexView::kReIm).panels.at(0);
  EXPECT_EQ(columns.curves.at(0).y, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(columns.curves.at(1).y, (std::vector<double>{4, 5, 6}));
}

// A long curve reduced for drawing: in every column, each curve's lowest and highest
// value over the kept points are those over all points, gaps stay gaps, and only a few
// points a column remain.
TEST(KeptPoints, KeepEveryColumnsExtremes) {
  sfsim::plot::Panel p;
  // A fixed seed gives the same curves on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::normal_distribution<double> step;
  const std::size_t n = 100000;
  double walk = 0.0;
  p.curves = {{"a", {}}, {"b", {}}};
  for (std::size_t k = 0; k < n; ++k) {
    p.x.push_back(0.001 * static_cast<double>(k));
    walk += step(random);
    p.curves[0].y.push_back(walk);
    // The first 10 of every 5000 points are NaN, which makes 100000 / 5000 = 20 gaps, the first of
    // them at the very start of the curve.
    p.curves[1].y.push_back(k % 5000 < 10 ? NAN : step(random));
  }
  const std::size_t columns = 300;
  const std::vector<std::size_t> kept = sfsim::plot::KeptPoints(p, columns);
  // The bound is 2400 + 1 + 60 = 2461 points out of 100000: four per curve and column, one for the
  // right edge and three for each gap.
  EXPECT_LE(kept.size(), 2 * 4 * columns + 1 + 3 * 20);  // two curves, the edge, the gaps
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
  EXPECT_EQ(kept.front(), 0u);
  EXPECT_EQ(kept.back(), n - 1);
  // The columns as the reduction cuts them; the last point, alone on the right edge, goes
  // with the last column.
  const double scale = static_cast<double>(columns) / (p.x.back() - p.x.front());
  // Without the clamp to columns - 1, the last point, whose scaled position is about 300, could
  // index one past the end of the 300 columns.
  auto columnOf = [&](std::size_t k) {
    return std::min<std::size_t>(columns - 1,
                                 static_cast<std::size_t>(std::floor((p.x[k] - p.x[0]) * scale)));
  };
  for (const auto& curve : p.curves) {
    // Starting from the infinities lets the first real value replace both, and a column without
    // values compares equal on both sides.
    std::vector<double> lowAll(columns, INFINITY), highAll(columns, -INFINITY);
    std::vector<double> lowKept = lowAll, highKept = highAll;
    std::size_t gapsAll = 0, gapsKept = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const double y = curve.y[k];
      if (std::isnan(y)) {
        // A run of NaN counts once, at its first point. The test for k == 0 counts a gap that
        // opens the curve and keeps the index k - 1 in range.
        gapsAll += k == 0 || !std::isnan(curve.y[k - 1]);
        continue;
      }
      lowAll[columnOf(k)] = std::min(lowAll[columnOf(k)], y);
      highAll[columnOf(k)] = std::max(highAll[columnOf(k)], y);
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const std::size_t k = kept[i];
      const double y = curve.y[k];
      if (std::isnan(y)) {
        // The neighbour here is the previous kept point, so two gaps with no real value kept
        // between them would count as one and the totals would differ.
        gapsKept += i == 0 || !std::isnan(curve.y[kept[i - 1]]);
        continue;
      }
      lowKept[columnOf(k)] = std::min(lowKept[columnOf(k)], y);
      highKept[columnOf(k)] = std::max(highKept[columnOf(k)], y);
    }
    // Exact equality is right, since both sides pick from the same stored values.
    EXPECT_EQ(lowKept, lowAll) << curve.label;
    EXPECT_EQ(highKept, highAll) << curve.label;
    EXPECT_EQ(gapsKept, gapsAll) << curve.label;
  }
}

// The 40 points have x from 0 to 39 and y repeating 0, 1, 2. With two columns, x = 19 scales to
// 0.97 and x = 20 to 1.03, so the cut falls between them. Point 0 is both first and lowest in its
// column, and point 20 both first and highest, so each is listed once.
TEST(KeptPoints, AShortOrUnorderedPanelKeepsEveryPoint) {
  sfsim::plot::Panel p;
  p.curves = {{"a", {}}};
  for (int k = 0; k < 40; ++k) {
    p.x.push_back(k);
    p.curves[0].y.push_back(k % 3);
  }
  // Ten columns of four points have room for all 40, so nothing is dropped.
  EXPECT_EQ(sfsim::plot::KeptPoints(p, 10).size(), 40u);
  // Two columns (and the last point, on the right edge): first, lowest, highest, last.
  EXPECT_EQ(sfsim::plot::KeptPoints(p, 2), (std::vector<std::size_t>{0, 2, 19, 20, 21, 38, 39}));
  // Swapping two x values breaks the ascending order, and then even two columns keep all the
  // points.
  std::swap(p.x[3], p.x[30]);
  EXPECT_EQ(sfsim::plot::KeptPoints(p, 2).size(), 40u);
}

TEST(KeptPoints, OnlyTheRangeShownAndOneNeighbourEachSide) {
  sfsim::plot::Panel p;
  p.curves = {{"a", {}}};
  for (int k = 0; k < 10000; ++k) {
    p.x.push_back(k);
    p.curves[0].y.push_back(std::sin(k));
  }
  // x equals the index here, so the kept indices can be read as x values. The neighbours 4999 and
  // 6000 lie just outside the range and let the line run on to both edges of the view.
  p.xfrom = 5000;
  p.xto = 5999;
  const std::vector<std::size_t> kept = sfsim::plot::KeptPoints(p, 100);
  EXPECT_EQ(kept.front(), 4999u);
  EXPECT_EQ(kept.back(), 6000u);
  EXPECT_LE(kept.size(), 4u * 100 + 2);
}

// dB panels end a fixed depth below their peak when a curve falls further.
TEST(ApplyFloor, CutsOnlyPanelsThatFallFurther) {
  std::vector<sfsim::plot::Panel> panels(2);
  // The peak is 20, so a depth of 120 puts the floor at 20 - 120 = -100, and both -5000 and minus
  // infinity lie below it. The other panel peaks at -10 and falls only to -60, above -130, so its
  // floor stays NaN, meaning none.
  panels[0].curves = {{"a", {0, -5000, 20, -INFINITY}}};
  panels[1].curves = {{"b", {-10, -60}}};
  sfsim::plot::ApplyFloor(panels, 120);
  EXPECT_EQ(panels[0].yfloor, -100);
  EXPECT_TRUE(std::isnan(panels[1].yfloor));
}

// Overlaid panels: one panel of every curve; a curve from a panel of other x values
// keeps them.
TEST(Overlay, KeepsEachCurvesOwnX) {
  sfsim::plot::Panel a{"u", "time (s)", "", {0, 1, 2}, {{"Re u", {1, 2, 3}}, {"Im u", {4, 5, 6}}}};
  sfsim::plot::Panel b{"y", "time (s)", "", {0, 1, 2}, {{"y", {7, 8, 9}}}};
  sfsim::plot::Panel c{"w", "record", "", {0, 0.5}, {{"w", {1, 0}}}};
  const sfsim::plot::Panel both = sfsim::plot::Overlay({a, b, c});
  EXPECT_EQ(both.title, "u, y, w");
  // The panels disagree on the label, time (s) against record, so the common axis gets a neutral
  // one.
  EXPECT_EQ(both.xlabel, "x");
  EXPECT_EQ(both.x, a.x);
  ASSERT_EQ(both.curves.size(), 4u);
  EXPECT_EQ(both.curves[2].y, b.curves[0].y);
  // An empty x on a curve means that it uses the x of the panel, which is taken from the first
  // panel; only w, with other x values, carries its own.
  EXPECT_TRUE(both.curves[2].x.empty());
  EXPECT_EQ(both.curves[3].x, c.x);
}

}  // namespace
