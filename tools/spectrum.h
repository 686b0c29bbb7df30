// Power spectral density by Welch's method: the signal cut into segments of `segment`
// samples that overlap by `overlap`, each with its mean taken out and multiplied by the
// window, transformed (FFTW), and |X|^2 averaged over the segments, scaled to a density
// per unit of frequency: P = mean |X_k|^2 / (fs sum w^2). A real signal's spectrum is
// one-sided (0 to fs/2, the bins between doubled); a complex signal's two-sided, from
// -fs/2 up. These are the definitions of scipy.signal.welch with its defaults
// (detrend "constant", scaling "density", average "mean", periodic windows).
#pragma once

#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

namespace sfsim::spectrum {

class SpectrumError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Window { kHann, kHamming, kBlackman, kBoxcar };

// "hann", "hamming", "blackman" or "boxcar"; SpectrumError otherwise.
Window WindowOf(const std::string& name);

// The periodic window of n points.
std::vector<double> WindowValues(Window window, std::size_t n);

struct WelchOptions {
  Window window = Window::kHann;
  std::size_t segment = 256;  // shortened to the signal's length when longer
  std::size_t overlap = 0;    // samples shared by neighbouring segments; below segment
  double sampleRate = 1.0;    // fs, samples per unit of time
};

struct Density {
  std::vector<double> frequency;  // ascending
  std::vector<double> power;      // per unit of frequency
};

// SpectrumError when the signal is empty or the overlap not below the segment.
Density Welch(const std::vector<std::complex<double>>& signal, bool complex,
              const WelchOptions& options);

}  // namespace sfsim::spectrum
