// Shared by the harness tests of Ringcell, Ringset, tessera and Sinesum: opening a plug-in
// with dialog parameters, making the typed values the tests offer on inputs, and reading
// the values the blocks hand out.
#pragma once

#include <complex>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/mx/runtime.h"
#include "engine/sim/harness.h"
#include "host/mx.h"
#include "typedsignal/typedsignal.h"

namespace resonators_test {

using cd = std::complex<double>;

inline mxArray* Num(double v) {
  return mxCreateDoubleScalar(v);
}

inline mxArray* Row(std::initializer_list<double> values) {
  mxArray* a = mxCreateDoubleMatrix(1, values.size(), mxREAL);
  double* pr = mxGetPr(a);
  for (double v : values) *pr++ = v;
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

// Sizes, sample times and start; false (with the message) at the first failure.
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

// A ResParam with rows z, w, r (as given) and d.
inline void SetResParam(CompositeValue& p, const std::vector<cd>& z, const std::vector<cd>& w,
                        const std::vector<double>& r, double d) {
  Fill(*p.complexItem(ResParamField::z), 1, static_cast<std::int32_t>(z.size()), z);
  Fill(*p.complexItem(ResParamField::w), 1, static_cast<std::int32_t>(w.size()), w);
  Fill(*p.realItem(ResParamField::r), 1, static_cast<std::int32_t>(r.size()), r);
  Fill(*p.realItem(ResParamField::d), 1, 1, {d});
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

}  // namespace resonators_test
