// Loading and compiling large models: a chain of N block plug-ins (boxer and unboxer in
// turn behind a Constant), read from the model file's text and compiled by the runtime.
// The time covers parsing, parameter arrays, plug-in binding, mdlInitializeSizes,
// propagation, line checks, sample times and the execution order.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/model/model_file.h"
#include "engine/mx/runtime.h"
#include "engine/sim/simulation.h"

namespace {

std::string ChainModel(int blocks) {
  std::string text = R"({"simulation": {"stop": 10, "step": 1}, "blocks": [)"
                     R"({"name": "c", "block": "Constant", "value": [1, 2, 3]})";
  std::string lines;
  std::string previous = "c";
  for (int i = 1; i < blocks; ++i) {
    // Appended rather than "b" + std::to_string(i), on which GCC 12 reports a false
    // -Wrestrict at -O3.
    const std::string name = std::string("b").append(std::to_string(i));
    const char* sfunction = i % 2 == 1 ? "boxer" : "unboxer";
    text += R"(, {"name": ")" + name + R"(", "sfunction": ")" + sfunction +
            R"(", "parameters": [3, 1, 1]})";
    lines += std::string(lines.empty() ? "" : ", ") + R"({"from": ")" + previous + R"(", "to": ")" +
             name + R"("})";
    previous = name;
  }
  return text + R"(], "lines": [)" + lines + "]}";
}

void BM_LoadAndCompile(benchmark::State& state) {
  const std::string text = ChainModel(static_cast<int>(state.range(0)));
  sfsim::SimOptions options;
  options.pluginDirs = {SFSIM_PLUGIN_DIR};
  options.hooks.afterCallback = &sfsim::mx::AfterCallback;
  for (auto _ : state) {
    sfsim::mx::BeginRun();
    {
      sfsim::Simulation sim(sfsim::loadModelText(text, "chain.json"), options);
      sim.compile();
      benchmark::DoNotOptimize(sim.numSteps());
    }
    sfsim::mx::EndRun();
  }
  state.SetLabel(std::to_string(state.range(0)) + " blocks");
}
BENCHMARK(BM_LoadAndCompile)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
