// The whole model Sinesum -> Ringset (n = 16) -> ToWorkspace for 10^6 steps through the
// engine's Simulation API (TypedConstant and Step built-ins feeding it), against the
// kernels alone writing into a preallocated log, as the whole run and as its steps alone.
// Target: within 1.5x. Then the parts of the model and the kernels of its logged parts, to
// show where its step goes. Times are CPU time of the thread (the machine is shared).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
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

// Which blocks a variant of the model keeps. The whole model is Sinesum -> Ringset ->
// ToWorkspace; its parts take blocks out to show where a step goes.
struct ModelPart {
  const char* name;
  bool generator;  // Sinesum (else, with the bank, a constant sample feeds it)
  bool bank;       // Ringset with the Step that hands it its parameters
  bool log;        // ToWorkspace on the last block's output
};

constexpr ModelPart kWholeModel{"whole", true, true, true};

// The parts, from the run loop alone (a constant, called at its first hit only) up to the
// whole model.
constexpr ModelPart kModelParts[] = {
    {"loop", false, false, false},      {"sinesum", true, false, false},
    {"sinesum_log", true, false, true}, {"ringset", false, true, false},
    {"ringset_log", false, true, true}, kWholeModel,
};

// Two tones into the closed bank, the output logged at every step, or the part of it
// `part` keeps. The parameters are taken at the first step only.
std::string ModelText(const ModelBank& bank, const ModelPart& part) {
  const int n = kModelResonators;
  std::string blocks, lines;
  auto block = [&blocks](const std::string& text) {
    if (!blocks.empty()) blocks += ",\n";
    blocks += text;
  };
  auto line = [&lines](const std::string& from, const std::string& to) {
    if (!lines.empty()) lines += ",\n";
    lines += R"({ "from": ")" + from + R"(", "to": ")" + to + R"(" })";
  };
  std::string last = "u";
  if (part.generator) {
    block(
        R"({ "name": "freqs", "block": "TypedConstant", "type": "Vector", "value": [0.01, 0.2] })");
    block(R"({ "name": "amps", "block": "TypedConstant", "type": "CpxVector",
      "value": { "re": [1, 0.5], "im": [0, -0.5] } })");
    block(R"({ "name": "gen", "sfunction": "Sinesum", "parameters": [1, 1] })");
    line("freqs", "gen:0");
    line("amps", "gen:1");
    last = "gen";
  } else {
    block(R"({ "name": "u", "block": "Constant", "value": { "re": 1, "im": 0.5 } })");
  }
  if (part.bank) {
    block(R"({ "name": "params", "block": "TypedConstant", "type": "ResParam",
      "fields": { "z": )" +
          JsonComplexRow(bank.z, n) + R"(, "w": )" + JsonComplexRow(bank.w, n) + R"(, "r": )" +
          JsonRow(bank.r, n) + R"(, "d": 0 } })");
    block(R"({ "name": "take", "block": "Step", "time": 0.5, "before": 1, "after": 0 })");
    block(R"({ "name": "bank", "sfunction": "Ringset", "parameters": [1, 1, 1, 1] })");
    line(last, "bank:0");
    line("params", "bank:1");
    line("take", "bank:2");
    last = "bank:1";
  }
  if (part.log) {
    block(R"({ "name": "log_y", "block": "ToWorkspace", "variable": "y" })");
    line(last, "log_y");
  }
  return R"({
  "simulation": { "start": 0, "stop": )" +
         std::to_string(kModelSteps - 1) + R"(, "step": 1 },
  "blocks": [
)" + blocks +
         R"(
  ],
  "lines": [
)" + lines +
         R"(
  ]
})";
}

