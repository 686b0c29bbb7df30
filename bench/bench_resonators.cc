// Cost of the resonator blocks per sample, against the plainest loop that computes the
// same thing:
//   - Ringset with n = 4, 16, 64 resonators and tessera with N = 4, 16, 64 taps, each
//     driven through the harness (mdlOutputs and mdlUpdate called as the run loop calls
//     them: the callback, the status check, the array runtime's hook while its pending
//     flag is up), against an inline loop over plain arrays. Target: within 1.3x.
//   - The idle step of Ringcell and polecast, whose trigger does not fire (target:
//     under 10 ns).
// Times are CPU time of the thread (the machine is shared); the counters give the time
// per sample of each side and their ratio, each side the fastest of the benchmark's
// rounds: other work on the machine only ever adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "blocks/resonators/resonator_bank.h"
#include "blocks/resonators/ring_params.h"
#include "engine/mx/runtime.h"
#include "engine/sim/harness.h"
#include "typedsignal/typedsignal.h"

namespace {

using bench::CpuSeconds;
using bench::RuntimeHooks;

constexpr std::int64_t kSamples = 2'000'000;

// Runs `sample` `count` times and answers the CPU nanoseconds per call.
template <class F>
double NsPerSample(std::int64_t count, F&& sample) {
  const double begin = CpuSeconds();
  for (std::int64_t k = 0; k < count; ++k) sample();
  return (CpuSeconds() - begin) * 1e9 / static_cast<double>(count);
}

// One sample of a block through the harness (block_ns) and, for comparison, through its
// callback pointers alone (callbacks_ns: what the block itself costs, without the
// harness's bookkeeping and the runtime hook).
struct BlockTiming {
  double harnessNs = std::numeric_limits<double>::infinity();
  double callbacksNs = std::numeric_limits<double>::infinity();
};

// Each side's fastest round so far.
void KeepFastest(BlockTiming& best, const BlockTiming& round) {
  best.harnessNs = std::min(best.harnessNs, round.harnessNs);
  best.callbacksNs = std::min(best.callbacksNs, round.callbacksNs);
}

void KeepFastest(double& best, double round) {
  best = std::min(best, round);
}

BlockTiming TimeBlock(sfsim::BlockHarness& h) {
  SimStruct* S = h.S();
  BlockTiming t;
  // A block without an update step costs its output step alone.
  const auto update = S->callbacks.mdlUpdate;
  t.callbacksNs = NsPerSample(kSamples, [S, update] {
    S->callbacks.mdlOutputs(S, 0);
    if (update != nullptr) update(S, 0);
  });
  t.harnessNs = NsPerSample(kSamples, [&h] {
    h.outputs();
    h.update();
  });
  return t;
}

void Report(benchmark::State& state, const BlockTiming& block, double plainNs) {
  state.counters["block_ns"] = block.harnessNs;
  state.counters["callbacks_ns"] = block.callbacksNs;
  state.counters["plain_ns"] = plainNs;
  state.counters["ratio"] = block.harnessNs / plainNs;
}

// ---- Ringset

// A stable open bank of n resonators with random poles, weights and gains.
struct BankData {
  std::vector<double> zre, zim, wre, wim, r;
  double d = 0.3;
  explicit BankData(int n) : zre(n), zim(n), wre(n), wim(n), r(n) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (int j = 0; j < n; ++j) {
      const std::complex<double> z = std::polar(0.95, 3.0 * uni(gen));
      zre[j] = z.real();
      zim[j] = z.imag();
      wre[j] = uni(gen);
      wim[j] = uni(gen);
      r[j] = uni(gen);
    }
  }
};

// The plainest loop: one sample of the open bank over separate real and imaginary arrays,
// with the state sum the block also outputs.
struct PlainBank {
  const BankData& p;
  std::vector<double> xre, xim;
  explicit PlainBank(const BankData& data) : p(data), xre(data.r.size()), xim(data.r.size()) {}
  void sample(double ure, double uim, double& sre, double& sim, double& yre, double& yim) {
    const std::size_t n = p.r.size();
    double qre = 0.0, qim = 0.0;
    sre = 0.0;
    sim = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      sre += xre[j];
      sim += xim[j];
      qre += p.wre[j] * xre[j] - p.wim[j] * xim[j];
      qim += p.wre[j] * xim[j] + p.wim[j] * xre[j];
    }
    yre = p.d * ure + qre;
    yim = p.d * uim + qim;
    for (std::size_t j = 0; j < n; ++j) {
      const double tre = p.r[j] * ure + xre[j];
      const double tim = p.r[j] * uim + xim[j];
      xre[j] = tre * p.zre[j] - tim * p.zim[j];
      xim[j] = tim * p.zre[j] + tre * p.zim[j];
    }
  }
};

