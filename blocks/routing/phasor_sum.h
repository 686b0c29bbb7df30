// Sinesum's test signal: the sum of n rotating phasors at time t,
//
//   y = sum_i A[i] e^(j theta_i),  theta_i = f[i] t        (angular frequencies)
//                                  theta_i = (f[i] t) 2 pi (cycles per time unit)
//
// The phase is recomputed from t at every sample, never accumulated, so a change of a
// frequency shows at once and no rounding error builds up over a long run.
#pragma once

#include <cmath>
#include <cstddef>

#include "typedsignal/complex.h"

namespace routing {

inline Complex PhasorSum(const double* f, const Complex* a, std::size_t n, double t, bool cycles) {
  Complex y{0.0, 0.0};
  for (std::size_t i = 0; i < n; ++i) {
    double theta = f[i] * t;
    if (cycles) theta = theta * kTwoPi;
    y += a[i] * Complex{std::cos(theta), std::sin(theta)};
  }
  return y;
}

}  // namespace routing
