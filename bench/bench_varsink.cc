// varsink logging cost per record: log format 1, scalar double input, one record per
// sample hit, driven through the harness with the array runtime's per-callback hook as
// sfsim runs it. Every record republishes the whole array, so the time per record must not
// grow with the number of records.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/mx/runtime.h"
#include "engine/sim/harness.h"

namespace {

bool AfterCallback(void*, std::string* error) {
  if (const char* message = sfsim::mx::EndCallback()) {
    *error = message;
    return true;
  }
  return false;
}

std::unique_ptr<sfsim::BlockHarness> StartLogger(double records) {
  std::vector<mxArray*> params = {mxCreateString("y"),     mxCreateDoubleScalar(1),
                                  mxCreateDoubleScalar(0), mxCreateDoubleScalar(records - 1),
                                  mxCreateDoubleScalar(1), mxCreateDoubleScalar(1)};
  for (mxArray* p : params) mexMakeArrayPersistent(p);
  auto h = std::make_unique<sfsim::BlockHarness>("varsink", std::move(params),
                                                 std::vector<std::string>{SFSIM_PLUGIN_DIR},
                                                 sfsim::HostHooks{nullptr, AfterCallback});
  h->setTimeSpan(0, records - 1);
  if (!h->initializeSizes() || !h->offerInputType(0, SS_DOUBLE) || !h->initializeSampleTimes() ||
      !h->start()) {
    return nullptr;
  }
  return h;
}

void BM_VarsinkRecord(benchmark::State& state) {
  const auto records = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    sfsim::mx::BeginRun();
    auto h = StartLogger(static_cast<double>(records));
    if (!h) {
      state.SkipWithError("varsink did not start");
      break;
    }
    state.ResumeTiming();
    for (std::int64_t k = 0; k < records; ++k) {
      const double t = static_cast<double>(k);
      h->setTime(t);
      h->setInput(0, 0, t);
      h->outputs();
      h->update();
    }
    state.PauseTiming();
    h.reset();
    sfsim::mx::EndRun();
    sfsim::mx::ClearWorkspace();
    state.ResumeTiming();
  }
  // Seconds of CPU time per record, shown with an SI prefix (n = nanoseconds).
  state.counters["per_record"] = benchmark::Counter(
      static_cast<double>(records),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_VarsinkRecord)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
