// Ringcell's resonator parameters from n angles a (radians) and m optional zeros c:
//
//   z[i] = exp(-j a[i])
//   r[i] = Re(N[i] / D[i]),  N[i] = prod_k (1 - z[i] c[k]),
//                            D[i] = prod_{k != i} (1 - z[i] exp(j a[k]))
//   w[i] = 1
//
// The products run in index order and every complex product is spelled out as
// (a.re*b.re - a.im*b.im, a.re*b.im + a.im*b.re), with 1 - p taken as (1 - p.re, 0 - p.im),
// so the parameters do not depend on how a compiler might reassociate them. Coinciding
// angles make a factor of D vanish; r[i] is then whatever the division gives.
// C is any record with double members `re` and `im`.
#pragma once

#include <cmath>
#include <cstddef>

namespace resonators {

// Angles in cycles per sample are scaled by this factor.
inline constexpr double kTwoPi = 6.283185307179586;

template <class C>
C OneMinusProduct(const C& a, const C& b) {
  return C{1.0 - (a.re * b.re - a.im * b.im), 0.0 - (a.re * b.im + a.im * b.re)};
}

template <class C>
C Product(const C& a, const C& b) {
  return C{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// The poles z[k] = exp(-j a[k]) and the points p[k] = exp(j a[k]) of n angles, each
// multiplied by `factor` to give radians.
template <class C>
void ResonatorPoints(const double* angles, std::size_t n, double factor, C* poles, C* points) {
  for (std::size_t k = 0; k < n; ++k) {
    const double a = angles[k] * factor;
    poles[k] = C{std::cos(-a), std::sin(-a)};
    points[k] = C{std::cos(a), std::sin(a)};
  }
}

// The gains r[i] from the poles and points of n angles and m zeros (m may be 0).
template <class C>
void ResonatorGains(const C* poles, const C* points, std::size_t n, const C* zeros, std::size_t m,
                    double* r) {
  for (std::size_t i = 0; i < n; ++i) {
    const C q = poles[i];
    C num{1.0, 0.0};
    for (std::size_t k = 0; k < m; ++k) num = Product(num, OneMinusProduct(q, zeros[k]));
    C den{1.0, 0.0};
    for (std::size_t k = 0; k < n; ++k) {
      if (k != i) den = Product(den, OneMinusProduct(q, points[k]));
    }
    r[i] = (num.re * den.re + num.im * den.im) / (den.re * den.re + den.im * den.im);
  }
}

// angles: n values, each multiplied by `factor` to give radians. zeros: m values (m may
// be 0). z, w, r: n elements each, written; none of them may share storage with the
// angles or the zeros. w doubles as scratch for the points while the gains are formed,
// so nothing is allocated.
template <class C>
void BuildResonators(const double* angles, std::size_t n, double factor, const C* zeros,
                     std::size_t m, C* z, C* w, double* r) {
  ResonatorPoints(angles, n, factor, z, w);
  ResonatorGains(z, w, n, zeros, m, r);
  for (std::size_t k = 0; k < n; ++k) w[k] = C{1.0, 0.0};
}

}  // namespace resonators
