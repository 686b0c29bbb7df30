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

// The plan, or nullopt after printing why there is none (exit status 2).
std::optional<OutputPlan> PlanOutput(const std::string& output, const std::string& format);

}  // namespace sfsim::cli
