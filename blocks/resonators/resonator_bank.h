// The resonator bank of Ringset: n complex first-order resonators with states x, poles z,
// input gains r, output weights w and a direct gain d, all driven by one term e.
//
//   output step:  s = x[0] + ... + x[n-1]
//                 e = u - s (feedback) or u
//                 y = d*e + w[0]*x[0] + ... + w[n-1]*x[n-1]
//   update step:  x[j] <- (x[j] + r[j]*e) * z[j]
//
// Sums start at 0 + 0i and add in storage order; each complex product is spelled out as
// (a.re*b.re - a.im*b.im, a.re*b.im + a.im*b.re). The block defines its output through a
// complex matrix product and a sum over the state vector; keeping these exact forms and
// orders makes the kernel agree with that definition bit for bit without forming the
// product matrix. C is any record with double members `re` and `im`.
#pragma once

#include <cstddef>

namespace resonators {

template <class C>
C StateSum(const C* x, std::size_t n) {
  C s{0.0, 0.0};
  for (std::size_t j = 0; j < n; ++j) {
    s.re += x[j].re;
    s.im += x[j].im;
  }
  return s;
}

template <class C>
C DrivingTerm(const C& u, const C& s, bool feedback) {
  if (!feedback) return u;
  return C{u.re - s.re, u.im - s.im};
}

// The state sum s and q = w[0]*x[0] + ... + w[n-1]*x[n-1] (the first element of the
// product of the weight row and the state column) in one pass over the states. The two
// sums are independent, so each keeps its own order.
template <class C>
void BankSums(const C* w, const C* x, std::size_t n, C& s, C& q) {
  s = C{0.0, 0.0};
  q = C{0.0, 0.0};
  for (std::size_t j = 0; j < n; ++j) {
    s.re += x[j].re;
    s.im += x[j].im;
    q.re += w[j].re * x[j].re - w[j].im * x[j].im;
    q.im += w[j].re * x[j].im + w[j].im * x[j].re;
  }
}

// y = d*e + q.
template <class C>
C BankOutput(double d, const C& e, const C& q) {
  return C{d * e.re + q.re, d * e.im + q.im};
}

template <class C>
void BankUpdate(C* x, const C* z, const double* r, std::size_t n, const C& e) {
  for (std::size_t j = 0; j < n; ++j) {
    const double tre = r[j] * e.re + x[j].re;
    const double tim = r[j] * e.im + x[j].im;
    x[j].re = tre * z[j].re - tim * z[j].im;
    x[j].im = tim * z[j].re + tre * z[j].im;
  }
}

// Overwrites the front of x (n elements) with v (nv elements): min(n, nv) elements are
// copied and, when v is shorter, the rest of x is cleared. An empty v leaves x alone, so a
// source that has nothing to offer does not wipe the states.
template <class T>
void LoadFront(T* x, std::size_t n, const T* v, std::size_t nv) {
  if (n == 0 || nv == 0) return;
  const std::size_t k = nv < n ? nv : n;
  for (std::size_t j = 0; j < k; ++j) x[j] = v[j];
  for (std::size_t j = k; j < n; ++j) x[j] = T{};
}

}  // namespace resonators
