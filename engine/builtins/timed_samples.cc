/*
 * Loads a recording from a MAT-file as times plus interleaved values, and evaluates it at a given
 * time. ReadTimedSamples hands out the last recording again while the file's stamp is unchanged;
 * otherwise a Reader checks the file and passes views of matio's buffers to SamplesFromStructure
 * or SamplesFromTimeRow, which copy them. Both require through TimeFault that times are finite and
 * do not decrease, which the search in SampleAt depends on. SampleAt keeps its place in the
 * caller's cursor, so one constant recording can serve several players. A mutex guards the
 * remembered recording.
 */
#include "engine/builtins/timed_samples.h"

#include <matio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/builtins/common.h"
#include "engine/builtins/file_stamp.h"
#include "engine/matfile/mat_check.h"

namespace sfsim::builtins::detail {
namespace {

// The class of a variable, as MATLAB names it, for messages.
std::string ClassOf(const matvar_t* v) {
  // The logical flag is separate from the class in matio, so it must be asked before the class is
  // looked up.
  if (v->isLogical) return "logical";
  static constexpr std::pair<matio_classes, const char*> kNames[] = {
      {MAT_C_DOUBLE, "double"}, {MAT_C_SINGLE, "single"},
      {MAT_C_STRUCT, "struct"}, {MAT_C_CELL, "cell"},
      {MAT_C_CHAR, "char"},     {MAT_C_SPARSE, "sparse"},
      {MAT_C_OBJECT, "object"}, {MAT_C_FUNCTION, "function handle"}};
  for (const auto& [id, name] : kNames) {
    if (v->class_type == id) return name;
  }
  return "an integer class";
}

// The `false` marks a fault in the variable or its contents; Reader::read passes `true` when the
// file itself cannot be opened or read.
[[noreturn]] void Fail(const std::string& place, const std::string& what) {
  throw SampleFileError(false, place + what);
}

// Picks every stride-th double: 1 for a plain vector, the number of rows to walk along the first
// row of a matrix stored by columns.
void TakeTimes(const double* re, std::size_t n, std::size_t stride, TimedSamples& out) {
  out.time.resize(n);
  for (std::size_t i = 0; i < n; ++i) out.time[i] = re[i * stride];
}

// Reads one variable and checks it; every message names the file and the variable.
class Reader {
 public:
  Reader(const std::string& file, const std::string& variable)
      : place_("'" + file + "', variable '" + variable + "': ") {}

  [[noreturn]] void fail(const std::string& what) const { Fail(place_, what); }

  // Checks one variable or field and returns a view into its data. The view owns nothing, so it is
  // valid only while the matvar_t lives. `what` names the part in messages, and a null v is
  // reported as missing.
  DoubleMatrixView matrix(const matvar_t* v, const std::string& what) const {
    if (v == nullptr) fail("has no " + what);
    if (v->class_type != MAT_C_DOUBLE || v->isLogical)
      fail(what + " is " + ClassOf(v) + ", not a double matrix");
    // The rank must be known to be 2 before dims[1] is read below.
    if (v->rank != 2) fail(what + " has " + std::to_string(v->rank) + " dimensions, not 2");
    DoubleMatrixView m{v->dims[0], v->dims[1]};
    if (m.rows * m.cols == 0) fail(what + " is empty");
    if (v->isComplex) {
      // For complex data, matio's `data` points at a pair of pointers, one array for each part.
      // The view's `im` is set in this branch alone, and later code takes a non-null `im` to mean
      // complex.
      const auto* split = static_cast<const mat_complex_split_t*>(v->data);
      m.re = static_cast<const double*>(split->Re);
      m.im = static_cast<const double*>(split->Im);
    } else {
      m.re = static_cast<const double*>(v->data);
    }
    if (m.re == nullptr) fail(what + " could not be read");
    return m;
  }

  TimedSamples fromStruct(matvar_t* v) const {
    // The product of the dimensions must be 1, so an empty struct array is refused too and index 0
    // exists for the field lookups.
    if (v->rank != 2 || v->dims[0] * v->dims[1] != 1) fail("is a struct array, not one struct");
    const DoubleMatrixView time = matrix(Mat_VarGetStructFieldByName(v, "time", 0), "field 'time'");
    matvar_t* signals = Mat_VarGetStructFieldByName(v, "signals", 0);
    if (signals == nullptr || signals->class_type != MAT_C_STRUCT)
      fail("has no struct field 'signals' (a structure with time has time and signals.values)");
    const DoubleMatrixView values =
        matrix(Mat_VarGetStructFieldByName(signals, "values", 0), "field 'signals.values'");
    // The samples are copied out of the views here, while the caller still holds the struct that
    // owns them.
    return SamplesFromStructure(time, values, place_);
  }

