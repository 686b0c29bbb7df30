// The array runtime's per-step costs: EndCallback when a callback left nothing behind,
// and republishing a growing, preallocated log after every record (the time per put
// must not grow with the log).
#include <benchmark/benchmark.h>

#include "engine/mx/runtime.h"
#include "host/mx.h"

namespace {

void BM_EndCallbackNothingToDo(benchmark::State& state) {
  sfsim::mx::BeginRun();
  for (auto _ : state) benchmark::DoNotOptimize(sfsim::mx::EndCallback());
  sfsim::mx::EndRun();
}
BENCHMARK(BM_EndCallbackNothingToDo);

// One logging run of R records into an R x 1 double array, republished after each one.
void BM_PutGrowingDoubleLog(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    sfsim::mx::BeginRun();
    mxArray* log = mxCreateDoubleMatrix(records, 1, mxREAL);
    mexMakeArrayPersistent(log);
    for (std::size_t k = 0; k < records; ++k) {
      mxGetPr(log)[k] = static_cast<double>(k);
      mexPutVariable("caller", "y", log);
      sfsim::mx::EndCallback();
    }
    mxDestroyArray(log);
    sfsim::mx::EndRun();
    sfsim::mx::ClearWorkspace();
  }
  state.counters["per_put"] = benchmark::Counter(
      static_cast<double>(records),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PutGrowingDoubleLog)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// The same with a struct of a time column and a cell of one new array per record, as a
// logger block keeps its records.
void BM_PutGrowingStructLog(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  const char* fields[] = {"Time", "Value"};
  for (auto _ : state) {
    sfsim::mx::BeginRun();
    mxArray* log = mxCreateStructMatrix(1, 1, 2, fields);
    mexMakeArrayPersistent(log);
    mxSetFieldByNumber(log, 0, 0, mxCreateDoubleMatrix(records, 1, mxREAL));
    mxSetFieldByNumber(log, 0, 1, mxCreateCellMatrix(records, 1));
    sfsim::mx::EndCallback();
    for (std::size_t k = 0; k < records; ++k) {
      mxGetPr(mxGetFieldByNumber(log, 0, 0))[k] = static_cast<double>(k);
      mxSetCell(mxGetFieldByNumber(log, 0, 1), k, mxCreateDoubleScalar(static_cast<double>(k)));
      mexPutVariable("caller", "y", log);
      sfsim::mx::EndCallback();
    }
    mxDestroyArray(log);
    sfsim::mx::EndRun();
    sfsim::mx::ClearWorkspace();
  }
  state.counters["per_put"] = benchmark::Counter(
      static_cast<double>(records),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PutGrowingStructLog)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
