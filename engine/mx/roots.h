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
// roots have imaginary part exactly 0. Coefficients of any finite sizes are fine: the
// polynomial is scaled by a power of two first. Throws std::invalid_argument when a
// coefficient is NaN or infinite, std::range_error when a root is too large for a
// double, std::runtime_error when the eigenvalues do not converge; each message starts
// with "roots: ".
std::vector<std::complex<double>> PolynomialRoots(const double* re, const double* im,
                                                  std::size_t n);

}  // namespace sfsim::mx
