// Routing blocks: the cost of one output step of each plug-in, called straight through
// its bound callback once the harness has settled the ports and started the block, and
// of the Boxer element kernel alone. Sinesum, against the plainest loop doing its work
// (target: within 1.5x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "blocks/routing/boxing.h"
#include "blocks/routing/phasor_sum.h"
#include "engine/mx/runtime.h"
#include "engine/sim/harness.h"
#include "host/mx.h"
#include "typedsignal/typedsignal.h"

namespace {

std::unique_ptr<sfsim::BlockHarness> Open(const std::string& sfunction,
                                          std::vector<mxArray*> params) {
  return std::make_unique<sfsim::BlockHarness>(sfunction, std::move(params),
                                               std::vector<std::string>{SFSIM_PLUGIN_DIR},
                                               bench::RuntimeHooks());
}

// CPU nanoseconds per call of `work`, over `count` calls.
template <class F>
double NsPerCall(std::int64_t count, F&& work) {
  const double begin = bench::CpuSeconds();
  for (std::int64_t k = 0; k < count; ++k) work();
  return (bench::CpuSeconds() - begin) * 1e9 / static_cast<double>(count);
}

// One step of a block as the run loop makes it: each callback through the SimStruct's
// pointer, the array runtime's hook after it.
void HostStep(SimStruct* S) {
  S->callbacks.mdlOutputs(S, 0);
  sfsim::mx::AfterCallback(nullptr, nullptr);
  if (S->callbacks.mdlUpdate != nullptr) {
    S->callbacks.mdlUpdate(S, 0);
    sfsim::mx::AfterCallback(nullptr, nullptr);
  }
}

constexpr std::int64_t kSteps = 200'000;

// block_ns (a host step of the block), plain_ns (`plain`, the same work as a hand-written
// model would do it) and their ratio, CPU time of the thread over many steps.
template <class F>
void CompareWithPlain(benchmark::State& state, sfsim::BlockHarness& h, F&& plain) {
  SimStruct* S = h.S();
  double blockNs = 0.0;
  double plainNs = 0.0;
  for (auto _ : state) {
    blockNs = NsPerCall(kSteps, [S] { HostStep(S); });
    plainNs = NsPerCall(kSteps, plain);
  }
  if (S->errorStatus != nullptr) state.SkipWithError(S->errorStatus);
  state.counters["block_ns"] = blockNs;
  state.counters["plain_ns"] = plainNs;
  state.counters["ratio"] = blockNs / plainNs;
}

// Runs the block's mdlOutputs as the host does at every step.
void Steps(benchmark::State& state, sfsim::BlockHarness& h) {
  SimStruct* S = h.S();
  for (auto _ : state) {
    S->callbacks.mdlOutputs(S, 0);
    benchmark::ClobberMemory();
  }
  if (S->errorStatus != nullptr) state.SkipWithError(S->errorStatus);
  state.SetItemsProcessed(state.iterations());
}

// Boxer of width W; every fourth element NaN, so the dropping policy publishes the same
// count every step and reuses its storage.
void BM_BoxerStep(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const double policy = static_cast<double>(state.range(1));
  auto h = Open("boxer", {mxCreateDoubleScalar(width), mxCreateDoubleScalar(1),
                          mxCreateDoubleScalar(policy)});
  if (!h->initializeSizes() || !h->initializeSampleTimes() || !h->start()) {
    state.SkipWithError(h->errorStatus().c_str());
    return;
  }
  for (int k = 0; k < width; ++k)
    h->setInput(0, k, k % 4 == 3 ? std::numeric_limits<double>::quiet_NaN() : 0.5 * k);
  Steps(state, *h);
}
BENCHMARK(BM_BoxerStep)->ArgsProduct({{4, 64, 1024}, {0, 1}});

void BM_UnboxerStep(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  auto h = Open("unboxer",
                {mxCreateDoubleScalar(width), mxCreateDoubleScalar(0), mxCreateDoubleScalar(2)});
  if (!h->initializeSizes() || !h->initializeSampleTimes() || !h->start()) {
    state.SkipWithError(h->errorStatus().c_str());
    return;
  }
  ComplexMatrix v(width / 2, 1);  // half the width from the vector, half filled
  h->setInputHandle(0, 0, &v);
  Steps(state, *h);
}
BENCHMARK(BM_UnboxerStep)->Arg(4)->Arg(64)->Arg(1024);

// Slotmerge or slotsplit of N ports carrying `type` (empty: real double).
void SlotStep(benchmark::State& state, const char* sfunction, const char* type) {
  const int n = static_cast<int>(state.range(0));
  auto h = Open(sfunction, {mxCreateDoubleScalar(n)});
  if (!h->initializeSizes()) {
    state.SkipWithError(h->errorStatus().c_str());
    return;
  }
  const DTypeId id = *type != '\0' ? h->typeId(type) : SS_DOUBLE;
  const bool offered =
      std::string(sfunction) == "slotmerge" ? h->offerOutputType(0, id) : h->offerInputType(0, id);
  if (!offered || !h->initializeSampleTimes() || !h->start()) {
    state.SkipWithError(h->errorStatus().c_str());
    return;
  }
  Steps(state, *h);
}
void BM_SlotmergeDoubleStep(benchmark::State& state) {
  SlotStep(state, "slotmerge", "");
}
void BM_SlotmergeHandleStep(benchmark::State& state) {
  SlotStep(state, "slotmerge", "ResParam");
}
void BM_SlotsplitDoubleStep(benchmark::State& state) {
  SlotStep(state, "slotsplit", "");
}
void BM_SlotsplitHandleStep(benchmark::State& state) {
  SlotStep(state, "slotsplit", "Matrix");
}
BENCHMARK(BM_SlotmergeDoubleStep)->Arg(2)->Arg(16);
BENCHMARK(BM_SlotmergeHandleStep)->Arg(2)->Arg(16);
BENCHMARK(BM_SlotsplitDoubleStep)->Arg(2)->Arg(16);
BENCHMARK(BM_SlotsplitHandleStep)->Arg(2)->Arg(16);

void BM_DecomposerStep(benchmark::State& state) {
  const double kind = static_cast<double>(state.range(0));
  auto h = Open("decomposer", {mxCreateDoubleScalar(kind)});
  if (!h->initializeSizes() || !h->initializeSampleTimes() || !h->start()) {
    state.SkipWithError(h->errorStatus().c_str());
    return;
  }
  CompositeValue value(kind == 1 ? TypeCode::FilterParam : TypeCode::ResParam);
  h->setInputHandle(0, 0, &value);
  Steps(state, *h);
}
BENCHMARK(BM_DecomposerStep)->Arg(1)->Arg(2);

// Sinesum of n phasors at the host's time, against the phasor sum alone.
void BM_SinesumPerSample(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  RealMatrix f(1, n);
  ComplexMatrix a(1, n);
  for (int k = 0; k < n; ++k) {
    f.data[k] = 0.01 * (k + 1);
    a.data[k] = {1.0 / (k + 1), -0.5 / (k + 1)};
  }
  auto h = Open("Sinesum", {mxCreateDoubleScalar(1), mxCreateDoubleScalar(1)});
  if (!h->initializeSizes() || !h->initializeSampleTimes() || !h->start()) {
    state.SkipWithError(h->errorStatus().c_str());
    return;
  }
  h->setInputHandle(0, 0, &f);
  h->setInputHandle(1, 0, &a);
  h->setTime(3.0);

  // The count is no constant to the compiler, as it is none to the block.
  std::int32_t count = n;
  benchmark::DoNotOptimize(count);
  double t = 3.0;
  CompareWithPlain(state, *h, [&] {
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(routing::PhasorSum(f.data, a.data, count, t, true));
  });
  benchmark::DoNotOptimize(h->outputComplex(0, 0));
}
BENCHMARK(BM_SinesumPerSample)->Arg(2)->Arg(16)->Iterations(3)->Unit(benchmark::kMillisecond);

// The kernel alone: count and copy of W elements with a quarter of them NaN.
void BM_BoxingKernel(benchmark::State& state) {
  const auto width = static_cast<std::size_t>(state.range(0));
  std::vector<double> x(width);
  std::vector<const void*> ptrs(width);
  for (std::size_t k = 0; k < width; ++k) {
    x[k] = k % 4 == 3 ? std::numeric_limits<double>::quiet_NaN() : 0.5 * static_cast<double>(k);
    ptrs[k] = &x[k];
  }
  std::vector<double> out(width);
  for (auto _ : state) {
    const std::size_t n = routing::CountPublished<double>(ptrs.data(), width, false);
    routing::CopyPublished<double>(ptrs.data(), width, false, out.data());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(width));
}
BENCHMARK(BM_BoxingKernel)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
