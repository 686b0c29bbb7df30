// Shared by the harness tests of the routing blocks: dialog values, opening a plug-in
// with the array runtime's hook, and reading typed values.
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

namespace routing_test {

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

inline mxArray* Int8Num(std::int8_t v) {
  mxArray* a = mxCreateNumericMatrix(1, 1, mxINT8_CLASS, mxREAL);
  *static_cast<std::int8_t*>(mxGetData(a)) = v;
  return a;
}

inline mxArray* Text(const char* s) {
  return mxCreateString(s);
}

// How a test gives one dialog value: a factory, so tables of cases stay plain data.
using ParamMaker = mxArray* (*)();

// The plug-in from the build's plug-in directory, with the array runtime's hook after
// every callback as in a simulation.
inline std::unique_ptr<sfsim::BlockHarness> Open(const std::string& sfunction,
                                                 std::vector<mxArray*> params) {
  sfsim::HostHooks hooks;
  hooks.afterCallback = &sfsim::mx::AfterCallback;
  return std::make_unique<sfsim::BlockHarness>(sfunction, std::move(params),
                                               std::vector<std::string>{SFSIM_PLUGIN_DIR}, hooks);
}

// Sample times and start, after the ports are settled.
inline ::testing::AssertionResult Start(sfsim::BlockHarness& h) {
  if (!h.initializeSampleTimes())
    return ::testing::AssertionFailure() << "sample times: " << h.errorStatus();
  if (!h.start()) return ::testing::AssertionFailure() << "start: " << h.errorStatus();
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Sized(sfsim::BlockHarness& h) {
  if (!h.initializeSizes()) return ::testing::AssertionFailure() << "sizes: " << h.errorStatus();
  return ::testing::AssertionSuccess();
}

// The message of a callback that must fail.
inline std::string SizesError(sfsim::BlockHarness& h) {
  return h.initializeSizes() ? std::string("(no error)") : h.errorStatus();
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

// Doubles equal as values, NaN equal to NaN.
inline bool Same(double a, double b) {
  return (a != a && b != b) || a == b;
}
inline bool Same(cd a, cd b) {
  return Same(a.real(), b.real()) && Same(a.imag(), b.imag());
}

template <class T>
::testing::AssertionResult SameElements(const std::vector<T>& got, const std::vector<T>& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " elements, want " << want.size();
  for (std::size_t k = 0; k < got.size(); ++k) {
    if (!Same(got[k], want[k]))
      return ::testing::AssertionFailure()
             << "element " << k << " is " << got[k] << ", want " << want[k];
  }
  return ::testing::AssertionSuccess();
}

}  // namespace routing_test
