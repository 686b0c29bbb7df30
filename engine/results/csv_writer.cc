// The logs of a workspace as one CSV table on the union of their times. A log is a
// ToWorkspace "Structure With Time" or a varsink log with times (formats 1 and 2);
// a log's records become rows, its elements columns. Header cells are quoted as RFC 4180
// asks when a name holds a comma, a quote or a line break.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/results/number_text.h"
#include "engine/results/results.h"

namespace sfsim::results {
namespace {

const mxArray* Field(const mxArray* a, const char* name, std::size_t k = 0) {
  return a != nullptr && mxIsStruct(a) ? mxGetField(a, k, name) : nullptr;
}

// A header cell as RFC 4180 has it: quoted when it holds a comma, a quote or a line
// break, with its quotes doubled. Names are data, never columns or rows of their own.
std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

bool IsDoubleColumn(const mxArray* a) {
  return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && mxGetN(a) <= 1;
}

// One log, read in place: its times and, per record, its elements.
class Log {
 public:
  // A "Structure With Time": time T x 1, signals.values T x width.
  static bool FromStructureWithTime(const std::string& name, const mxArray* a, Log& log) {
    const mxArray* time = Field(a, "time");
    const mxArray* values = Field(Field(a, "signals"), "values");
    if (mxGetNumberOfElements(a) != 1 || !IsDoubleColumn(time) || values == nullptr ||
        !mxIsDouble(values) || mxGetM(values) != mxGetM(time)) {
      return false;
    }
    log.name_ = name;
    log.rows_ = mxGetM(time);
    log.times_.assign(mxGetPr(time), mxGetPr(time) + log.rows_);
    log.width_ = mxGetN(values);
    log.complex_ = mxIsComplex(values);
    log.re_ = mxGetPr(values);
    log.im_ = mxGetPi(values);
    return log.timesAreNumbers();
  }

  // A varsink log with times: a struct with Time (R x 1) and Value (an R x 1 cell), or an
  // R x 1 struct array with Time and Value in each element. Empty values are empty
  // cells. `why` says what keeps a time-and-value log out of the table.
  static bool FromTimeValue(const std::string& name, const mxArray* a, Log& log, std::string& why) {
    if (a == nullptr || !mxIsStruct(a) || mxGetFieldNumber(a, "Time") < 0 ||
        mxGetFieldNumber(a, "Value") < 0) {
      return false;
    }
    log.name_ = name;
    if (mxGetNumberOfElements(a) == 1 && mxIsCell(Field(a, "Value"))) {
      const mxArray* time = Field(a, "Time");
      const mxArray* value = Field(a, "Value");
      if (!IsDoubleColumn(time) || mxGetNumberOfElements(value) != mxGetM(time)) return false;
      log.times_.assign(mxGetPr(time), mxGetPr(time) + mxGetM(time));
      for (std::size_t k = 0; k < log.times_.size(); ++k)
        log.samples_.push_back(mxGetCell(value, k));
    } else {
      for (std::size_t k = 0; k < mxGetNumberOfElements(a); ++k) {
        const mxArray* time = Field(a, "Time", k);
        if (time == nullptr || !mxIsDouble(time) || mxGetNumberOfElements(time) != 1) return false;
        log.times_.push_back(mxGetPr(time)[0]);
        log.samples_.push_back(Field(a, "Value", k));
      }
    }
    log.rows_ = log.times_.size();
    if (!log.timesAreNumbers()) {
      why = "its times include NaN";
      return false;
    }
    return log.measureSamples(why);
  }

  const std::string& name() const { return name_; }
  std::size_t rows() const { return rows_; }
  double time(std::size_t row) const { return times_[row]; }

  void header(std::ostream& out) const {
    for (std::size_t j = 0; j < width_; ++j) {
      const std::string column = width_ == 1 ? name_ : name_ + "[" + std::to_string(j + 1) + "]";
      if (complex_) {
        out << ',' << Field(column + ".re") << ',' << Field(column + ".im");
      } else {
        out << ',' << Field(column);
      }
    }
  }

