// The block tests' common ground: dialog values made as a model's are, a plug-in opened
// from the build's plug-in directory, its callbacks run in the order a simulation runs
// them, and the typed values on its ports filled and read as plain vectors.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/mx/runtime.h"
#include "engine/sim/harness.h"
#include "host/mx.h"
#include "typedsignal/typedsignal.h"

namespace block_test {

using cd = std::complex<double>;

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

inline mxArray* Int8Num(std::int8_t v) {
  mxArray* a = mxCreateNumericMatrix(1, 1, mxINT8_CLASS, mxREAL);
  *static_cast<std::int8_t*>(mxGetData(a)) = v;
  return a;
}

inline mxArray* Text(const char* s) {
  return mxCreateString(s);
}

// The plug-in from the build's plug-in directory (SFSIM_PLUGIN_DIR, defined by the test
// target), with the array runtime's hook after every callback as in a simulation.
inline std::unique_ptr<sfsim::BlockHarness> Open(const std::string& sfunction,
                                                 std::vector<mxArray*> params) {
  sfsim::HostHooks hooks;
  hooks.afterCallback = &sfsim::mx::AfterCallback;
  return std::make_unique<sfsim::BlockHarness>(sfunction, std::move(params),
                                               std::vector<std::string>{SFSIM_PLUGIN_DIR}, hooks);
}

inline ::testing::AssertionResult Sized(sfsim::BlockHarness& h) {
  if (!h.initializeSizes()) return ::testing::AssertionFailure() << "sizes: " << h.errorStatus();
  return ::testing::AssertionSuccess();
}

// Sample times and start, after the ports are settled.
inline ::testing::AssertionResult Start(sfsim::BlockHarness& h) {
  if (!h.initializeSampleTimes())
    return ::testing::AssertionFailure() << "sample times: " << h.errorStatus();
  if (!h.start()) return ::testing::AssertionFailure() << "start: " << h.errorStatus();
  return ::testing::AssertionSuccess();
}

// Sizes, sample times and start, for a block whose ports settle by themselves; the
// message of the first failure.
inline ::testing::AssertionResult Ready(sfsim::BlockHarness& h) {
  if (auto sized = Sized(h); !sized) return sized;
  return Start(h);
}

// One simulation step: outputs, then update.
inline ::testing::AssertionResult Step(sfsim::BlockHarness& h) {
  if (!h.outputs()) return ::testing::AssertionFailure() << "outputs: " << h.errorStatus();
  if (!h.update()) return ::testing::AssertionFailure() << "update: " << h.errorStatus();
  return ::testing::AssertionSuccess();
}

// The message of a sizes callback that must fail.
inline std::string SizesError(sfsim::BlockHarness& h) {
  return h.initializeSizes() ? std::string("(no error)") : h.errorStatus();
}

inline void Fill(RealMatrix& m, std::int32_t rows, std::int32_t cols,
                 const std::vector<double>& values) {
  m.resize(rows, cols);
  for (std::size_t k = 0; k < values.size(); ++k) m.data[k] = values[k];
}

inline void Fill(ComplexMatrix& m, std::int32_t rows, std::int32_t cols,
                 const std::vector<cd>& values) {
  m.resize(rows, cols);
  for (std::size_t k = 0; k < values.size(); ++k) m.data[k] = {values[k].real(), values[k].imag()};
}

inline std::vector<double> Elements(const RealMatrix* m) {
  if (m == nullptr || m->data == nullptr) return {};
  return std::vector<double>(m->data, m->data + m->numel);
}

inline std::vector<cd> Elements(const ComplexMatrix* m) {
  std::vector<cd> out;
  if (m == nullptr || m->data == nullptr) return out;
  for (std::int32_t k = 0; k < m->numel; ++k) out.emplace_back(m->data[k].re, m->data[k].im);
  return out;
}

}  // namespace block_test
