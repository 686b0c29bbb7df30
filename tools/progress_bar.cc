#include "tools/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/progress_text.h"

namespace sfsim::cli {

std::string ProgressLine(double fraction, double elapsedSeconds, std::size_t totalSteps) {
  // Narrow enough that the longest line (hours, a rate in k) fits 80 columns, since a
  // wrapped line cannot be redrawn in place.
  constexpr int kWidth = 20;
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int filled = static_cast<int>(fraction * kWidth + 0.5);
  char percent[16];
  std::snprintf(percent, sizeof percent, "] %3d%% ", static_cast<int>(fraction * 100 + 0.5));
  // Appended piece by piece: GCC 12 at -O3 takes a chain of + for overlapping copies.
  std::string line(1, '[');
  line.append(filled, '#').append(kWidth - filled, ' ').append(percent);
  return line.append(ProgressText(fraction, elapsedSeconds, totalSteps));
}

void ProgressBar::update(double fraction) {
  if (!enabled_) return;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const std::string line = ProgressLine(fraction, elapsed, totalSteps_);
  // Padded over what a longer earlier line left.
  std::fprintf(out_, "\r%-*s", static_cast<int>(drawn_), line.c_str());
  std::fflush(out_);
  drawn_ = std::max(drawn_, line.size());
}

void ProgressBar::finish() {
  if (drawn_ > 0) {
    std::fprintf(out_, "\r%*s\r", static_cast<int>(drawn_), "");
    std::fflush(out_);
  }
  drawn_ = 0;
}

}  // namespace sfsim::cli
