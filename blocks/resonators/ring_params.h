// Ringcell's resonator parameters from n angles a (radians) and m optional zeros c:
//
//   z[i] = exp(-j a[i])
//   r[i] = Re(N[i] / D[i]),  N[i] = prod_k (1 - z[i] c[k]),
//                            D[i] = prod_{k != i} (1 - z[i] exp(j a[k]))
//   w[i] = 1
//
// The products run in index order, each in the textbook form of complex.h, with 1 - p
// taken as (1 - p.re, 0 - p.im), so the parameters do not depend on how a compiler might
// reassociate them. Coinciding angles make a factor of D vanish; r[i] is then whatever
// the division gives.
#pragma once

#include <cmath>
#include <cstddef>

#include "typedsignal/complex.h"

namespace resonators {

inline Complex OneMinusProduct(Complex a, Complex b) {
  const Complex p = a * b;
  return Complex{1.0 - p.re, 0.0 - p.im};
}

// The poles z[k] = exp(-j a[k]) and the points p[k] = exp(j a[k]) of n angles, each
// multiplied by `factor` to give radians.
inline void ResonatorPoints(const double* angles, std::size_t n, double factor, Complex* poles,
                            Complex* points) {
  for (std::size_t k = 0; k < n; ++k) {
    const double a = angles[k] * factor;
    poles[k] = Complex{std::cos(-a), std::sin(-a)};
    points[k] = Complex{std::cos(a), std::sin(a)};
  }
}

// The gains r[i] from the poles and points of n angles and m zeros (m may be 0).
inline void ResonatorGains(const Complex* poles, const Complex* points, std::size_t n,
                           const Complex* zeros, std::size_t m, double* r) {
  for (std::size_t i = 0; i < n; ++i) {
    const Complex q = poles[i];
    Complex num{1.0, 0.0};
    for (std::size_t k = 0; k < m; ++k) num = num * OneMinusProduct(q, zeros[k]);
    Complex den{1.0, 0.0};
    for (std::size_t k = 0; k < n; ++k) {
      if (k != i) den = den * OneMinusProduct(q, points[k]);
    }
    r[i] = realPart(num / den);
  }
}

// angles: n values, each multiplied by `factor` to give radians. zeros: m values (m may
// be 0). z, w, r: n elements each, written; none of them may share storage with the
// angles or the zeros. w doubles as scratch for the points while the gains are formed,
// so nothing is allocated.
inline void BuildResonators(const double* angles, std::size_t n, double factor,
                            const Complex* zeros, std::size_t m, Complex* z, Complex* w,
                            double* r) {
  ResonatorPoints(angles, n, factor, z, w);
  ResonatorGains(z, w, n, zeros, m, r);
  for (std::size_t k = 0; k < n; ++k) w[k] = Complex{1.0, 0.0};
}

}  // namespace resonators
