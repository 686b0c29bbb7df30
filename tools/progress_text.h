// How far a run has come, in words: shared by the progress bar of `sfsim run` and the
// progress lines of sfsim in Octave.
#pragma once

#include <cstddef>
#include <string>

namespace sfsim::cli {

// A duration as a clock shows it: m:ss, or h:mm:ss from an hour on.
std::string ClockText(double seconds);

// "0:10 elapsed, 0:30 left, 25 steps/s" for `fraction` of `totalSteps` done in
// `elapsedSeconds`; only the elapsed time until there is something to estimate from.
std::string ProgressText(double fraction, double elapsedSeconds, std::size_t totalSteps);

}  // namespace sfsim::cli
