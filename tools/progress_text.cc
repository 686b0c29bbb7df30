/*
 * Puts the state of a run into words: ProgressText joins elapsed time, time left and speed,
 * formatted by ClockText and Rate, and estimates the rest at the average pace so far.
 */
#include "tools/progress_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sfsim::cli {
namespace {

// Three significant digits, with k, M or G from a thousand on: "250", "16.7k", "2M".
std::string Rate(double perSecond) {
  static constexpr const char* kPrefixes[] = {"", "k", "M", "G"};
  int prefix = 0;
  // Not 1000: %.3g turns 999.7 into 1e+03, while dividing first gives 1k.
  while (prefix < 3 && perSecond >= 999.5) {
    perSecond /= 1000.0;
    ++prefix;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g%s", perSecond, kPrefixes[prefix]);
  return buf;
}

}  // namespace

std::string ClockText(double seconds) {
  // Rounded before the split, so 59.7 gives 1:00 and not 0:60.
  const long s = std::lround(std::max(0.0, seconds));
  char buf[64];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  }
  return buf;
}

std::string ProgressText(double fraction, double elapsedSeconds, std::size_t totalSteps) {
  std::string text = ClockText(elapsedSeconds) + " elapsed";
  // Both values are divisors below.
  if (fraction <= 0.0 || elapsedSeconds <= 0.0) return text;
  fraction = std::min(fraction, 1.0);
  const double left = elapsedSeconds * (1.0 - fraction) / fraction;
  const double rate = fraction * static_cast<double>(totalSteps) / elapsedSeconds;
  return text + ", " + ClockText(left) + " left, " + Rate(rate) + " steps/s";
}

}  // namespace sfsim::cli
