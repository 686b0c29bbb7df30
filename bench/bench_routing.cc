// Routing blocks and Sinesum: one step of each plug-in as the run loop makes it (its
// callbacks through the SimStruct's pointers, the array runtime's hook after each),
// against the plainest loop doing the same work over the same data, as a hand-written
// model would. Target: within 1.5x. Times are CPU time of the thread (the machine is
// shared); the counters give the time per step of each side and their ratio. Also the
// Boxer element kernel alone.
#include <benchmark/benchmark.h>

#include <algorithm>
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
// pointer, then the array runtime's hook through the host's hook pointer (a direct call
// would go through this executable's PLT, which the run loop never does) when the
// runtime's flag says the callback left something behind.
void AfterCallback(const sfsim::HostHooks& hooks, std::string* message) {
  if (hooks.pending == nullptr || *hooks.pending) hooks.afterCallback(hooks.context, message);
}

void HostStep(SimStruct* S, const sfsim::HostHooks& hooks, std::string* message) {
  S->callbacks.mdlOutputs(S, 0);
  AfterCallback(hooks, message);
  if (S->callbacks.mdlUpdate != nullptr) {
    S->callbacks.mdlUpdate(S, 0);
    AfterCallback(hooks, message);
  }
}

constexpr int kRounds = 7;

// Steps per measurement: enough for the widest cases to dwarf the clock's resolution
// without making the narrow ones run for long.
std::int64_t StepsFor(std::int64_t elements) {
  return std::max<std::int64_t>(20'000, 4'000'000 / std::max<std::int64_t>(elements, 1));
}

// block_ns (a host step of the block), plain_ns (`plain`, the same work as a hand-written
// model would do it over the same data) and their ratio, CPU time of the thread over many
// steps.
template <class F>
void CompareWithPlain(benchmark::State& state, sfsim::BlockHarness& h, std::int64_t elements,
                      F&& plain) {
  SimStruct* S = h.S();
  const std::int64_t steps = StepsFor(elements);
  const sfsim::HostHooks hooks = bench::RuntimeHooks();
  std::string message;
  // The fastest of the rounds on each side: other work on the machine only ever adds.
  double blockNs = std::numeric_limits<double>::infinity();
  double plainNs = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    blockNs = std::min(blockNs, NsPerCall(steps, [&] { HostStep(S, hooks, &message); }));
    plainNs = std::min(plainNs, NsPerCall(steps, plain));
  }
  if (S->errorStatus != nullptr) state.SkipWithError(S->errorStatus);
  state.counters["block_ns"] = blockNs;
  state.counters["plain_ns"] = plainNs;
  state.counters["ratio"] = blockNs / plainNs;
}

bool Started(benchmark::State& state, sfsim::BlockHarness& h) {
  if (h.initializeSizes() && h.initializeSampleTimes() && h.start()) return true;
  state.SkipWithError(h.errorStatus().c_str());
  return false;
}

// A flag the compiler cannot see through, as the block cannot see its dialog value.
bool Opaque(bool value) {
  benchmark::DoNotOptimize(value);
  return value;
}

void DoNothing(SimStruct* /*S*/, int_T /*tid*/) {}