  // Goes from the file to the variable to its layout: a struct is read as time and signals.values,
  // a double matrix as [t; u], and anything else is refused by class name.
  TimedSamples read(const std::string& file, const std::string& variable) const {
    // matio trusts the sizes a file claims: a damaged file is refused before it reads.
    matfile::MatCheck check;
    try {
      check = matfile::CheckMatFile(file);
    } catch (const std::runtime_error&) {
      throw SampleFileError(true, "cannot open '" + file + "' as a MAT-file");
    }
    if (check.fault)
      throw SampleFileError(true, "'" + file + "' is not a readable MAT-file: " + *check.fault);
    std::unique_ptr<mat_t, int (*)(mat_t*)> mat(Mat_Open(file.c_str(), MAT_ACC_RDONLY), Mat_Close);
    if (!mat) throw SampleFileError(true, "cannot open '" + file + "' as a MAT-file");
    // Declared after the file handle and so released before it.
    std::unique_ptr<matvar_t, void (*)(matvar_t*)> v(Mat_VarRead(mat.get(), variable.c_str()),
                                                     Mat_VarFree);
    if (!v) throw SampleFileError(false, "'" + file + "' has no variable '" + variable + "'");
    if (v->class_type == MAT_C_STRUCT) return fromStruct(v.get());
    if (v->class_type != MAT_C_DOUBLE || v->isLogical)
      fail("is " + ClassOf(v.get()) +
           "; expected a structure with time or a double matrix [t; u] (times in the first "
           "row)");
    return SamplesFromTimeRow(matrix(v.get(), "value"), place_);
  }