// The same loop over interleaved (re, im) pairs, the layout the block's state vector has
// by contract: it tells the cost of the layout apart from the cost of the host.
struct PlainInterleavedBank {
  struct Pair {
    double re, im;
  };
  std::vector<Pair> z, w, x;
  std::vector<double> r;
  double d;
  explicit PlainInterleavedBank(const BankData& p)
      : z(p.r.size()), w(p.r.size()), x(p.r.size(), Pair{0.0, 0.0}), r(p.r), d(p.d) {
    for (std::size_t j = 0; j < r.size(); ++j) {
      z[j] = {p.zre[j], p.zim[j]};
      w[j] = {p.wre[j], p.wim[j]};
    }
  }
  void sample(Pair u, Pair& s, Pair& y) {
    const std::size_t n = r.size();
    Pair q{0.0, 0.0};
    s = {0.0, 0.0};
    for (std::size_t j = 0; j < n; ++j) {
      s.re += x[j].re;
      s.im += x[j].im;
      q.re += w[j].re * x[j].re - w[j].im * x[j].im;
      q.im += w[j].re * x[j].im + w[j].im * x[j].re;
    }
    y = {d * u.re + q.re, d * u.im + q.im};
    for (std::size_t j = 0; j < n; ++j) {
      const double tre = r[j] * u.re + x[j].re;
      const double tim = r[j] * u.im + x[j].im;
      x[j] = {tre * z[j].re - tim * z[j].im, tim * z[j].re + tre * z[j].im};
    }
  }
};

void BM_RingsetPerSample(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const BankData data(n);
  CompositeValue params(TypeCode::ResParam);
  ComplexMatrix& z = *params.complexItem(ResParamField::z);
  ComplexMatrix& w = *params.complexItem(ResParamField::w);
  RealMatrix& r = *params.realItem(ResParamField::r);
  z.resize(1, n);
  w.resize(1, n);
  r.resize(1, n);
  for (int j = 0; j < n; ++j) {
    z.data[j] = {data.zre[j], data.zim[j]};
    w.data[j] = {data.wre[j], data.wim[j]};
    r.data[j] = data.r[j];
  }
  params.realItem(ResParamField::d)->data[0] = data.d;

  // Open bank; both triggers are levels, the parameter trigger high for the first step only.
  sfsim::BlockHarness h("Ringset",
                        {mxCreateDoubleScalar(0), mxCreateDoubleScalar(1), mxCreateDoubleScalar(1),
                         mxCreateDoubleScalar(1)},
                        {SFSIM_PLUGIN_DIR}, RuntimeHooks());
  if (!h.initializeSizes() || !h.initializeSampleTimes() || !h.start()) {
    state.SkipWithError(h.errorStatus().c_str());
    return;
  }
  h.setInputHandle(1, 0, &params);
  h.setInput(2, 0, 1.0);
  h.setInput(0, 0, std::complex<double>(0.5, -0.25));
  h.outputs();
  h.update();
  h.setInput(2, 0, 0.0);

  PlainBank plain(data);
  PlainInterleavedBank interleaved(data);
  PlainInterleavedBank::Pair pairS{}, pairY{};
  double interleavedNs = std::numeric_limits<double>::infinity();
  double sre = 0.0, sim = 0.0, yre = 0.0, yim = 0.0;
  BlockTiming block;
  double plainNs = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    KeepFastest(block, TimeBlock(h));
    KeepFastest(plainNs, NsPerSample(kSamples, [&] {
                  plain.sample(0.5, -0.25, sre, sim, yre, yim);
                  benchmark::DoNotOptimize(sre);
                  benchmark::DoNotOptimize(sim);
                  benchmark::DoNotOptimize(yre);
                  benchmark::DoNotOptimize(yim);
                }));
    KeepFastest(interleavedNs, NsPerSample(kSamples, [&] {
                  interleaved.sample({0.5, -0.25}, pairS, pairY);
                  benchmark::DoNotOptimize(pairS);
                  benchmark::DoNotOptimize(pairY);
                }));
  }
  state.counters["plain_interleaved_ns"] = interleavedNs;
  state.counters["ratio_interleaved"] = block.harnessNs / interleavedNs;
  benchmark::DoNotOptimize(h.outputComplex(1, 0));
  Report(state, block, plainNs);
}
BENCHMARK(BM_RingsetPerSample)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// ---- tessera

