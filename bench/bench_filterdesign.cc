// Filter design: one conversion of a transfer function into n resonators (the kernel with
// the array runtime's "roots"), one "roots" call alone for comparison, and the accuracy of
// "roots" on random polynomials, as the largest residual |p(r)| scaled by
// sum |c_k| |r|^k over the roots found.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "blocks/filterdesign/resonator_params.h"
#include "host/mx.h"
#include "typedsignal/typedsignal.h"

namespace {

// den = prod (1 - p z^-1) over n poles inside radius 0.95, in conjugate pairs (one real
// pole for odd n); num has n + 1 random coefficients.
void RandomStable(std::mt19937& rng, int n, std::vector<double>& num, std::vector<double>& den) {
  std::uniform_real_distribution<double> radius(0.3, 0.95);
  std::uniform_real_distribution<double> angle(0.0, std::numbers::pi);
  std::uniform_real_distribution<double> coeff(-1.0, 1.0);
  std::vector<std::complex<double>> poles;
  if (n % 2 != 0) poles.emplace_back(radius(rng), 0.0);
  while (static_cast<int>(poles.size()) < n) {
    const auto p = std::polar(radius(rng), angle(rng));
    poles.push_back(p);
    poles.push_back(std::conj(p));
  }
  std::vector<std::complex<double>> poly{1.0};
  for (const auto& p : poles) {
    poly.push_back(0.0);
    for (std::size_t k = poly.size() - 1; k > 0; --k) poly[k] -= p * poly[k - 1];
  }
  den.clear();
  for (const auto& c : poly) den.push_back(c.real());
  num.resize(den.size());
  for (double& b : num) b = coeff(rng);
  num[0] = 1.0;
}

void SetRow(RealMatrix& m, const std::vector<double>& v) {
  m.resize(1, static_cast<std::int32_t>(v.size()));
  std::copy(v.begin(), v.end(), m.data);
}

void BM_Conversion(benchmark::State& state, filterdesign::Placement placement) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937 rng(17);
  std::vector<double> num;
  std::vector<double> den;
  RandomStable(rng, n, num, den);
  CompositeValue tf(TypeCode::TransferFn);
  SetRow(*tf.realItem(TransferFnField::num), num);
  SetRow(*tf.realItem(TransferFnField::den), den);
  // Given placement: the poles of a comb, n equally spaced angles.
  ComplexMatrix given(1, n);
  for (int k = 0; k < n; ++k) given.data[k] = Complex(1.0, (k + 0.5) / n, ComplexForm::PolarTurns);
  CompositeValue out(TypeCode::ResParam);
  for (auto _ : state) {
    filterdesign::ComputeResonatorParams(tf, static_cast<std::int32_t>(placement), &given, out);
    benchmark::DoNotOptimize(out.complexItem(ResParamField::w)->data);
  }
  state.SetComplexityN(n);
}

BENCHMARK_CAPTURE(BM_Conversion, automatic, filterdesign::Placement::Automatic)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Arg(128)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();
BENCHMARK_CAPTURE(BM_Conversion, given, filterdesign::Placement::Given)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Arg(128)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

// Random coefficients, standard normal, of a polynomial of degree n.
std::vector<double> RandomPolynomial(std::mt19937& rng, int n) {
  std::normal_distribution<double> c(0.0, 1.0);
  std::vector<double> p(static_cast<std::size_t>(n) + 1);
  for (double& x : p) x = c(rng);
  return p;
}

std::vector<std::complex<double>> Roots(const std::vector<double>& p) {
  mxArray* in = mxCreateDoubleMatrix(1, p.size(), mxREAL);
  std::copy(p.begin(), p.end(), mxGetPr(in));
  mxArray* out = nullptr;
  mexCallMATLAB(1, &out, 1, &in, "roots");
  std::vector<std::complex<double>> r;
  for (std::size_t k = 0; k < mxGetNumberOfElements(out); ++k) {
    r.emplace_back(mxGetPr(out)[k], mxIsComplex(out) ? mxGetPi(out)[k] : 0.0);
  }
  mxDestroyArray(out);
  mxDestroyArray(in);
  return r;
}

// |p(r)| / sum |c_k| |r|^k, evaluated in long double so the measure sees the root's
// error rather than the evaluation's.
double ScaledResidual(const std::vector<double>& p, std::complex<double> root) {
  const std::complex<long double> r(root.real(), root.imag());
  const long double m = std::abs(r);
  std::complex<long double> value = 0.0L;
  long double size = 0.0L;
  for (double c : p) {
    value = value * r + static_cast<long double>(c);
    size = size * m + std::fabs(static_cast<long double>(c));
  }
  return static_cast<double>(std::abs(value) / size);
}

void BM_Roots(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937 rng(29);
  constexpr int kPolynomials = 16;
  std::vector<std::vector<double>> polys;
  for (int k = 0; k < kPolynomials; ++k) polys.push_back(RandomPolynomial(rng, n));
  // Accuracy over all the polynomials, outside the timed loop.
  double worst = 0.0;
  double total = 0.0;
  std::size_t count = 0;
  for (const auto& p : polys) {
    for (const auto& r : Roots(p)) {
      const double e = ScaledResidual(p, r);
      worst = std::max(worst, e);
      total += e;
      ++count;
    }
  }
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Roots(polys[k++ % polys.size()]));
  }
  state.counters["max_scaled_residual"] = worst;
  state.counters["mean_scaled_residual"] = total / static_cast<double>(count);
  state.counters["roots_found"] = static_cast<double>(count) / kPolynomials;
  state.SetComplexityN(n);
}

BENCHMARK(BM_Roots)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Arg(128)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
