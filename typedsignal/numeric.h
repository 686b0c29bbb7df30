// Truncation of dialog values toward zero, defined for every double.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// A dialog parameter that stands for an integer, a mode or a switch is truncated toward
// zero. A plain cast is undefined for NaN and for values outside the int32 range, so those
// map to INT32_MIN, the value x86 hardware gives as well: every range test then rejects it.
inline std::int32_t TruncToInt32(double v) {
  constexpr double lo = static_cast<double>(std::numeric_limits<std::int32_t>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  const double t = std::trunc(v);
  if (!(t >= lo && t <= hi)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}