// The plainest loop: y = m'x + x'Mx over the delay line, then the line moves on.
struct PlainVolterra {
  std::vector<double> m, M, x;
  double sample(double u) {
    const std::size_t n = m.size();
    x[0] = u;
    double y = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      y += m[k] * x[k];
      for (std::size_t i = 0; i < n; ++i) y += x[i] * x[k] * M[k * n + i];
    }
    for (std::size_t k = n - 1; k >= 1; --k) x[k] = x[k - 1];
    return y;
  }
};

void BM_TesseraPerSample(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> uni(-0.1, 0.1);
  PlainVolterra plain{std::vector<double>(n), std::vector<double>(n * n),
                      std::vector<double>(n, 0.0)};
  for (double& v : plain.m) v = uni(gen);
  for (double& v : plain.M) v = uni(gen);
  CompositeValue coefficients(TypeCode::TesseraParam);
  RealMatrix& m = *coefficients.realItem(TesseraParamField::m);
  RealMatrix& M = *coefficients.realItem(TesseraParamField::M);
  m.resize(n, 1);
  M.resize(n, n);
  std::copy(plain.m.begin(), plain.m.end(), m.data);
  std::copy(plain.M.begin(), plain.M.end(), M.data);

  sfsim::BlockHarness h("tessera", {mxCreateDoubleScalar(1), mxCreateDoubleScalar(1)},
                        {SFSIM_PLUGIN_DIR}, RuntimeHooks());
  if (!h.initializeSizes() || !h.initializeSampleTimes() || !h.start()) {
    state.SkipWithError(h.errorStatus().c_str());
    return;
  }
  h.setInputHandle(1, 0, &coefficients);
  h.setInput(0, 0, 0.75);

  BlockTiming block;
  double plainNs = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    KeepFastest(block, TimeBlock(h));
    KeepFastest(plainNs,
                NsPerSample(kSamples, [&] { benchmark::DoNotOptimize(plain.sample(0.75)); }));
  }
  benchmark::DoNotOptimize(h.outputDouble(0, 0));
  Report(state, block, plainNs);
}
BENCHMARK(BM_TesseraPerSample)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// ---- Ringcell and polecast while their trigger does not fire: a step that only
// publishes the handle and evaluates the trigger. Target: under 10 ns.

void TimeIdleStep(benchmark::State& state, sfsim::BlockHarness& h, int triggerPort) {
  if (!h.initializeSizes() || !h.initializeSampleTimes() || !h.start()) {
    state.SkipWithError(h.errorStatus().c_str());
    return;
  }
  h.setInput(triggerPort, 0, 0.0);  // a level trigger held low
  BlockTiming block;
  for (auto _ : state) KeepFastest(block, TimeBlock(h));
  state.counters["block_ns"] = block.harnessNs;
  state.counters["callbacks_ns"] = block.callbacksNs;
}

void BM_RingcellIdleStep(benchmark::State& state) {
  sfsim::BlockHarness h("Ringcell",
                        {mxCreateDoubleScalar(1), mxCreateDoubleScalar(0), mxCreateDoubleScalar(1)},
                        {SFSIM_PLUGIN_DIR}, RuntimeHooks());
  TimeIdleStep(state, h, 1);
}
BENCHMARK(BM_RingcellIdleStep)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PolecastIdleStep(benchmark::State& state) {
  sfsim::BlockHarness h("polecast", {mxCreateDoubleScalar(1), mxCreateDoubleScalar(1)},
                        {SFSIM_PLUGIN_DIR}, RuntimeHooks());
  TimeIdleStep(state, h, 1);
}
BENCHMARK(BM_PolecastIdleStep)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
