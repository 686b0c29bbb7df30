// Writing a large varsink log (log format 1: a struct with "Time", R x 1, and "Value", an
// R x 1 cell of 1 x 1 doubles) as a MAT-file and as JSON, the same workspace both ways,
// to a file in the temporary directory. mat_over_json on the MAT run is the ratio of the
// two at the same record count (from the JSON run of the same size, run first).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/mx/runtime.h"
#include "engine/results/results.h"

namespace {

using sfsim::results::Format;

// A varsink log of `records` records, made outside a run so it belongs to the caller.
mxArray* VarsinkLog(std::size_t records) {
  const char* fields[] = {"Time", "Value"};
  mxArray* log = mxCreateStructMatrix(1, 1, 2, fields);
  mxArray* time = mxCreateDoubleMatrix(records, 1, mxREAL);
  mxArray* values = mxCreateCellMatrix(records, 1);
  double* t = mxGetPr(time);
  for (std::size_t k = 0; k < records; ++k) {
    t[k] = static_cast<double>(k) * 1e-3;
    mxSetCell(values, k, mxCreateDoubleScalar(std::sin(static_cast<double>(k))));
  }
  mxSetFieldByNumber(log, 0, 0, time);
  mxSetFieldByNumber(log, 0, 1, values);
  return log;
}

std::map<std::int64_t, double>& JsonSeconds() {
  static std::map<std::int64_t, double> seconds;
  return seconds;
}

void WriteLog(benchmark::State& state, Format format) {
  const auto records = static_cast<std::size_t>(state.range(0));
  mxArray* log = VarsinkLog(records);
  const std::vector<sfsim::results::Variable> vars = {{"y", log}};
  const std::string path =
      (std::filesystem::temp_directory_path() /
       (std::string("bench_writers.") + (format == Format::kMat ? "mat" : "json")))
          .string();
  double cpu = 0.0;
  for (auto _ : state) {
    const double from = bench::CpuSeconds();
    sfsim::results::WriteFile(path, format, vars);
    cpu += bench::CpuSeconds() - from;
  }
  std::remove(path.c_str());
  mxDestroyArray(log);
  const double perWrite = cpu / static_cast<double>(state.iterations());
  state.counters["per_record"] = benchmark::Counter(perWrite / static_cast<double>(records));
  if (format == Format::kJson) {
    JsonSeconds()[state.range(0)] = perWrite;
  } else if (JsonSeconds().count(state.range(0)) != 0) {
    state.counters["mat_over_json"] = perWrite / JsonSeconds()[state.range(0)];
  }
}

void BM_WriteVarsinkLogJson(benchmark::State& state) {
  WriteLog(state, Format::kJson);
}
void BM_WriteVarsinkLogMat(benchmark::State& state) {
  WriteLog(state, Format::kMat);
}

BENCHMARK(BM_WriteVarsinkLogJson)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteVarsinkLogMat)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
