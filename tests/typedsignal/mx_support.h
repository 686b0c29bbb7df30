// Owned MATLAB arrays for tests that run outside a simulation, where the creator of an
// array owns it until it destroys it.
#pragma once

#include <memory>
#include <vector>

#include "host/mx.h"

struct MxDeleter {
  void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using MxPtr = std::unique_ptr<mxArray, MxDeleter>;

// A rows x cols double array with `re` (and `im` when given) in column order.
inline MxPtr MakeArray(size_t rows, size_t cols, const std::vector<double>& re,
                       const std::vector<double>& im = {}) {
  MxPtr a(mxCreateDoubleMatrix(rows, cols, im.empty() ? mxREAL : mxCOMPLEX));
  for (size_t e = 0; e < re.size(); ++e) mxGetPr(a.get())[e] = re[e];
  for (size_t e = 0; e < im.size(); ++e) mxGetPi(a.get())[e] = im[e];
  return a;
}

inline std::vector<double> RealParts(const mxArray* a) {
  const double* p = mxGetPr(a);
  return std::vector<double>(p, p + mxGetNumberOfElements(a));
}

inline std::vector<double> ImagParts(const mxArray* a) {
  const double* p = mxGetPi(a);
  return p == nullptr ? std::vector<double>{}
                      : std::vector<double>(p, p + mxGetNumberOfElements(a));
}
