// Samples with their times, and their value at any time as Simulink's From File and From
// Workspace give it: linear interpolation or zero-order hold between the samples, and
// linear extrapolation, hold or zero before the first and after the last.
//
// FromFile reads them from a MAT-file variable: either a "Structure With Time" (as
// ToWorkspace logs it: time, signals.values) or a double matrix [t; u] whose first row is
// time and which holds one column per time point.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/builtins/huge_page_allocator.h"

namespace sfsim::builtins::detail {

struct TimedSamples {
  RecordingDoubles time;  // non-decreasing
  std::size_t width = 0;  // elements per sample
  bool complex = false;
  RecordingDoubles values;  // sample by sample; re, im interleaved when complex

  // Doubles per sample: width, or 2 * width when complex.
  std::size_t stride() const { return complex ? 2 * width : width; }
};

// Between two samples.
enum class Interpolation {
  kLinear,  // "linear": the straight line through them
  kHold,    // "zoh": the earlier one
};

// Before the first sample or after the last.
enum class Extrapolation {
  kLinear,  // "linear": the line through the first (last) two samples
  kHold,    // "hold": the first (last) sample
  kZero,    // "zero": zero
};

struct PlaybackRule {
  Interpolation within = Interpolation::kLinear;
  Extrapolation before = Extrapolation::kLinear;
  Extrapolation after = Extrapolation::kLinear;
};

// What is wrong with `n` times `stride` doubles apart (with imaginary parts `im`, null
// when real): complex, not finite or decreasing; empty when nothing is.
std::string TimeFault(const double* re, const double* im, std::size_t n, std::size_t stride);

// The setting a key's text names, or nothing for another text.
std::optional<Interpolation> InterpolationNamed(std::string_view text);
std::optional<Extrapolation> ExtrapolationNamed(std::string_view text);

// Writes the value at time `t` into `out` (stride() doubles, laid out as one sample).
//
// A time within a few rounding units of a sample's time is that time, and there the
// value is the sample itself, bit for bit (of several samples at one time, the last): a
// logged signal played back at the times it was logged is reproduced exactly. Linear
// extrapolation from a single sample, or from two at one time, holds. `cursor` remembers
// where the last call ended (start it at 0): a run whose time goes forward moves it a
// step at a time, any other time is found by bisection. Allocates nothing.
void SampleAt(const TimedSamples& samples, const PlaybackRule& rule, double t, std::size_t& cursor,
              double* out);

// What is wrong with the file or the variable, and which of the two the fault is in.
struct SampleFileError : std::runtime_error {
  SampleFileError(bool inFile, const std::string& what)
      : std::runtime_error(what), inFile(inFile) {}
  bool inFile;
};

// A real or complex double matrix in MATLAB's order: rows x cols, column-major re and
// im (im null when real).
struct DoubleMatrixView {
  std::size_t rows = 0, cols = 0;
  const double* re = nullptr;
  const double* im = nullptr;
};

// The samples of a matrix [t; u]: its first row the times, one column per time point.
// Throws SampleFileError (not in the file) whose message starts with `place` and names
// the layout expected; when the first column would have been a time column, it says the
// matrix looks transposed.
TimedSamples SamplesFromTimeRow(const DoubleMatrixView& m, const std::string& place);

// The samples of a "Structure With Time": `time` a vector, `values` one row per time.
TimedSamples SamplesFromStructure(const DoubleMatrixView& time, const DoubleMatrixView& values,
                                  const std::string& place);

// The samples of `values`, one row per time of `time` (as many as its rows), unchecked.
TimedSamples SamplesFromRows(RecordingDoubles time, const DoubleMatrixView& values);

// Throws SampleFileError with a message that names the file and the variable.
//
// A model reads its file when it is loaded (to check it), sized and started. The last
// variable read is kept, and handed out again while the file's identity, size and
// modification time stay as they were: a long recording is read once, not three times.
std::shared_ptr<const TimedSamples> ReadTimedSamples(const std::string& file,
                                                     const std::string& variable);

// Lets go of the kept read if it is `samples`: a run that has ended gives its recording
// back, so a long-lived host (the Octave front end) does not hold it until the next read.
void ForgetTimedSamples(const std::shared_ptr<const TimedSamples>& samples);

}  // namespace sfsim::builtins::detail