  // The cells of one record; kNoRecord gives as many empty cells.
  static constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);
  void cells(std::ostream& out, std::size_t row) const {
    const double* re = nullptr;
    const double* im = nullptr;
    std::size_t stride = 1;
    if (row == kNoRecord) {
    } else if (samples_.empty()) {
      re = re_ + row;
      im = im_ != nullptr ? im_ + row : nullptr;
      stride = rows_;
    } else if (const mxArray* s = samples_[row]; s != nullptr && mxGetNumberOfElements(s) > 0) {
      re = mxGetPr(s);
      im = mxGetPi(s);
    }
    for (std::size_t j = 0; j < width_; ++j) {
      out << ',';
      if (re != nullptr) out << NumberText(re[j * stride]);
      if (!complex_) continue;
      out << ',';
      if (re != nullptr) out << NumberText(im != nullptr ? im[j * stride] : 0.0);
    }
  }

  // Record indices in the order of their times (records not yet written by a varsink
  // keep time 0 and come first).
  std::vector<std::size_t> order() const {
    std::vector<std::size_t> rows(rows_);
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    std::stable_sort(rows.begin(), rows.end(),
                     [this](std::size_t a, std::size_t b) { return times_[a] < times_[b]; });
    return rows;
  }

 private:
  bool timesAreNumbers() const {
    return std::none_of(times_.begin(), times_.end(), [](double t) { return std::isnan(t); });
  }

  // Every non-empty sample must be a double array of one element count.
  bool measureSamples(std::string& why) {
    bool sized = false;
    for (const mxArray* s : samples_) {
      if (s == nullptr || mxGetNumberOfElements(s) == 0) continue;
      if (!mxIsDouble(s)) {
        why = std::string("its values are of class ") + mxGetClassName(s) +
              ", which does not flatten to numbers";
        return false;
      }
      if (sized && mxGetNumberOfElements(s) != width_) {
        why = "its values change size";
        return false;
      }
      sized = true;
      width_ = mxGetNumberOfElements(s);
      complex_ = complex_ || mxIsComplex(s);
    }
    if (!sized) width_ = 1;
    return true;
  }

  std::string name_;
  std::size_t rows_ = 0, width_ = 0;
  bool complex_ = false;
  std::vector<double> times_;
  const double* re_ = nullptr;  // Structure With Time: T x width, column-major
  const double* im_ = nullptr;
  std::vector<const mxArray*> samples_;  // varsink: one array per record
};

std::vector<Log> Logs(std::span<const Variable> variables, const Warn& warn) {
  std::vector<Log> logs;
  for (const Variable& v : variables) {
    Log log;
    std::string why =
        "it is not a log over time (a ToWorkspace variable or a varsink log "
        "with times)";
    if (Log::FromStructureWithTime(v.name, v.value, log) ||
        Log::FromTimeValue(v.name, v.value, log, why)) {
      logs.push_back(std::move(log));
    } else if (warn) {
      warn("CSV: '" + v.name + "' left out: " + why);
    }
  }
  return logs;
}

}  // namespace

void WriteCsv(std::ostream& out, std::span<const Variable> variables, const Warn& warn) {
  const std::vector<Log> logs = Logs(variables, warn);
  out << "time";
  for (const Log& log : logs) log.header(out);
  out << '\n';

  // A merge of the logs' records in time order: each row takes the next record of every
  // log whose next time is the row's time.
  std::vector<std::vector<std::size_t>> orders;
  for (const Log& log : logs) orders.push_back(log.order());
  std::vector<std::size_t> next(logs.size(), 0);
  for (;;) {
    bool any = false;
    double t = 0.0;
    for (std::size_t i = 0; i < logs.size(); ++i) {
      if (next[i] == orders[i].size()) continue;
      const double ti = logs[i].time(orders[i][next[i]]);
      if (!any || ti < t) t = ti;
      any = true;
    }
    if (!any) break;
    out << NumberText(t);
    for (std::size_t i = 0; i < logs.size(); ++i) {
      const bool here = next[i] < orders[i].size() && logs[i].time(orders[i][next[i]]) == t;
      logs[i].cells(out, here ? orders[i][next[i]++] : Log::kNoRecord);
    }
    out << '\n';
  }
}

std::string CsvText(std::span<const Variable> variables, const Warn& warn) {
  std::ostringstream out;
  WriteCsv(out, variables, warn);
  return out.str();
}

}  // namespace sfsim::results
