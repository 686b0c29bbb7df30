/*
 * Estimates how a signal's power spreads over frequency by averaging the squared FFT magnitudes of
 * overlapping, windowed stretches. Welch takes its weights from WindowValues and runs one FFTW
 * plan again and again on one buffer, adding each result to a sum per bin. Only at the end does it
 * scale the sums and put the bins in ascending order of frequency. Requests it cannot compute
 * raise SpectrumError.
 */
#include "tools/spectrum.h"

#include <fftw3.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace sfsim::spectrum {
namespace {

struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};

struct PlanDestroy {
  void operator()(fftw_plan_s* p) const { fftw_destroy_plan(p); }
};

}  // namespace

Window WindowOf(const std::string& name) {
  if (name == "hann") return Window::kHann;
  if (name == "hamming") return Window::kHamming;
  if (name == "blackman") return Window::kBlackman;
  if (name == "boxcar") return Window::kBoxcar;
  throw SpectrumError("no window '" + name + "' (hann, hamming, blackman or boxcar)");
}

std::vector<double> WindowValues(Window window, std::size_t n) {
  std::vector<double> w(n, 1.0);
  for (std::size_t k = 0; k < n; ++k) {
    // Dividing by n, not n - 1, makes the window periodic: a Hann window of 4 points is 0, 0.5, 1,
    // 0.5, and the closing 0 would be the next period's first point.
    const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    switch (window) {
      case Window::kHann:
        w[k] = 0.5 - 0.5 * std::cos(a);
        break;
      case Window::kHamming:
        w[k] = 0.54 - 0.46 * std::cos(a);
        break;
      case Window::kBlackman:
        w[k] = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a);
        break;
      case Window::kBoxcar:
        break;
    }
  }
  return w;
}

Density Welch(const std::vector<std::complex<double>>& signal, bool complex,
              const WelchOptions& o) {
  if (signal.empty()) throw SpectrumError("the signal has no samples");
  const std::size_t n = std::min(o.segment, signal.size());
  if (n == 0) throw SpectrumError("a segment of 0 samples");
  // The limit is the shortened length: 100 samples with a segment of 256 allow an overlap of at
  // most 99. It also keeps `step` above 0.
  if (o.overlap >= n)
    throw SpectrumError("the overlap (" + std::to_string(o.overlap) +
                        ") must be below the segment length (" + std::to_string(n) + ")");
  const std::size_t step = n - o.overlap;
  // Counts whole segments only. 1000 samples, n = 256 and overlap 128 give 872 / 128 = 6 segments;
  // the last ends at sample 896 and the rest is unused.
  const std::size_t segments = (signal.size() - o.overlap) / step;
  const std::vector<double> w = WindowValues(o.window, n);
  double windowPower = 0.0;
  for (double v : w) windowPower += v * v;

  std::unique_ptr<fftw_complex[], FftwFree> buffer(
      static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n)));
  // The transform works in place, so every segment must refill the whole buffer. Declared after
  // the buffer, the plan is destroyed before it.
  std::unique_ptr<fftw_plan_s, PlanDestroy> plan(fftw_plan_dft_1d(
      static_cast<int>(n), buffer.get(), buffer.get(), FFTW_FORWARD, FFTW_ESTIMATE));
  std::vector<double> sum(n, 0.0);
  for (std::size_t s = 0; s < segments; ++s) {
    const std::complex<double>* x = signal.data() + s * step;
    std::complex<double> mean = 0.0;
    for (std::size_t k = 0; k < n; ++k) mean += x[k];
    mean /= static_cast<double>(n);
    for (std::size_t k = 0; k < n; ++k) {
      const std::complex<double> v = (x[k] - mean) * w[k];
      buffer[k][0] = v.real();
      buffer[k][1] = complex ? v.imag() : 0.0;
    }
    fftw_execute(plan.get());
    for (std::size_t k = 0; k < n; ++k)
      sum[k] += buffer[k][0] * buffer[k][0] + buffer[k][1] * buffer[k][1];
  }
  const double scale = 1.0 / (o.sampleRate * windowPower * static_cast<double>(segments));
  const double df = o.sampleRate / static_cast<double>(n);
  Density d;
  if (complex) {
    // Bins from the most negative frequency up: k = n - n/2 ... n - 1, then 0 ... (n-1)/2.
    for (std::size_t j = 0; j < n; ++j) {
      // For n = 4, k runs 2, 3, 0, 1, at -2, -1, 0 and 1 times df; for n = 5 it runs 3, 4, 0, 1,
      // 2, from -2 df to 2 df.
      const std::size_t k = (j + n / 2 + (n % 2)) % n;
      const double f =
          k < (n + 1) / 2 ? static_cast<double>(k) * df : -static_cast<double>(n - k) * df;
      d.frequency.push_back(f);
      d.power.push_back(sum[k] * scale);
    }
    return d;
  }
  for (std::size_t k = 0; k <= n / 2; ++k) {
    // Doubling adds the power of the mirrored negative frequency. Bin 0 has no mirror, nor has bin
    // n/2 when n is even: of 256 samples bins 0 and 128 stay single, of 255 only bin 0.
    const bool edge = k == 0 || (n % 2 == 0 && k == n / 2);
    d.frequency.push_back(static_cast<double>(k) * df);
    d.power.push_back(sum[k] * scale * (edge ? 1.0 : 2.0));
  }
  return d;
}

}  // namespace sfsim::spectrum
