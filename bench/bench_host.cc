// Cost of the simulation host per block callback: a chain of 100 gain plug-ins (gain 1)
// fed by a constant, run for 10^6 steps. Reports the time per callback, the part of it
// beyond calling the block directly, and the heap allocations per step once the blocks
// have started (which must be 0).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>
#include <new>

#include "engine/mx/runtime.h"
#include "engine/sim/harness.h"
#include "engine/sim/simulation.h"

namespace {

// Every heap allocation of the process goes through here.
std::size_t allocations = 0;

}  // namespace

// GCC takes the replaced operator delete's free() for a mismatch with operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

// CPU time of this thread: the machine is shared, so wall time would count other work.
double cpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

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
    gain.name = "g" + std::to_string(i);
    gain.sfunction = "bench_host_gain";
    gain.params = {mxCreateDoubleScalar(1.0)};
    model.lines.push_back(sfsim::LineDesc{{previous, 0}, {gain.name, 0}, 0});
    previous = gain.name;
    model.blocks.push_back(std::move(gain));
  }
  return model;
}

// Nanoseconds of one direct call of the gain block's mdlOutputs: what a callback costs
// with no host around it.
double directCallNs() {
  sfsim::BlockHarness h("bench_host_gain", {mxCreateDoubleScalar(1.0)}, {BENCH_PLUGIN_DIR});
  h.initializeSizes();
  h.start();
  SimStruct* S = h.S();
  auto outputs = S->callbacks.mdlOutputs;
  constexpr int kCalls = 10'000'000;
  const double begin = cpuSeconds();
  for (int i = 0; i < kCalls; ++i) {
    outputs(S, 0);
    benchmark::ClobberMemory();
  }
  return (cpuSeconds() - begin) * 1e9 / kCalls;
}

void BM_HostChain(benchmark::State& state) {
  const bool hooks = state.range(0) != 0;
  sfsim::SimOptions options;
  options.pluginDirs = {BENCH_PLUGIN_DIR};
  if (hooks) options.hooks = {nullptr, endCallback};
  sfsim::Simulation sim(chainModel(), options);
  sim.compile();

  const double direct = directCallNs();
  std::size_t atStart = 0, atEnd = 0;
  const std::function<void(double)> progress = [&](double fraction) {
    if (fraction == 0.0) atStart = allocations;
    if (fraction == 1.0) atEnd = allocations;
  };
  double seconds = 0.0;
  std::size_t stepAllocations = 0;
  for (auto _ : state) {
    sfsim::mx::BeginRun();
    const double begin = cpuSeconds();
    sim.run(progress);
    seconds += cpuSeconds() - begin;
    sfsim::mx::EndRun();
    stepAllocations += atEnd - atStart;
  }
  const double calls = static_cast<double>(state.iterations()) * kSteps * (kChain + 1);
  const double perCall = seconds * 1e9 / calls;
  state.counters["ns_per_callback"] = perCall;
  state.counters["host_ns_per_callback"] = perCall - direct;
  state.counters["allocs_per_step"] =
      static_cast<double>(stepAllocations) / (static_cast<double>(state.iterations()) * kSteps);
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