// The same computation with the kernels alone: the phasor sum at every step, the closed
// bank, and each output stored in a preallocated log. Without the generator the constant
// sample of the model's parts feeds the bank; without the bank the log takes the
// generator's sample. What the blocks read from their inputs (the bank's count, the
// phasors' count, frequencies and amplitudes) is no constant to the compiler, as it is
// none to the blocks: with the phasors folded in, the whole loop measured about 6 ns a
// step less.
template <bool kGenerator, bool kBank>
double KernelModelSeconds(const ModelBank& bank, std::vector<Complex>& log) {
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
  const double frequencies[] = {0.01, 0.2};
  const Complex amplitudes[] = {{1, 0}, {0.5, -0.5}};
  const double* f = frequencies;
  const Complex* a = amplitudes;
  std::size_t tones = std::size(frequencies);
  Complex constant{1, 0.5};
  benchmark::DoNotOptimize(f);
  benchmark::DoNotOptimize(a);
  benchmark::DoNotOptimize(tones);
  benchmark::DoNotOptimize(constant);
  const double begin = CpuSeconds();
  for (int k = 0; k < kModelSteps; ++k) {
    Complex u = constant;
    if constexpr (kGenerator) u = routing::PhasorSum(f, a, tones, static_cast<double>(k), true);
    if constexpr (kBank) {
      Complex s, q;
      resonators::BankSums(weights.data(), x.data(), n, s, q);
      const Complex e = resonators::DrivingTerm(u, s, true);
      log[k] = resonators::BankOutput(0.0, e, q);
      resonators::BankUpdate(x.data(), poles.data(), n, e);
    } else {
      log[k] = u;
    }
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

// The model `part` keeps, compiled; null, with the benchmark skipped, when it fails.
std::unique_ptr<sfsim::Simulation> CompiledModel(benchmark::State& state, const ModelBank& bank,
                                                 const ModelPart& part) {
  sfsim::SimOptions options;
  options.pluginDirs = {SFSIM_PLUGIN_DIR};
  options.hooks = RuntimeHooks();
  try {
    auto sim = std::make_unique<sfsim::Simulation>(
        sfsim::loadModelText(ModelText(bank, part), "bench"), options);
    sim->compile();
    return sim;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

// CPU seconds of one run, and of its steps alone: from its first step to its last,
// without the blocks' mdlStart and mdlTerminate (ToWorkspace making its log for every hit
// of the run, 24 MB of fresh memory here, and handing it over), which the kernels alone do
// not time either. The run's progress calls mark the steps: the first comes after every
// mdlStart, the last (1.0) before any mdlTerminate.
struct RunTimes {
  double run = 0.0;
  double steps = 0.0;
  long pageFaults = 0;
};

RunTimes TimeRun(sfsim::Simulation& sim) {
  sfsim::mx::BeginRun();
  double firstStep = 0.0, lastStep = 0.0;
  const auto mark = [&firstStep, &lastStep](double fraction) {
    if (fraction == 0.0) firstStep = CpuSeconds();
    if (fraction == 1.0) lastStep = CpuSeconds();
  };
  const long faultsBefore = MinorPageFaults();
  const double begin = CpuSeconds();
  sim.run(mark);
  RunTimes times;
  times.run = CpuSeconds() - begin;
  times.steps = lastStep - firstStep;
  times.pageFaults = MinorPageFaults() - faultsBefore;
  sfsim::mx::EndRun();
  return times;
}

void BM_ResonatorModel(benchmark::State& state) {
  const ModelBank bank;
  const auto sim = CompiledModel(state, bank, kWholeModel);
  if (sim == nullptr) return;
  std::vector<Complex> log(kModelSteps);
  RunTimes model;
  double kernelSeconds = 0.0;
  for (auto _ : state) {
    model = TimeRun(*sim);
    kernelSeconds = KernelModelSeconds<true, true>(bank, log);
  }
  benchmark::DoNotOptimize(log.data());
  state.counters["model_ns_per_step"] = model.run * 1e9 / kModelSteps;
  state.counters["model_steps_ns_per_step"] = model.steps * 1e9 / kModelSteps;
  state.counters["kernel_ns_per_step"] = kernelSeconds * 1e9 / kModelSteps;
  state.counters["ratio"] = model.run / kernelSeconds;
  state.counters["steps_ratio"] = model.steps / kernelSeconds;
  state.counters["model_page_faults"] = static_cast<double>(model.pageFaults);
}
BENCHMARK(BM_ResonatorModel)->Iterations(1)->Unit(benchmark::kMillisecond);

// Where a step of the model goes: each part of it (kModelParts, named in the label) run
// alone, the fastest of the rounds. The difference between two parts is what the blocks
// one of them adds cost.
void BM_ModelPart(benchmark::State& state) {
  const ModelBank bank;
  const ModelPart& part = kModelParts[state.range(0)];
  state.SetLabel(part.name);
  const auto sim = CompiledModel(state, bank, part);
  if (sim == nullptr) return;
  double fastest = std::numeric_limits<double>::infinity();
  for (auto _ : state) fastest = std::min(fastest, TimeRun(*sim).run);
  state.counters["ns_per_step"] = fastest * 1e9 / kModelSteps;
}
BENCHMARK(BM_ModelPart)
    ->DenseRange(0, static_cast<int>(std::size(kModelParts)) - 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The kernels of the model's logged parts (named as BM_ModelPart names them), the fastest
// of the rounds: set beside those parts, the difference is what the blocks and the host
// add, and how much of running together the kernels pay as well.
struct KernelPart {
  const char* name;
  double (*seconds)(const ModelBank&, std::vector<Complex>&);
};

constexpr KernelPart kKernelParts[] = {
    {"sinesum_log", &KernelModelSeconds<true, false>},
    {"ringset_log", &KernelModelSeconds<false, true>},
    {"whole", &KernelModelSeconds<true, true>},
};

void BM_KernelPart(benchmark::State& state) {
  const ModelBank bank;
  const KernelPart& part = kKernelParts[state.range(0)];
  state.SetLabel(part.name);
  std::vector<Complex> log(kModelSteps);
  double fastest = std::numeric_limits<double>::infinity();
  for (auto _ : state) fastest = std::min(fastest, part.seconds(bank, log));
  benchmark::DoNotOptimize(log.data());
  state.counters["ns_per_step"] = fastest * 1e9 / kModelSteps;
}
BENCHMARK(BM_KernelPart)
    ->DenseRange(0, static_cast<int>(std::size(kKernelParts)) - 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