// The floor under every block step: a callback that does nothing, called through a
// pointer the compiler cannot see through, and the runtime's hook after it. No step of a
// block costs less, whatever the plain loop costs.
void BM_EmptyStep(benchmark::State& state) {
  void (*callback)(SimStruct*, int_T) = &DoNothing;
  benchmark::DoNotOptimize(callback);
  const sfsim::HostHooks hooks = bench::RuntimeHooks();
  std::string message;
  double ns = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    ns = std::min(ns, NsPerCall(StepsFor(1), [&] {
                    callback(nullptr, 0);
                    AfterCallback(hooks, &message);
                  }));
  }
  state.counters["floor_ns"] = ns;
}
BENCHMARK(BM_EmptyStep)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// Boxer of width W; every fourth element NaN, so the dropping policy publishes the same
// count every step and reuses its storage. Plain: the non-NaN elements of the signal
// copied into a preallocated vector, counted on the way.
void BM_BoxerStep(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const bool keepAll = Opaque(state.range(1) != 0);
  auto h = Open("boxer", {mxCreateDoubleScalar(width), mxCreateDoubleScalar(1),
                          mxCreateDoubleScalar(keepAll ? 1 : 0)});
  if (!Started(state, *h)) return;
  std::vector<double> x(width);
  for (int k = 0; k < width; ++k) {
    x[k] = k % 4 == 3 ? std::numeric_limits<double>::quiet_NaN() : 0.5 * k;
    h->setInput(0, k, x[k]);
  }
  std::vector<double> vector(width);
  // A hand-written model knows its policy: the test is outside the loop.
  CompareWithPlain(state, *h, width, [&] {
    std::size_t n = 0;
    if (keepAll) {
      for (const double e : x) vector[n++] = e;
    } else {
      for (const double e : x) {
        if (!std::isnan(e)) vector[n++] = e;
      }
    }
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_BoxerStep)
    ->ArgsProduct({{4, 64, 1024}, {0, 1}})
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

// Unboxer of width W, complex, NaN fill, from a vector of W / 2 elements. Plain: the
// elements copied, the rest filled.
void BM_UnboxerStep(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  auto h = Open("unboxer",
                {mxCreateDoubleScalar(width), mxCreateDoubleScalar(0), mxCreateDoubleScalar(2)});
  if (!Started(state, *h)) return;
  ComplexMatrix v(width / 2, 1);
  h->setInputHandle(0, 0, &v);
  std::vector<Complex> y(width);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CompareWithPlain(state, *h, width, [&] {
    const Complex* data = v.data;
    benchmark::DoNotOptimize(data);
    const int n = std::min(v.numel, width);
    for (int i = 0; i < n; ++i) y[i] = data[i];
    for (int i = n; i < width; ++i) y[i] = Complex{nan, nan};
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_UnboxerStep)
    ->Arg(4)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

// Slotmerge or slotsplit of N ports carrying `type` (empty: real double), and the N
// elements moved between N separate signals and one buffer by a plain loop.
void SlotStep(benchmark::State& state, const char* sfunction, const char* type) {
  const int n = static_cast<int>(state.range(0));
  auto h = Open(sfunction, {mxCreateDoubleScalar(n)});
  if (!h->initializeSizes()) {
    state.SkipWithError(h->errorStatus().c_str());
    return;
  }
  const DTypeId id = *type != '\0' ? h->typeId(type) : SS_DOUBLE;
  const bool merge = std::string(sfunction) == "slotmerge";
  const bool offered = merge ? h->offerOutputType(0, id) : h->offerInputType(0, id);
  if (!offered || !h->initializeSampleTimes() || !h->start()) {
    state.SkipWithError(h->errorStatus().c_str());
    return;
  }
  // Doubles and handles are both one 8-byte element a step moves.
  std::vector<double> scalars(n, 1.0);
  std::vector<double*> separate(n);
  for (int i = 0; i < n; ++i) separate[i] = &scalars[i];
  std::vector<double> wide(n, 2.0);
  CompareWithPlain(state, *h, n, [&] {
    if (merge) {
      for (int i = 0; i < n; ++i) wide[i] = *separate[i];
    } else {
      for (int i = 0; i < n; ++i) *separate[i] = wide[i];
    }
    benchmark::ClobberMemory();
  });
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
BENCHMARK(BM_SlotmergeDoubleStep)
    ->Arg(2)
    ->Arg(16)
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotmergeHandleStep)
    ->Arg(2)
    ->Arg(16)
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotsplitDoubleStep)
    ->Arg(2)
    ->Arg(16)
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotsplitHandleStep)
    ->Arg(2)
    ->Arg(16)
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

// Decomposer of a FilterParam (kind 1: five fields as doubles, three of them truncated)
// or a ResParam (kind 2: three handles and d). Plain: the same fields read from the
// composite's items and written to five output buffers.
void BM_DecomposerStep(benchmark::State& state) {
  const bool filter = state.range(0) == 1;
  auto h = Open("decomposer", {mxCreateDoubleScalar(filter ? 1 : 2)});
  if (!Started(state, *h)) return;
  CompositeValue value(filter ? TypeCode::FilterParam : TypeCode::ResParam);
  h->setInputHandle(0, 0, &value);
  double scalars[3] = {};
  double pairs[2][2] = {};
  const void* handles[3] = {};
  CompareWithPlain(state, *h, 1, [&] {
    const CompositeValue* v = &value;
    benchmark::DoNotOptimize(v);
    const auto field = [v](int j) { return static_cast<const RealMatrix*>(v->items[j]); };
    if (filter) {
      for (int j = 0; j < 3; ++j) scalars[j] = std::trunc(field(j)->data[0]) + 0.0;
      for (int e = 0; e < 2; ++e) {
        pairs[0][e] = field(FilterParamField::w)->data[e];
        pairs[1][e] = field(FilterParamField::R)->data[e];
      }
    } else {
      for (int j = 0; j < 3; ++j) handles[j] = v->items[j];
      const RealMatrix* d = field(ResParamField::d);
      scalars[0] = d->numel > 0 ? d->data[0] : 0.0;
    }
    // The outputs are locals nothing else reads: without this their stores would go.
    benchmark::DoNotOptimize(scalars);
    benchmark::DoNotOptimize(pairs);
    benchmark::DoNotOptimize(handles);
  });
}
BENCHMARK(BM_DecomposerStep)->Arg(1)->Arg(2)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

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
  if (!Started(state, *h)) return;
  h->setInputHandle(0, 0, &f);
  h->setInputHandle(1, 0, &a);
  h->setTime(3.0);

  // Neither the count nor the time is a constant to the compiler, as neither is to the
  // block.
  const double* freq = f.data;
  const Complex* amp = a.data;
  CompareWithPlain(state, *h, n, [freq, amp, n] {
    std::size_t count = static_cast<std::size_t>(n);
    double t = 3.0;
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(t);
    Complex y = routing::PhasorSum(freq, amp, count, t, true);
    benchmark::DoNotOptimize(y);
  });
  benchmark::DoNotOptimize(h->outputComplex(0, 0));
}
BENCHMARK(BM_SinesumPerSample)->Arg(2)->Arg(16)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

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
