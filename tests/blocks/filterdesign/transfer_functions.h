// Transfer functions for the filterdesign tests: random stable ones from a seed, their
// impulse response by the direct recursion, and the impulse response of a resonator bank
// with common feedback, written out independently of the blocks.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace filterdesign_test {

struct TransferFunction {
  std::vector<double> num;
  std::vector<double> den;
};

struct Resonators {
  std::vector<std::complex<double>> z;
  std::vector<std::complex<double>> w;
  std::vector<double> r;
  double d = 0.0;
};

// A stable transfer function with real coefficients: `order` poles inside radius 0.95
// (conjugate pairs and real poles), a nonzero leading coefficient of either sign, and a
// numerator of 1 to order + 1 coefficients whose first one is nonzero.
inline TransferFunction RandomStable(std::mt19937& rng, int order) {
  std::uniform_real_distribution<double> radius(0.05, 0.95);
  std::uniform_real_distribution<double> angle(0.05, std::numbers::pi - 0.05);
  std::uniform_real_distribution<double> coeff(-1.0, 1.0);
  std::uniform_real_distribution<double> scale(0.5, 2.0);
  std::bernoulli_distribution coin(0.5);

  std::vector<std::complex<double>> poles;
  while (static_cast<int>(poles.size()) < order) {
    if (order - static_cast<int>(poles.size()) >= 2 && coin(rng)) {
      const auto p = std::polar(radius(rng), angle(rng));
      poles.push_back(p);
      poles.push_back(std::conj(p));
    } else {
      poles.emplace_back(coin(rng) ? radius(rng) : -radius(rng), 0.0);
    }
  }
  // den = a0 * prod (1 - p z^-1), in increasing powers of z^-1.
  std::vector<std::complex<double>> poly{1.0};
  for (const auto& p : poles) {
    poly.push_back(0.0);
    for (std::size_t k = poly.size() - 1; k > 0; --k) poly[k] -= p * poly[k - 1];
  }
  const double a0 = coin(rng) ? scale(rng) : -scale(rng);
  TransferFunction tf;
  for (const auto& c : poly) tf.den.push_back(a0 * c.real());

  std::uniform_int_distribution<int> length(1, order + 1);
  tf.num.resize(static_cast<std::size_t>(length(rng)));
  for (double& b : tf.num) b = coeff(rng);
  tf.num[0] = coin(rng) ? scale(rng) : -scale(rng);
  return tf;
}

// a0 y[k] = sum b_m u[k-m] - sum_{m>=1} a_m y[k-m], for the unit impulse u.
inline std::vector<double> DirectImpulseResponse(const TransferFunction& tf, int length) {
  std::vector<double> y(static_cast<std::size_t>(length), 0.0);
  for (int k = 0; k < length; ++k) {
    double acc = k < static_cast<int>(tf.num.size()) ? tf.num[static_cast<std::size_t>(k)] : 0.0;
    for (int m = 1; m < static_cast<int>(tf.den.size()) && m <= k; ++m) {
      acc -= tf.den[static_cast<std::size_t>(m)] * y[static_cast<std::size_t>(k - m)];
    }
    y[static_cast<std::size_t>(k)] = acc / tf.den[0];
  }
  return y;
}

// The bank with common feedback: e = u - sum x, y = d e + sum w x, x <- z (x + r e).
inline std::vector<std::complex<double>> BankImpulseResponse(const Resonators& bank, int length) {
  std::vector<std::complex<double>> x(bank.z.size(), 0.0);
  std::vector<std::complex<double>> y;
  for (int k = 0; k < length; ++k) {
    const double u = k == 0 ? 1.0 : 0.0;
    std::complex<double> s = 0.0;
    for (const auto& xi : x) s += xi;
    const std::complex<double> e = u - s;
    std::complex<double> out = bank.d * e;
    for (std::size_t i = 0; i < x.size(); ++i) out += bank.w[i] * x[i];
    y.push_back(out);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = bank.z[i] * (x[i] + bank.r[i] * e);
  }
  return y;
}

// The largest |actual - expected| relative to the largest |expected|.
template <typename Actual>
double RelativeError(const std::vector<Actual>& actual, const std::vector<double>& expected) {
  double peak = 0.0;
  double worst = 0.0;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    peak = std::max(peak, std::abs(expected[k]));
    worst = std::max(worst, std::abs(actual[k] - expected[k]));
  }
  return worst / peak;
}

}  // namespace filterdesign_test
