// The whole model Sinesum -> Ringset (n = 16) -> ToWorkspace for 10^6 steps through the
// engine's Simulation API (TypedConstant and Step built-ins feeding it), against the
// kernels alone writing into a preallocated log. Target: within 1.5x. Times are CPU time
// of the thread (the machine is shared).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "blocks/resonators/resonator_bank.h"
#include "blocks/resonators/ring_params.h"
#include "blocks/routing/phasor_sum.h"
#include "engine/model/model_file.h"
#include "engine/mx/runtime.h"
#include "engine/sim/simulation.h"
#include "typedsignal/typedsignal.h"

namespace {

using bench::CpuSeconds;
using bench::RuntimeHooks;

constexpr int kModelSteps = 1'000'000;
constexpr int kModelResonators = 16;

// Sixteen resonators at equally spaced angles, the parameters both sides use.
struct ModelBank {
  Complex z[kModelResonators], w[kModelResonators];
  double r[kModelResonators];
  ModelBank() {
    double angles[kModelResonators];
    for (int k = 0; k < kModelResonators; ++k) angles[k] = k / double(kModelResonators);
    resonators::BuildResonators(angles, kModelResonators, kTwoPi, nullptr, 0, z, w, r);
  }
};

std::string JsonRow(const double* v, int n) {
  std::string out = "[";
  char number[32];
  for (int k = 0; k < n; ++k) {
    std::snprintf(number, sizeof number, "%s%.17g", k ? ", " : "", v[k]);
    out += number;
  }
  return out + "]";
}

std::string JsonComplexRow(const Complex* v, int n) {
  double re[kModelResonators], im[kModelResonators];
  for (int k = 0; k < n; ++k) {
    re[k] = v[k].re;
    im[k] = v[k].im;
  }
  return R"({"re": )" + JsonRow(re, n) + R"(, "im": )" + JsonRow(im, n) + "}";
}

// Two tones into the closed bank, the output logged at every step. The parameters are
// taken at the first step only.
std::string ModelText(const ModelBank& bank) {
  const int n = kModelResonators;
  return R"({
  "simulation": { "start": 0, "stop": )" +
         std::to_string(kModelSteps - 1) + R"(, "step": 1 },
  "blocks": [
    { "name": "freqs", "block": "TypedConstant", "type": "Vector", "value": [0.01, 0.2] },
    { "name": "amps", "block": "TypedConstant", "type": "CpxVector",
      "value": { "re": [1, 0.5], "im": [0, -0.5] } },
    { "name": "gen", "sfunction": "Sinesum", "parameters": [1, 1] },
    { "name": "params", "block": "TypedConstant", "type": "ResParam",
      "fields": { "z": )" +
         JsonComplexRow(bank.z, n) + R"(, "w": )" + JsonComplexRow(bank.w, n) + R"(, "r": )" +
         JsonRow(bank.r, n) + R"(, "d": 0 } },
    { "name": "take", "block": "Step", "time": 0.5, "before": 1, "after": 0 },
    { "name": "bank", "sfunction": "Ringset", "parameters": [1, 1, 1, 1] },
    { "name": "log_y", "block": "ToWorkspace", "variable": "y" }
  ],
  "lines": [
    { "from": "freqs", "to": "gen:0" },
    { "from": "amps", "to": "gen:1" },
    { "from": "gen", "to": "bank:0" },
    { "from": "params", "to": "bank:1" },
    { "from": "take", "to": "bank:2" },
    { "from": "bank:1", "to": "log_y" }
  ]
})";
}

// The same computation with the kernels alone: the phasor sum at every step, the closed
// bank, and each output stored in a preallocated log.
double KernelModelSeconds(const ModelBank& bank, std::vector<Complex>& log) {
  // The count is no constant to the compiler, as it is none to the block.
  std::size_t n = kModelResonators;
  benchmark::DoNotOptimize(n);
  std::vector<Complex> x(n);
  // The coefficients laid out as the block lays them out when it takes its parameters.
  std::vector<resonators::WeightTerms> weights(n);
  std::vector<resonators::PoleTerms> poles(n);
  for (std::size_t j = 0; j < n; ++j) {
    weights[j] = resonators::WeightTermsOf(bank.w[j]);
    poles[j] = resonators::PoleTermsOf(bank.z[j], bank.r[j]);
  }
  const double f[] = {0.01, 0.2};
  const Complex a[] = {{1, 0}, {0.5, -0.5}};
  const double begin = CpuSeconds();
  for (int k = 0; k < kModelSteps; ++k) {
    const Complex u = routing::PhasorSum(f, a, 2, static_cast<double>(k), true);
    Complex s, q;
    resonators::BankSums(weights.data(), x.data(), n, s, q);
    const Complex e = resonators::DrivingTerm(u, s, true);
    log[k] = resonators::BankOutput(0.0, e, q);
    resonators::BankUpdate(x.data(), poles.data(), n, e);
  }
  benchmark::ClobberMemory();
  return CpuSeconds() - begin;
}

// Page faults of this thread so far: the log of a long run is the model's largest
// memory, and how its pages arrive shows in the time per step.
long MinorPageFaults() {
  rusage usage;
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

void BM_ResonatorModel(benchmark::State& state) {
  const ModelBank bank;
  sfsim::SimOptions options;
  options.pluginDirs = {SFSIM_PLUGIN_DIR};
  options.hooks = RuntimeHooks();
  std::unique_ptr<sfsim::Simulation> sim;
  try {
    sim = std::make_unique<sfsim::Simulation>(sfsim::loadModelText(ModelText(bank), "bench"),
                                              options);
    sim->compile();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  std::vector<Complex> log(kModelSteps);
  double modelSeconds = 0.0, kernelSeconds = 0.0;
  long pageFaults = 0;
  for (auto _ : state) {
    sfsim::mx::BeginRun();
    const long faultsBefore = MinorPageFaults();
    const double begin = CpuSeconds();
    sim->run();
    modelSeconds = CpuSeconds() - begin;
    pageFaults = MinorPageFaults() - faultsBefore;
    sfsim::mx::EndRun();
    kernelSeconds = KernelModelSeconds(bank, log);
  }
  benchmark::DoNotOptimize(log.data());
  state.counters["model_ns_per_step"] = modelSeconds * 1e9 / kModelSteps;
  state.counters["kernel_ns_per_step"] = kernelSeconds * 1e9 / kModelSteps;
  state.counters["ratio"] = modelSeconds / kernelSeconds;
  state.counters["model_page_faults"] = static_cast<double>(pageFaults);
}
BENCHMARK(BM_ResonatorModel)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
