#include "engine/mx/roots.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace sfsim::mx {
namespace {

// Balancing sweeps are a preconditioner: LAPACK's rule converges in a few sweeps, and
// should rounding ever keep it going, the matrix is used as it is by then.
constexpr int kMaxBalanceSweeps = 100;

// Diagonal similarity by powers of two that evens out row and column norms, as eig
// does by default: companion matrices of polynomials with coefficients of very
// different sizes lose many digits without it. The norms must be finite for the
// scaling loops below to end; the scaled companion matrix keeps them so.
template <typename Matrix>
void Balance(Matrix& a) {
  const double radix = 2.0;
  const double radix2 = radix * radix;
  const Eigen::Index n = a.rows();
  bool converged = false;
  for (int sweep = 0; !converged && sweep < kMaxBalanceSweeps; ++sweep) {
    converged = true;
    for (Eigen::Index i = 0; i < n; ++i) {
      double c = 0.0;
      double r = 0.0;
      for (Eigen::Index j = 0; j < n; ++j) {
        if (j == i) continue;
        c += std::abs(a(j, i));
        r += std::abs(a(i, j));
      }
      if (c == 0.0 || r == 0.0 || !std::isfinite(c + r)) continue;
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

// Binary exponent of the larger part: floor(log2) of a nonzero value's size.
int ExponentOf(double v) {
  return std::ilogb(v);
}
int ExponentOf(std::complex<double> v) {
  return std::ilogb(std::max(std::abs(v.real()), std::abs(v.imag())));
}

// log2 of a nonzero value's size, without overflow on the way.
double Log2Size(double v) {
  return std::log2(std::abs(v));
}
double Log2Size(std::complex<double> v) {
  const double big = std::max(std::abs(v.real()), std::abs(v.imag()));
  const double q = std::min(std::abs(v.real()), std::abs(v.imag())) / big;
  return std::log2(big) + 0.5 * std::log2(1.0 + q * q);
}

// v * 2^e; exponents beyond the double range saturate (to 0 or infinity).
template <typename Scalar>
Scalar Scaled(Scalar v, std::int64_t e) {
  const int k = static_cast<int>(std::clamp<std::int64_t>(e, -4000, 4000));
  if constexpr (std::is_same_v<Scalar, double>) {
    return std::ldexp(v, k);
  } else {
    return {std::ldexp(v.real(), k), std::ldexp(v.imag(), k)};
  }
}

// Roots whose sizes lie this many binary orders apart are found separately: what the
// other group's coefficients add is then far below rounding.
constexpr double kSplitBits = 64.0;

// The coefficients of the powers low .. high, whose roots are found together after
// substituting x = 2^scale y (which brings them near 1).
struct Piece {
  std::size_t low;
  std::size_t high;
  std::int64_t scale;
};

// The Newton polygon of the coefficients (the upper hull of (p, log2 |c_p|) over the
// powers p) gives the sizes of the roots to within a factor depending only on the
// degree: the segment from power p to power q slopes by s and stands for q - p roots
// of size about 2^-s. Segments whose sizes are close form one piece. A polynomial with
// coefficients of ordinary sizes is one piece; one whose coefficients span the double
// range, like 1e308 x^2 + 1, splits where no single scaling could hold all its roots.
template <typename Scalar>
std::vector<Piece> Pieces(const std::vector<Scalar>& c) {
  const std::size_t degree = c.size() - 1;
  std::vector<double> size(c.size());
  std::vector<std::size_t> hull;
  for (std::size_t p = 0; p <= degree; ++p) {
    const Scalar v = c[degree - p];
    if (v == Scalar(0.0)) continue;
    size[p] = Log2Size(v);
    while (hull.size() >= 2) {
      const std::size_t a = hull[hull.size() - 2];
      const std::size_t b = hull.back();
      const double above = (size[b] - size[a]) * static_cast<double>(p - a) -
                           (size[p] - size[a]) * static_cast<double>(b - a);
      if (above > 0.0) break;
      hull.pop_back();
    }
    hull.push_back(p);
  }
  std::vector<Piece> pieces;
  std::size_t start = 0;  // hull index where the current piece begins
  double first = 0.0;
  double last = 0.0;
  for (std::size_t i = 0; i + 1 < hull.size(); ++i) {
    const double t =
        -(size[hull[i + 1]] - size[hull[i]]) / static_cast<double>(hull[i + 1] - hull[i]);
    if (i == start) {
      first = t;
    } else if (t - last > kSplitBits) {
      pieces.push_back({hull[start], hull[i], std::llround((first + last) / 2)});
      start = i;
      first = t;
    }
    last = t;
  }
  pieces.push_back({hull[start], hull.back(), std::llround((first + last) / 2)});
  return pieces;
}

// The roots of sum c_p x^(p - low) over the piece's powers, by the eigenvalues of the
// balanced companion matrix of the scaled polynomial.
template <typename Scalar>
void PieceRoots(const std::vector<Scalar>& c, const Piece& piece,
                std::vector<std::complex<double>>& roots) {
  using Matrix = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;
  const std::size_t degree = c.size() - 1;
  const auto n = static_cast<Eigen::Index>(piece.high - piece.low);
  // y-coefficients c_p 2^(scale (p - low)), divided by a power of two near the largest.
  std::int64_t top = std::numeric_limits<std::int64_t>::min();
  for (std::size_t p = piece.low; p <= piece.high; ++p) {
    const Scalar v = c[degree - p];
    if (v == Scalar(0.0)) continue;
    top = std::max(top, ExponentOf(v) + piece.scale * static_cast<std::int64_t>(p - piece.low));
  }
  const auto y = [&](std::size_t p) {
    return Scaled(c[degree - p], piece.scale * static_cast<std::int64_t>(p - piece.low) - top);
  };
  const Scalar lead = y(piece.high);
  Matrix a = Matrix::Zero(n, n);
  for (Eigen::Index j = 0; j < n; ++j) a(0, j) = -y(piece.high - 1 - j) / lead;
  for (Eigen::Index i = 1; i < n; ++i) a(i, i - 1) = Scalar(1.0);
  Balance(a);
  Eigen::Matrix<std::complex<double>, Eigen::Dynamic, 1> eigenvalues;
  bool converged = false;
  if constexpr (std::is_same_v<Scalar, double>) {
    Eigen::EigenSolver<Matrix> solver(a, false);
    converged = solver.info() == Eigen::Success;
    if (converged) eigenvalues = solver.eigenvalues();
  } else {
    Eigen::ComplexEigenSolver<Matrix> solver(a, false);
    converged = solver.info() == Eigen::Success;
    if (converged) eigenvalues = solver.eigenvalues();
  }
  if (!converged) throw std::runtime_error("roots: eigenvalues did not converge.");
  for (Eigen::Index i = 0; i < n; ++i) {
    const std::complex<double> e = eigenvalues[i];
    if (!std::isfinite(e.real()) || !std::isfinite(e.imag())) {
      throw std::runtime_error("roots: eigenvalues did not converge.");
    }
    const std::complex<double> x = Scaled(e, piece.scale);
    if (!std::isfinite(x.real()) || !std::isfinite(x.imag())) {
      throw std::range_error("roots: a root of the polynomial is beyond the range of double.");
    }
    roots.push_back(x);
  }
}

template <typename Scalar>
std::vector<std::complex<double>> CompanionRoots(const std::vector<Scalar>& c,
                                                 std::size_t zeroRoots) {
  std::vector<std::complex<double>> roots(zeroRoots, 0.0);
  if (c.size() < 2) return roots;
  for (const Piece& piece : Pieces(c)) PieceRoots(c, piece, roots);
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
