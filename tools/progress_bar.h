// The progress bar of a run on standard error, redrawn in place: the share done, the
// time elapsed, an estimate of the time left and the steps per second. Erased at the
// end, so what follows starts on a clean line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace sfsim::cli {

// One drawing of the bar: `fraction` of `totalSteps` done in `elapsedSeconds`.
std::string ProgressLine(double fraction, double elapsedSeconds, std::size_t totalSteps);

class ProgressBar {
 public:
  // Draws nothing unless enabled (the front end enables it for a terminal).
  ProgressBar(bool enabled, std::size_t totalSteps, std::FILE* out = stderr)
      : enabled_(enabled), totalSteps_(totalSteps), out_(out) {}
  ~ProgressBar() { finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(double fraction);
  // Erases the bar.
  void finish();

 private:
  bool enabled_;
  std::size_t totalSteps_;
  std::FILE* out_;
  std::size_t drawn_ = 0;  // the widest line drawn, to blank it all
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace sfsim::cli
