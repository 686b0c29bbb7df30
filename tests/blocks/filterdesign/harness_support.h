// Shared by the harness tests of polecast and specpicker: opening a plug-in with dialog
// parameters and the array runtime's hook, and stepping it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/mx/runtime.h"
#include "engine/sim/harness.h"
#include "host/mx.h"

namespace filterdesign_test {

inline mxArray* Num(double v) {
  return mxCreateDoubleScalar(v);
}

inline mxArray* Row(const std::vector<double>& values) {
  mxArray* a = mxCreateDoubleMatrix(1, values.size(), mxREAL);
  for (std::size_t k = 0; k < values.size(); ++k) mxGetPr(a)[k] = values[k];
  return a;
}

inline mxArray* CpxNum(double re, double im) {
  mxArray* a = mxCreateDoubleMatrix(1, 1, mxCOMPLEX);
  *mxGetPr(a) = re;
  *mxGetPi(a) = im;
  return a;
}

// The plug-in from the build's plug-in directory, with the array runtime's hook after
// every callback as in a simulation.
inline std::unique_ptr<sfsim::BlockHarness> Open(const std::string& sfunction,
                                                 std::vector<mxArray*> params) {
  sfsim::HostHooks hooks;
  hooks.afterCallback = &sfsim::mx::AfterCallback;
  return std::make_unique<sfsim::BlockHarness>(sfunction, std::move(params),
                                               std::vector<std::string>{SFSIM_PLUGIN_DIR}, hooks);
}

inline ::testing::AssertionResult Ready(sfsim::BlockHarness& h) {
  if (!h.initializeSizes()) return ::testing::AssertionFailure() << "sizes: " << h.errorStatus();
  if (!h.initializeSampleTimes())
    return ::testing::AssertionFailure() << "sample times: " << h.errorStatus();
  if (!h.start()) return ::testing::AssertionFailure() << "start: " << h.errorStatus();
  return ::testing::AssertionSuccess();
}

// One simulation step: outputs, then update.
inline ::testing::AssertionResult Step(sfsim::BlockHarness& h) {
  if (!h.outputs()) return ::testing::AssertionFailure() << "outputs: " << h.errorStatus();
  if (!h.update()) return ::testing::AssertionFailure() << "update: " << h.errorStatus();
  return ::testing::AssertionSuccess();
}

}  // namespace filterdesign_test
