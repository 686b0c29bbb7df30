// The resonator bank of Ringset: n complex first-order resonators with states x, poles z,
// input gains r, output weights w and a direct gain d, all driven by one term e.
//
//   output step:  s = x[0] + ... + x[n-1]
//                 e = u - s (feedback) or u
//                 y = d*e + w[0]*x[0] + ... + w[n-1]*x[n-1]
//   update step:  x[j] <- (x[j] + r[j]*e) * z[j]
//
// Sums start at 0 + 0i and add in storage order; each complex product is the textbook
// form of complex.h. The block defines its output through a complex matrix product and a
// sum over the state vector; keeping these exact forms and orders makes the kernel agree
// with that definition bit for bit without forming the product matrix.
#pragma once

#include <cstddef>

#include "typedsignal/complex.h"

namespace resonators {

// A complex number as one (re, im) register pair. Every lane operation below is the
// scalar operation of that half, so the pair forms give the same bits as the scalar
// ones; they exist because a compiler left to vectorize the scalar loops itself keeps
// the in-order sums in memory. Without GCC vector types the scalar forms are used.
#if defined(__GNUC__)
#define RESONATORS_PAIRS 1
typedef double Pair __attribute__((vector_size(16)));

inline Pair LoadPair(Complex c) {
  return Pair{c.re, c.im};
}
inline Pair Swapped(Pair p) {
  return Pair{p[1], p[0]};
}
#else
#define RESONATORS_PAIRS 0
#endif

inline Complex StateSum(const Complex* x, std::size_t n) {
  double sre = 0.0, sim = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    sre += x[j].re;
    sim += x[j].im;
  }
  return Complex{sre, sim};
}

inline Complex DrivingTerm(Complex u, Complex s, bool feedback) {
  if (!feedback) return u;
  return Complex{u.re - s.re, u.im - s.im};
}

// The coefficients as the kernels multiply them: each (re, im) pair a kernel would
// otherwise build from z, r and w in its loop, laid out once when the parameters are
// taken. A step then multiplies pairs straight from memory, with one shuffle (of the
// state) per resonator instead of four.
struct PoleTerms {
  double r[2];       // {r, r}
  double z[2];       // {zre, zre}
  double zCross[2];  // {-zim, zim}
};

struct WeightTerms {
  double w[2];       // {wre, wre}
  double wCross[2];  // {-wim, wim}
};

inline PoleTerms PoleTermsOf(Complex z, double r) {
  return {{r, r}, {z.re, z.re}, {-z.im, z.im}};
}

inline WeightTerms WeightTermsOf(Complex w) {
  return {{w.re, w.re}, {-w.im, w.im}};
}

#if RESONATORS_PAIRS
inline Pair LoadPair(const double (&two)[2]) {
  return Pair{two[0], two[1]};
}
#endif

// The state sum s and q = w[0]*x[0] + ... + w[n-1]*x[n-1] (the first element of the
// product of the weight row and the state column) in one pass over the states. The two
// sums are independent, so each keeps its own order. They run in locals and are written
// back once: s and q may refer to memory the compiler cannot tell apart from w and x.
inline void BankSums(const WeightTerms* w, const Complex* x, std::size_t n, Complex& s,
                     Complex& q) {
#if RESONATORS_PAIRS
  // q's halves: wre*xre + (-wim)*xim, which is wre*xre - wim*xim to the bit, and
  // wre*xim + wim*xre.
  Pair ps{0.0, 0.0}, pq{0.0, 0.0};
  for (std::size_t j = 0; j < n; ++j) {
    const Pair xj = LoadPair(x[j]);
    ps += xj;
    pq += LoadPair(w[j].w) * xj + LoadPair(w[j].wCross) * Swapped(xj);
  }
  s = Complex{ps[0], ps[1]};
  q = Complex{pq[0], pq[1]};
#else
  Complex ls, lq;
  for (std::size_t j = 0; j < n; ++j) {
    ls += x[j];
    lq += Complex{w[j].w[0], w[j].wCross[1]} * x[j];
  }
  s = ls;
  q = lq;
#endif
}

// y = d*e + q.
inline Complex BankOutput(double d, Complex e, Complex q) {
  return Complex{d * e.re + q.re, d * e.im + q.im};
}

// e is taken by value: a reference could alias the states it drives.
inline void BankUpdate(Complex* x, const PoleTerms* p, std::size_t n, Complex e) {
#if RESONATORS_PAIRS
  // t = r*e + x; x = (tre*zre + (-zim)*tim, tim*zre + zim*tre), which is
  // (tre*zre - tim*zim, tim*zre + tre*zim) to the bit.
  const Pair pe = LoadPair(e);
  for (Complex* const end = x + n; x != end; ++x, ++p) {
    const Pair t = LoadPair(p->r) * pe + LoadPair(*x);
    const Pair next = LoadPair(p->z) * t + LoadPair(p->zCross) * Swapped(t);
    *x = Complex{next[0], next[1]};
  }
#else
  for (std::size_t j = 0; j < n; ++j) {
    const double r = p[j].r[0];
    x[j] = Complex{r * e.re + x[j].re, r * e.im + x[j].im} * Complex{p[j].z[0], p[j].zCross[1]};
  }
#endif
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
