#include "tools/progress_bar.h"

#include <cstdio>
#include <string>

namespace sfsim::cli {

void ProgressBar::update(double fraction) {
  if (!enabled_) return;
  constexpr int kWidth = 40;
  const int filled = static_cast<int>(fraction * kWidth + 0.5);
  std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, ' ').c_str(), static_cast<int>(fraction * 100 + 0.5));
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::finish() {
  if (drawn_) std::fprintf(stderr, "\r%*s\r", 48, "");
  drawn_ = false;
}

}  // namespace sfsim::cli
