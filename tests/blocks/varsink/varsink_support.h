// Shared helpers of the varsink tests: dialog values, reading MATLAB arrays back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/mx.h"

namespace varsink_test {

// A dialog value: a double array (complex when `im` is given) or, with `text`, a char row.
struct Value {
  std::vector<double> re;
  std::vector<double> im;
  const char* text = nullptr;
};

inline Value Num(double v) {
  return {{v}, {}, nullptr};
}
inline Value Text(const char* s) {
  return {{}, {}, s};
}
inline Value Row(std::vector<double> re) {
  return {std::move(re), {}, nullptr};
}
inline Value Cpx(double re, double im) {
  return {{re}, {im}, nullptr};
}

// The block's six dialog parameters, in dialog order.
struct Dialog {
  Value name = Text("y");
  Value format = Num(1);
  Value windowStart = Num(0);
  Value windowEnd = Num(10);
  Value decimation = Num(1);
  Value sampleTime = Num(1);

  Value* at(int i) {
    Value* all[] = {&name, &format, &windowStart, &windowEnd, &decimation, &sampleTime};
    return all[i];
  }
};

inline mxArray* MakeArray(const Value& v) {
  if (v.text != nullptr) return mxCreateString(v.text);
  const bool complex = !v.im.empty();
  mxArray* a = mxCreateDoubleMatrix(1, v.re.size(), complex ? mxCOMPLEX : mxREAL);
  for (std::size_t k = 0; k < v.re.size(); ++k) {
    mxGetPr(a)[k] = v.re[k];
    if (complex) mxGetPi(a)[k] = v.im[k];
  }
  return a;
}

// Expected content of a double array, column-major.
struct Expect {
  std::size_t rows;
  std::size_t cols;
  std::vector<double> re;
  std::vector<double> im;  // empty: the array must be real
};

inline ::testing::AssertionResult DoubleArrayIs(const mxArray* a, const Expect& e) {
  if (a == nullptr) return ::testing::AssertionFailure() << "no array";
  if (!mxIsDouble(a)) return ::testing::AssertionFailure() << "class " << mxGetClassName(a);
  if (mxGetM(a) != e.rows || mxGetN(a) != e.cols) {
    return ::testing::AssertionFailure()
           << "size " << mxGetM(a) << "x" << mxGetN(a) << ", expected " << e.rows << "x" << e.cols;
  }
  if (mxIsComplex(a) != !e.im.empty()) {
    return ::testing::AssertionFailure() << (mxIsComplex(a) ? "complex" : "real") << " array";
  }
  for (std::size_t k = 0; k < e.re.size(); ++k) {
    if (mxGetPr(a)[k] != e.re[k]) {
      return ::testing::AssertionFailure()
             << "re[" << k << "] = " << mxGetPr(a)[k] << ", expected " << e.re[k];
    }
    if (!e.im.empty() && mxGetPi(a)[k] != e.im[k]) {
      return ::testing::AssertionFailure()
             << "im[" << k << "] = " << mxGetPi(a)[k] << ", expected " << e.im[k];
    }
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult ScalarIs(const mxArray* a, double v) {
  return DoubleArrayIs(a, {1, 1, {v}, {}});
}

// The field names of a struct array, in order.
inline std::vector<std::string> FieldNames(const mxArray* a) {
  std::vector<std::string> names;
  for (int f = 0; f < mxGetNumberOfFields(a); ++f) names.push_back(mxGetFieldNameByNumber(a, f));
  return names;
}

}  // namespace varsink_test
