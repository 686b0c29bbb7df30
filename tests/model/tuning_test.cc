// Dialog values tuned while a simulation runs: the runtime hands them to the block at the
// top of the next step, through mdlCheckParameters and mdlProcessParameters.
#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "engine/builtins/keys.h"
#include "tests/model/model_run.h"

namespace sfsim::testing {
namespace {

// A step source logged at t = 0 .. 9 (ten steps, so the progress callback comes before
// every step), and a Sinesum whose dialog the block checks.
const std::string kModel =
    ModelText(R"({"stop": 9, "step": 1})",
              R"({"name": "s", "block": "Step", "time": 0, "before": 0, "after": 5},
       {"name": "log", "block": "ToWorkspace", "variable": "y"},
       {"name": "g", "sfunction": "Sinesum", "parameters": [1, 1]})",
              R"({"from": "s", "to": "log"})");

// Runs kModel, calling `atStep(sim, k)` before step k; the logged outputs.
std::vector<double> RunTuned(const std::function<void(Simulation&, int)>& atStep) {
  SimOptions options;
  options.pluginDirs = {SFSIM_PLUGIN_DIR};
  options.hooks.afterCallback = mx::AfterCallback;
  options.hooks.pending = mx::CallbackPending();
  Simulation sim(loadModelText(kModel, "m.json"), options);
  mx::BeginRun();
  struct EndRun {
    ~EndRun() {
      mx::EndRun();
      mx::ClearWorkspace();
    }
  } end;
  sim.run([&](double f) {
    if (f < 1.0) atStep(sim, static_cast<int>(f * 10 + 0.5));
  });
  std::vector<double> y;
  for (const auto& v : mx::Variables()) {
    for (const auto& row : ReadLogged(v.value).values) y.push_back(row.at(0).real());
  }
  return y;
}

// The tuned values are made outside the run, as dialog values are: the model owns them
// after the run.
TEST(RunTuning, ATunedValueReachesTheBlockAtTheNextStep) {
  mxArray* seven = mxCreateDoubleScalar(7);
  mxArray* minusOne = mxCreateDoubleScalar(-1);
  mxArray* later = mxCreateDoubleScalar(8.5);
  const auto y = RunTuned([&](Simulation& sim, int k) {
    if (k == 4) sim.tuneParameter("s", builtins::kStepAfter, seven);
    if (k == 7) {
      // Two values before one step: both reach the block, in order.
      sim.tuneParameter("s", builtins::kStepAfter, minusOne);
      sim.tuneParameter("s", builtins::kStepTime, later);
    }
  });
  EXPECT_EQ(y, (std::vector<double>{5, 5, 5, 5, 7, 7, 7, 0, 0, -1}));
}

// Sinesum refuses a sample time that is no scalar: the run stops at that step with the
// block's message, and the steps before it stand.
TEST(RunTuning, ARefusedValueStopsTheRunWithTheBlocksMessage) {
  mxArray* period = mxCreateDoubleMatrix(1, 2, mxREAL);
  try {
    RunTuned([&](Simulation& sim, int k) {
      if (k == 3) sim.tuneParameter("g", 1, period);
    });
    FAIL() << "the run went on";
  } catch (const BlockError& e) {
    EXPECT_EQ(e.block(), "g");
    EXPECT_EQ(e.message(), "Invalid sample time parameter!");
    EXPECT_NE(std::string(e.what()).find("at t = 3"), std::string::npos) << e.what();
  }
}

// A built-in's tuned value goes through the check its dialog had: a Step time that is no
// number is refused with the key's name, before the block could read it.
TEST(RunTuning, ABuiltInRefusesATunedValueItsDialogWouldRefuse) {
  mxArray* text = mxCreateString("soon");
  try {
    RunTuned([&](Simulation& sim, int k) {
      if (k == 2) sim.tuneParameter("s", builtins::kStepTime, text);
    });
    FAIL() << "the run went on";
  } catch (const BlockError& e) {
    EXPECT_EQ(e.block(), "s");
    EXPECT_NE(e.message().find("parameter 'time'"), std::string::npos) << e.what();
  }
}

TEST(RunTuning, OnlyAGivenParameterOfAKnownBlockCanBeTuned) {
  Simulation sim(loadModelText(kModel, "m.json"), SimOptions{});
  EXPECT_THROW(sim.tuneParameter("nobody", 0, mxCreateDoubleScalar(1)), ModelError);
  EXPECT_THROW(sim.tuneParameter("g", 2, mxCreateDoubleScalar(1)), ModelError);
  EXPECT_THROW(sim.tuneParameter("g", -1, mxCreateDoubleScalar(1)), ModelError);
}

}  // namespace
}  // namespace sfsim::testing
