// Sinesum's test signal: the sum of n rotating phasors at time t,
//
//   y = sum_i A[i] e^(j theta_i),  theta_i = f[i] t        (angular frequencies)
//                                  theta_i = (f[i] t) 2 pi (cycles per time unit)
//
// The phase is recomputed from t at every sample, never accumulated, so a change of a
// frequency shows at once and no rounding error builds up over a long run.
// C is any record with double members `re` and `im`.
#pragma once

#include <cmath>
#include <cstddef>

namespace routing {

inline constexpr double kTwoPi = 6.283185307179586;

template <class C>
C PhasorSum(const double* f, const C* a, std::size_t n, double t, bool cycles) {
  C y{0.0, 0.0};
  for (std::size_t i = 0; i < n; ++i) {
    double theta = f[i] * t;
    if (cycles) theta = theta * kTwoPi;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    y.re = y.re + (a[i].re * c - a[i].im * s);
    y.im = y.im + (a[i].im * c + a[i].re * s);
  }
  return y;
}

}  // namespace routing
