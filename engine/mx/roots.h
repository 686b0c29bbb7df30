// Polynomial roots as MATLAB's "roots" computes them: the eigenvalues of the companion
// matrix of the coefficients, highest power first.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace sfsim::mx {

// Roots of c[0]*x^(n-1) + ... + c[n-1]. Leading zeros are dropped; each trailing zero
// gives a root at 0; a constant, an all-zero or an empty vector has no roots. `im` may
// be null for real coefficients: the roots then come in exact conjugate pairs and real
// roots have imaginary part exactly 0. Throws std::invalid_argument when a coefficient
// is NaN or infinite.
std::vector<std::complex<double>> PolynomialRoots(const double* re, const double* im,
                                                  std::size_t n);

}  // namespace sfsim::mx
