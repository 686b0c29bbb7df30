// Frequency responses of the two filter descriptions of the block set, evaluated on the
// unit circle z = exp(j 2 pi f), f in cycles per sample.
//
// A transfer function {num, den} is H(z) = sum b_m z^-m / sum a_m z^-m.
//
// A resonator bank {z, w, r, d} as Ringset runs it,
//     s = sum x_i,  e = u - s (closed bank) or e = u (open bank),
//     y = d e + sum w_i x_i,  x_i <- z_i (x_i + r_i e),
// has in the z-domain X_i = G_i(z) E with G_i(z) = r_i z_i / (z - z_i), hence
//     open bank:   H(z) = d + sum w_i G_i(z)
//     closed bank: H(z) = (d + sum w_i G_i(z)) / (1 + sum G_i(z))
// (E = U - sum X_i = U - E sum G_i). The bank takes new parameters one step after they
// arrive; that delay belongs to the run, not to the response.
//
// At the frequency of a resonator on the unit circle (z_i q = 1 with q = 1/z), G_i is
// infinite: the closed bank's response is then the limit, sum w_i r_i / sum r_i over
// those resonators (w_i for one), and the open bank's is infinite.
//
// Phases are in (-180, 180]: a negative real response is +180 degrees, whichever sign
// of zero its imaginary part has, so a filter and its bank agree.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace sfsim::response {

using Cpx = std::complex<double>;

struct TransferFunction {
  std::vector<double> num;
  std::vector<double> den;
};

struct ResonatorBank {
  std::vector<Cpx> z;
  std::vector<Cpx> w;
  std::vector<double> r;
  double d = 0.0;
  bool feedback = true;  // the closed bank; false for the open one
};

Cpx ResponseAt(const TransferFunction& tf, double f);
Cpx ResponseAt(const ResonatorBank& bank, double f);

struct ResponsePoint {
  double f = 0.0;          // cycles per sample
  double magnitudeDb = 0;  // 20 log10 |H|
  double phaseDeg = 0;     // arg H in degrees, in (-180, 180]
};

// `points` frequencies evenly from `from` to `to`, both included (one point: `from`).
template <typename Filter>
std::vector<ResponsePoint> Response(const Filter& filter, double from, double to, int points) {
  std::vector<ResponsePoint> out;
  for (int k = 0; k < points; ++k) {
    const double f = points == 1 ? from : from + (to - from) * k / (points - 1);
    const Cpx h = ResponseAt(filter, f);
    double phase = std::arg(h) * 180.0 / std::numbers::pi;
    if (phase <= -180.0) phase += 360.0;
    out.push_back({f, 20.0 * std::log10(std::abs(h)), phase});
  }
  return out;
}

}  // namespace sfsim::response
