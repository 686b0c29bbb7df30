// Cost of the simulation host per block callback: a chain of 100 gain plug-ins (gain 1)
// fed by a constant, run for 10^6 steps. Reports the time per callback, the part of it
// beyond calling the block directly, and the heap allocations per step once the blocks
// have started (which must be 0).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/bench_support.h"
#include "engine/mx/runtime.h"
#include "engine/sim/harness.h"
#include "engine/sim/simulation.h"

namespace {

constexpr int kChain = 100;
constexpr double kSteps = 1e6;

void constantOutputs(SimStruct* S, int_T) {
  *ssGetOutputPortRealSignal(S, 0) = 1.0;
}
void constantSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, 0);
  ssSetNumInputPorts(S, 0);
  ssSetNumOutputPorts(S, 1);
  ssSetOutputPortWidth(S, 0, 1);
  ssSetOutputPortDataType(S, 0, SS_DOUBLE);
}
void constantSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, 1.0);
}
void bindConstant(SimStruct* S) {
  S->callbacks = ssCallbacks{};
  S->callbacks.mdlInitializeSizes = constantSizes;
  S->callbacks.mdlInitializeSampleTimes = constantSampleTimes;
  S->callbacks.mdlOutputs = constantOutputs;
}

bool endCallback(void*, std::string* error) {
  if (const char* message = sfsim::mx::EndCallback()) {
    *error = message;
    return true;
  }
  return false;
}

sfsim::ModelDesc chainModel() {
  sfsim::ModelDesc model;
  model.start = 0.0;
  model.stop = kSteps - 1.0;
  model.step = 1.0;
  sfsim::BlockDesc source;
  source.name = "one";
  source.builtin = "Constant";
  source.bind = bindConstant;
  model.blocks.push_back(std::move(source));
  std::string previous = "one";
  for (int i = 0; i < kChain; ++i) {
    sfsim::BlockDesc gain;
    // Appended rather than "g" + std::to_string(i), on which GCC 12 reports a false
    // -Wrestrict at -O3.
    gain.name = std::string("g").append(std::to_string(i));
    gain.sfunction = "bench_host_gain";
    gain.params = {mxCreateDoubleScalar(1.0)};
    model.lines.push_back(sfsim::LineDesc{{previous, 0}, {gain.name, 0}, 0});
    previous = gain.name;
    model.blocks.push_back(std::move(gain));
  }
  return model;
}

// The same gain blocks called directly, one after the other, touching as much memory as
// the chain does: what a callback costs with no host around it.
class DirectCalls {
 public:
  DirectCalls() {
    for (int i = 0; i < kChain; ++i) {
      blocks_.push_back(std::make_unique<sfsim::BlockHarness>(
          "bench_host_gain", std::vector<mxArray*>{mxCreateDoubleScalar(1.0)},
          std::vector<std::string>{BENCH_PLUGIN_DIR}));
      blocks_.back()->initializeSizes();
      blocks_.back()->start();
      calls_.emplace_back(blocks_.back()->S()->callbacks.mdlOutputs, blocks_.back()->S());
    }
  }
  // CPU nanoseconds per call over `rounds` passes.
  double nsPerCall(int rounds) const {
    const double begin = bench::CpuSeconds();
    for (int round = 0; round < rounds; ++round) {
      for (const auto& [outputs, S] : calls_) outputs(S, 0);
      benchmark::ClobberMemory();
    }
    return (bench::CpuSeconds() - begin) * 1e9 / (double{1} * rounds * kChain);
  }

 private:
  std::vector<std::unique_ptr<sfsim::BlockHarness>> blocks_;
  std::vector<std::pair<void (*)(SimStruct*, int_T), SimStruct*>> calls_;
};

void BM_HostChain(benchmark::State& state) {
  const bool hooks = state.range(0) != 0;
  sfsim::SimOptions options;
  options.pluginDirs = {BENCH_PLUGIN_DIR};
  if (hooks) options.hooks = {nullptr, endCallback};
  sfsim::Simulation sim(chainModel(), options);
  sim.compile();
  const DirectCalls direct;

  std::size_t atStart = 0, atEnd = 0;
  const std::function<void(double)> progress = [&](double fraction) {
    if (fraction == 0.0) atStart = bench::allocations;
    if (fraction == 1.0) atEnd = bench::allocations;
  };
  double hostNs = 0.0, directNs = 0.0;
  std::size_t stepAllocations = 0;
  for (auto _ : state) {
    sfsim::mx::BeginRun();
    const double begin = bench::CpuSeconds();
    sim.run(progress);
    hostNs += (bench::CpuSeconds() - begin) * 1e9 / (kSteps * (kChain + 1));
    sfsim::mx::EndRun();
    stepAllocations += atEnd - atStart;
    // Measured beside each run, so that both see the same load on the machine.
    directNs += direct.nsPerCall(100'000);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ns_per_callback"] = hostNs / n;
  state.counters["host_ns_per_callback"] = (hostNs - directNs) / n;
  state.counters["allocs_per_step"] = static_cast<double>(stepAllocations) / (n * kSteps);
  if (stepAllocations != 0) state.SkipWithError("the steps allocated");
}
BENCHMARK(BM_HostChain)
    ->ArgName("hooks")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
