// Samples with their times, read from a MAT-file variable for FromFile: either a
// "Structure With Time" (as ToWorkspace logs it: time, signals.values) or a double
// matrix whose first column is time and whose other columns are the elements.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sfsim::builtins::detail {

struct TimedSamples {
  std::vector<double> time;  // non-decreasing
  std::size_t width = 0;     // elements per sample
  bool complex = false;
  std::vector<double> values;  // sample by sample; re, im interleaved when complex
};

// What is wrong with the file or the variable, and which of the two the fault is in.
struct SampleFileError : std::runtime_error {
  SampleFileError(bool inFile, const std::string& what)
      : std::runtime_error(what), inFile(inFile) {}
  bool inFile;
};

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
