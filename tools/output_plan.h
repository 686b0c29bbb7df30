// Where `sfsim run` writes its results and in which format, decided before the run from
// -o and --format, so a bad choice costs no run.
#pragma once

#include <optional>
#include <string>

#include "engine/results/results.h"

namespace sfsim::cli {

struct OutputPlan {
  std::string path;  // empty: no file; "-": standard output
  results::Format format = results::Format::kMat;
  bool toStdout() const { return path == "-"; }
};

// The plan, or nullopt after printing why there is none (exit status 2): an unknown
// format, a path that cannot be written, `-o -` with standard output closed.
std::optional<OutputPlan> PlanOutput(const std::string& output, const std::string& format);

// Opens /dev/null on a closed standard stream, so that no file opened later (a result's
// temporary file) takes its number and receives what is printed there.
void KeepStandardStreamsOpen();

}  // namespace sfsim::cli