 private:
  std::string place_;
};

// values[i] + f * (to[i] - values[i]) for each of n doubles; a part equal at both ends
// stays as it is (so an infinite part that does not change is not made NaN).
void Line(const double* from, const double* to, double f, std::size_t n, double* out) {
  for (std::size_t i = 0; i < n; ++i) {
    // With f = 0.25, going from 2 to 6 gives 3. An f above 1 or below 0 continues the line past
    // its ends.
    out[i] = from[i] == to[i] ? from[i] : from[i] + f * (to[i] - from[i]);
  }
}

// The value on the line through samples a and b (a before b) at t; sample `hold` where
// the two share one time.
void Extrapolate(const TimedSamples& s, std::size_t a, std::size_t b, std::size_t hold, double t,
                 double* out) {
  const std::size_t n = s.stride();
  const double span = s.time[b] - s.time[a];
  // Times may repeat, and two samples at one time define no line; dividing by their span would
  // give infinity or NaN.
  if (!(span > 0.0)) {
    std::copy_n(s.values.data() + hold * n, n, out);
    return;
  }
  // For samples 10 at time 1 and 20 at time 3, t = 4 gives f = 1.5 and the value 25.
  Line(s.values.data() + a * n, s.values.data() + b * n, (t - s.time[a]) / span, n, out);
}

// The one recording kept for reuse. A null `samples` means nothing is kept.
struct LastRead {
  std::string file, variable;
  FileStamp stamp;
  std::shared_ptr<const TimedSamples> samples;
};

// Must be held for any access to lastRead.
std::mutex lastReadMutex;
LastRead lastRead;

}  // namespace

// Returns an empty text when the times are good, else a description of the first fault. `im` may
// be null for real data, and both pointers advance by `stride` per time.
std::string TimeFault(const double* re, const double* im, std::size_t n, std::size_t stride) {
  // The numbers are written only for a fault: a recording has millions of times.
  const auto k = [](std::size_t i) { return std::to_string(i + 1); };
  for (std::size_t i = 0; i < n; ++i) {
    // A complex matrix is accepted as long as its time entries have a zero imaginary part.
    if (im != nullptr && im[i * stride] != 0.0) return "time " + k(i) + " is complex";
    if (!std::isfinite(re[i * stride])) return "time " + k(i) + " is not finite";
    // Equal neighbours pass, which allows a jump at one instant. Times 0, 2, 1 fail at the third,
    // and the message counts from 1: time 3 comes before time 2.
    if (i > 0 && re[i * stride] < re[(i - 1) * stride])
      return "times must not decrease, but time " + k(i) + " comes before time " + k(i - 1);
  }
  return {};
}

std::optional<Interpolation> InterpolationNamed(std::string_view text) {
  if (text == "linear") return Interpolation::kLinear;
  if (text == "zoh") return Interpolation::kHold;
  return std::nullopt;
}

std::optional<Extrapolation> ExtrapolationNamed(std::string_view text) {
  if (text == "linear") return Extrapolation::kLinear;
  if (text == "hold") return Extrapolation::kHold;
  if (text == "zero") return Extrapolation::kZero;
  return std::nullopt;
}

// Writes the recording's value at t into `out`, which must have room for stride() doubles.
// `cursor` carries the number of samples reached from one call to the next. It affects speed and
// not the result: a value that is too large is cut to the count, and one ahead of t is searched
// back.
void SampleAt(const TimedSamples& s, const PlaybackRule& rule, double t, std::size_t& cursor,
              double* out) {
  const RecordingDoubles& time = s.time;
  const std::size_t count = time.size(), n = s.stride();
  // reached: the samples whose time has come.
  std::size_t reached = std::min(cursor, count);
  // Time has gone back since the last call. The samples reached at t lie within the old prefix,
  // and as times do not decrease a binary search finds their end.
  if (reached > 0 && !AtOrAfter(t, time[reached - 1])) {
    reached = static_cast<std::size_t>(
        std::partition_point(time.begin(), time.begin() + static_cast<std::ptrdiff_t>(reached),
                             [t](double ti) { return AtOrAfter(t, ti); }) -
        time.begin());
  }
  while (reached < count && AtOrAfter(t, time[reached])) ++reached;
  // When time moves forward, the loop above passes only the samples that have newly come due. With
  // times 0, 1, 1, 2 and t = 1 it ends at 3, so the later of the two samples at time 1 is used.
  cursor = reached;
  const double* v = s.values.data();
  if (reached == 0) {
    if (rule.before == Extrapolation::kZero) {
      std::fill_n(out, n, 0.0);
    } else if (rule.before == Extrapolation::kHold || count == 1) {
      // A single sample has no second point to draw a line through, so linear falls back to
      // holding it.
      std::copy_n(v, n, out);
    } else {
      // Continues the line of the first two samples backwards, or holds the first if they share a
      // time.
      Extrapolate(s, 0, 1, 0, t, out);
    }
    return;
  }
  const std::size_t last = reached - 1;
  // t has reached this sample and is not past it, within the allowance of AtOrAfter. Copying the
  // sample gives its exact value, and at the last sample's time it comes before the rule for
  // afterwards, so `kZero` still shows that sample.
  if (AtOrAfter(time[last], t)) {  // at the sample's time
    std::copy_n(v + last * n, n, out);
    return;
  }
  if (reached == count) {
    if (rule.after == Extrapolation::kZero) {
      std::fill_n(out, n, 0.0);
    } else if (rule.after == Extrapolation::kHold || count == 1) {
      std::copy_n(v + last * n, n, out);
    } else {
      // The line through the last two samples goes on; if they share a time, the last one is held.
      Extrapolate(s, last - 1, last, last, t, out);
    }
    return;
  }
  if (rule.within == Interpolation::kHold) {
    std::copy_n(v + last * n, n, out);
  } else {
    // Here t lies between sample `last` and the next one, so this is interpolation with f between
    // 0 and 1.
    Extrapolate(s, last, reached, last, t, out);
  }
}

TimedSamples SamplesFromTimeRow(const DoubleMatrixView& m, const std::string& place) {
  const std::string layout =
      "expected a matrix [t; u]: times in the first row, one row per element, one column per "
      "time point";
  // Read the other way round, with times down the first column, would it have done?
  const bool transposed = m.cols >= 2 && TimeFault(m.re, m.im, m.rows, 1).empty();
  const std::string hint =
      transposed ? "; it looks transposed (times down the first column): store its transpose" : "";
  // A single row would hold times and no values, leaving a width of 0.
  if (m.rows < 2) Fail(place, "has 1 row; " + layout + hint);
  // The stride of m.rows walks along the first row, because the matrix is stored by columns.
  const std::string fault = TimeFault(m.re, m.im, m.cols, m.rows);
  if (!fault.empty())
    Fail(place, "its first row is not a time row: " + fault + "; " + layout + hint);
  TimedSamples out;
  TakeTimes(m.re, m.cols, m.rows, out);
  out.width = m.rows - 1;
  out.complex = m.im != nullptr;
  const std::size_t stride = out.stride();
  out.values.resize(m.cols * stride);
  // A column is one time point: read straight through, as the file holds it.
  for (std::size_t c = 0; c < m.cols; ++c) {
    double* to = out.values.data() + c * stride;
    // The + 1 skips the time at the head of the column: in a 3-by-4 matrix, column 2 starts at
    // element 6 and its values at 7.
    const double* re = m.re + c * m.rows + 1;
    if (!out.complex) {
      std::copy_n(re, out.width, to);
      continue;
    }
    const double* im = m.im + c * m.rows + 1;
    for (std::size_t e = 0; e < out.width; ++e) {
      // Parts alternate in the result, whereas the file keeps them in two separate arrays.
      to[2 * e] = re[e];
      to[2 * e + 1] = im[e];
    }
  }
  return out;
}

TimedSamples SamplesFromStructure(const DoubleMatrixView& time, const DoubleMatrixView& values,
                                  const std::string& place) {
  // Row and column vectors are both accepted, as their elements lie in the same order.
  if (time.rows != 1 && time.cols != 1) Fail(place, "field 'time' is not a vector");
  if (time.im != nullptr) Fail(place, "field 'time' is complex");
  const std::size_t n = time.rows * time.cols;
  // This equality is what lets SamplesFromRows use the number of times as the column length of
  // `values`.
  if (values.rows != n)
    Fail(place, "signals.values has " + std::to_string(values.rows) + " rows but time has " +
                    std::to_string(n) + " elements");
  const std::string fault = TimeFault(time.re, nullptr, n, 1);
  if (!fault.empty()) Fail(place, fault);
  RecordingDoubles times(time.re, time.re + n);
  return SamplesFromRows(std::move(times), values);
}

// Turns a matrix with one row per time point into samples stored row by row. The caller must make
// sure that `time` has exactly values.rows elements; it is not tested here.
TimedSamples SamplesFromRows(RecordingDoubles time, const DoubleMatrixView& values) {
  TimedSamples out;
  // Taken before the move, after which `time` no longer holds the elements.
  const std::size_t n = time.size();
  out.time = std::move(time);
  out.width = values.cols;
  out.complex = values.im != nullptr;
  // Column by column: the file's order is read straight through, a recording of a
  // million samples in a few milliseconds.
  const std::size_t parts = out.complex ? 2 : 1;
  const std::size_t stride = out.stride();
  out.values.resize(n * stride);
  for (std::size_t c = 0; c < out.width; ++c) {
    const double* re = values.re + c * n;
    double* to = out.values.data() + c * parts;
    // Each column is spread over the rows of the result. With 2 complex columns the stride is 4,
    // so row 3 of column 1 goes to 3 * 4 + 1 * 2 = 14 and its imaginary part to 15.
    for (std::size_t r = 0; r < n; ++r) to[r * stride] = re[r];
    if (!out.complex) continue;
    const double* im = values.im + c * n;
    for (std::size_t r = 0; r < n; ++r) to[r * stride + 1] = im[r];
  }
  return out;
}

std::shared_ptr<const TimedSamples> ReadTimedSamples(const std::string& file,
                                                     const std::string& variable) {
  FileStamp before;
  // The stamp is taken before reading, so that a change during the read shows up in the comparison
  // afterwards. Without a stamp the file is read each time and not remembered.
  const bool stamped = StampOf(file, before);
  {
    // The lock covers the comparison and not the reading, so a slow file does not hold up other
    // callers. Two callers may then read the same file at once, and the later to finish is the one
    // remembered.
    std::lock_guard<std::mutex> lock(lastReadMutex);
    if (stamped && lastRead.samples && lastRead.file == file && lastRead.variable == variable &&
        lastRead.stamp == before) {
      return lastRead.samples;
    }
  }
  auto samples = std::make_shared<const TimedSamples>(Reader(file, variable).read(file, variable));
  // A file written while it was read is not kept: its stamp no longer tells what was read.
  FileStamp after;
  if (stamped && StampOf(file, after) && after == before) {
    std::lock_guard<std::mutex> lock(lastReadMutex);
    lastRead = {file, variable, before, samples};
  }
  return samples;
}

void ForgetTimedSamples(const std::shared_ptr<const TimedSamples>& samples) {
  std::lock_guard<std::mutex> lock(lastReadMutex);
  // Clears the entry only if it still holds this very recording, so one read since then is kept.
  // Other holders of the shared pointer keep their samples.
  if (samples != nullptr && lastRead.samples == samples) lastRead = LastRead{};
}

}  // namespace sfsim::builtins::detail
