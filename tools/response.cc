#include "tools/response.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace sfsim::response {
namespace {

// exp(-j 2 pi f), the z^-1 of the unit circle point.
Cpx InverseZ(double f) {
  return std::polar(1.0, -2.0 * std::numbers::pi * f);
}

// sum c_m q^m by Horner's rule.
Cpx Polynomial(const std::vector<double>& c, Cpx q) {
  Cpx sum = 0.0;
  for (auto it = c.rbegin(); it != c.rend(); ++it) sum = sum * q + *it;
  return sum;
}

}  // namespace

Cpx ResponseAt(const TransferFunction& tf, double f) {
  const Cpx q = InverseZ(f);
  return Polynomial(tf.num, q) / Polynomial(tf.den, q);
}

Cpx ResponseAt(const ResonatorBank& bank, double f) {
  const Cpx q = InverseZ(f);
  Cpx forward = bank.d;
  Cpx loop = 1.0;
  // Resonators with their pole at this very frequency (z_i q = 1), whose G_i is infinite.
  Cpx onPoleWeighted = 0.0;
  double onPoleGain = 0.0;
  bool onPole = false;
  for (std::size_t i = 0; i < bank.z.size(); ++i) {
    const Cpx denominator = 1.0 - bank.z[i] * q;
    if (denominator == 0.0) {
      onPole = true;
      onPoleWeighted += bank.w[i] * bank.r[i];
      onPoleGain += bank.r[i];
      continue;
    }
    // G_i = r_i z_i / (z - z_i), written with q = z^-1 so that z = 0 poles stay finite.
    const Cpx g = bank.r[i] * bank.z[i] * q / denominator;
    forward += bank.w[i] * g;
    loop += g;
  }
  if (onPole) {
    // The open bank has a pole on the circle here. The closed one tends to the limit of
    // (d + sum w_i G_i) / (1 + sum G_i) as the infinite G_i = r_i / 0 dominate both sums.
    if (!bank.feedback) return {std::numeric_limits<double>::infinity(), NAN};
    return onPoleGain != 0.0 ? onPoleWeighted / onPoleGain : Cpx(NAN, NAN);
  }
  return bank.feedback ? forward / loop : forward;
}

}  // namespace sfsim::response
