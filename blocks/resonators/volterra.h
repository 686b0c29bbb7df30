// Tessera's second-order Volterra filter over a delay line x of n samples, x[0] being the
// current input and x[k] the input of k steps earlier:
//
//   y = sum_{i,k} M(i,k) x[i] x[k]  +  sum_k m[k] x[k]
//
// The block defines y through matrix temporaries: a = X'm, C = XX', H = C .* M,
// y = sum(H) + a. The kernel forms the same terms in the same order (the linear part
// from 0 in index order, the quadratic part over M in column-major storage order with
// each term (x[i]*x[k]) * M(i,k)) without the temporaries, so it agrees with them bit for
// bit. The product temporaries also start their one-term sums at 0.0; that only turns a
// -0.0 term into +0.0, which a sum that itself starts at +0.0 cannot tell apart.
#pragma once

#include <cstddef>

namespace resonators {

// M is n x n, column-major, with leading dimension ldM >= n.
inline double VolterraOutput(const double* x, const double* m, const double* M, std::size_t n,
                             std::size_t ldM) {
  double linear = 0.0;
  for (std::size_t k = 0; k < n; ++k) linear += x[k] * m[k];
  double quadratic = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double xk = x[k];
    const double* column = M + k * ldM;
    for (std::size_t i = 0; i < n; ++i) quadratic += (x[i] * xk) * column[i];
  }
  return quadratic + linear;
}

// Puts the current sample u in front and moves every sample one tap back, so that x[0]
// and x[1] both hold u until the next output step writes the next sample into x[0].
// The sample leaving each tap is carried to the next: written as a copy loop, the compiler
// turns the move into a memmove call, which costs more than the whole move of a short line.
inline void DelayAdvance(double* x, std::size_t n, double u) {
  if (n == 0) return;
  x[0] = u;
  double carried = u;
  for (std::size_t k = 1; k < n; ++k) {
    const double leaving = x[k];
    x[k] = carried;
    carried = leaving;
  }
}

}  // namespace resonators
