#include "engine/mx/roots.h"

#include <Eigen/Eigenvalues>
#include <cmath>
#include <stdexcept>

namespace sfsim::mx {
namespace {

// Diagonal similarity by powers of two that evens out row and column norms, as eig
// does by default: companion matrices of polynomials with coefficients of very
// different sizes lose many digits without it.
template <typename Matrix>
void Balance(Matrix& a) {
  const double radix = 2.0;
  const double radix2 = radix * radix;
  const Eigen::Index n = a.rows();
  bool converged = false;
  while (!converged) {
    converged = true;
    for (Eigen::Index i = 0; i < n; ++i) {
      double c = 0.0;
      double r = 0.0;
      for (Eigen::Index j = 0; j < n; ++j) {
        if (j == i) continue;
        c += std::abs(a(j, i));
        r += std::abs(a(i, j));
      }
      if (c == 0.0 || r == 0.0) continue;
      const double s = c + r;
      double f = 1.0;
      double g = r / radix;
      while (c < g) {
        f *= radix;
        c *= radix2;
      }
      g = r * radix;
      while (c >= g) {
        f /= radix;
        c /= radix2;
      }
      if ((c + r) / f < 0.95 * s) {
        converged = false;
        a.row(i) /= f;
        a.col(i) *= f;
      }
    }
  }
}

template <typename Scalar>
std::vector<std::complex<double>> CompanionRoots(const std::vector<Scalar>& c,
                                                 std::size_t zeroRoots) {
  using Matrix = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;
  std::vector<std::complex<double>> roots(zeroRoots, 0.0);
  const Eigen::Index degree = static_cast<Eigen::Index>(c.size()) - 1;
  if (degree < 1) return roots;
  Matrix a = Matrix::Zero(degree, degree);
  for (Eigen::Index j = 0; j < degree; ++j) a(0, j) = -c[j + 1] / c[0];
  for (Eigen::Index i = 1; i < degree; ++i) a(i, i - 1) = Scalar(1.0);
  Balance(a);
  if constexpr (std::is_same_v<Scalar, double>) {
    Eigen::EigenSolver<Matrix> solver(a, false);
    if (solver.info() != Eigen::Success)
      throw std::runtime_error("roots: eigenvalues did not converge.");
    for (Eigen::Index i = 0; i < degree; ++i) roots.push_back(solver.eigenvalues()[i]);
  } else {
    Eigen::ComplexEigenSolver<Matrix> solver(a, false);
    if (solver.info() != Eigen::Success)
      throw std::runtime_error("roots: eigenvalues did not converge.");
    for (Eigen::Index i = 0; i < degree; ++i) roots.push_back(solver.eigenvalues()[i]);
  }
  return roots;
}

template <typename Scalar>
std::vector<std::complex<double>> Trimmed(const std::vector<Scalar>& c) {
  std::size_t first = 0;
  while (first < c.size() && c[first] == Scalar(0.0)) ++first;
  if (first == c.size()) return {};
  std::size_t last = c.size() - 1;
  while (c[last] == Scalar(0.0)) --last;
  std::vector<Scalar> kept(c.begin() + first, c.begin() + last + 1);
  return CompanionRoots(kept, c.size() - 1 - last);
}

}  // namespace

std::vector<std::complex<double>> PolynomialRoots(const double* re, const double* im,
                                                  std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(re[i]) || (im != nullptr && !std::isfinite(im[i]))) {
      throw std::invalid_argument("roots: input to ROOTS must not contain NaN or Inf.");
    }
  }
  if (im == nullptr) return Trimmed(std::vector<double>(re, re + n));
  std::vector<std::complex<double>> c(n);
  for (std::size_t i = 0; i < n; ++i) c[i] = {re[i], im[i]};
  return Trimmed(c);
}

}  // namespace sfsim::mx
