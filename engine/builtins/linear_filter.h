// The kernel of the discrete filters (DiscreteFilter, DiscreteTransferFcn, DiscreteFIR,
// Biquad): a rational transfer function in z^-1,
//   H(z) = (b0 + b1 z^-1 + ... + bn z^-n) / (1 + a1 z^-1 + ... + an z^-n),
// run in direct form II transposed, the form of scipy.signal.lfilter and of each section
// of sosfilt, with the operations in their order:
//   y = z0 + b0 x;  z(i) = z(i+1) + x bi+1 - y ai+1 (i < n-1);  z(n-1) = x bn - y an.
// T is double or std::complex<double>. Free of the host: bench_filters runs it alone beside
// the blocks, and the blocks are compared with SciPy (filters_vs_scipy).
#pragma once

#include <cstddef>
#include <vector>

namespace sfsim::builtins::detail {

template <typename T>
struct LinearFilter {
  std::vector<T> b, a;  // n + 1 each, divided by the leading denominator coefficient

  // From coefficients in ascending powers of z^-1; the shorter is padded with zeros.
  // The leading denominator coefficient must not be zero.
  LinearFilter(std::vector<T> num, std::vector<T> den) : b(std::move(num)), a(std::move(den)) {
    const std::size_t n = b.size() > a.size() ? b.size() : a.size();
    b.resize(n, T(0));
    a.resize(n, T(0));
    const T a0 = a[0];
    if (a0 != T(1)) {
      for (T& c : b) c /= a0;
      for (T& c : a) c /= a0;
    }
  }

  std::size_t order() const { return b.size() - 1; }

  // The output for input x with states z (order() of them), the states left alone.
  T output(const T* z, T x) const { return order() == 0 ? x * b[0] : z[0] + b[0] * x; }

  // Moves the states z on, given the input x and the output y it gave.
  void advance(T* z, T x, T y) const {
    const std::size_t n = order();
    if (n == 0) return;
    for (std::size_t i = 0; i + 1 < n; ++i) z[i] = z[i + 1] + x * b[i + 1] - y * a[i + 1];
    z[n - 1] = x * b[n] - y * a[n];
  }

  // The states of this form equivalent to those of direct form II (the delay line w of
  // w[k] = x[k] - a1 w[k-1] - ..., y[k] = b0 w[k] + b1 w[k-1] + ...), given as
  // w[-1], ..., w[-n]: Simulink's initial states of a Discrete Filter. For an FIR filter
  // w is the input, so these are its past inputs x[-1], ..., x[-n]. Written into the n
  // zeroed states at z.
  void statesFromDelayLine(const std::vector<T>& w, T* z) const {
    const std::size_t n = order();
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = i + 1; k <= n; ++k) {
        for (std::size_t j = 0; j <= i; ++j) {
          z[i] += (b[k] * a[j] - a[k] * b[j]) * w[k + j - i - 1];
        }
      }
    }
  }
};

}  // namespace sfsim::builtins::detail
