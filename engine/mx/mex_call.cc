// mexCallMATLAB: the MATLAB functions the runtime serves (only "roots").
#include <complex>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/mx/internal.h"
#include "engine/mx/roots.h"

namespace sfsim::mx::detail {
namespace {

struct CallError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// roots(c): a column of the roots, real when every root is real, of the input's
// floating-point class; zeros(0, 1) when there are none.
mxArray* Roots(int nrhs, mxArray* prhs[]) {
  if (nrhs != 1 || prhs == nullptr || prhs[0] == nullptr)
    throw CallError("roots: expected one input argument.");
  const mxArray* in = prhs[0];
  const mxClassID cls = mxGetClassID(in);
  if (cls != mxDOUBLE_CLASS && cls != mxSINGLE_CLASS) {
    throw CallError(std::string("roots: input must be of class double or single, not ") +
                    mxGetClassName(in) + ".");
  }
  if (mxGetM(in) > 1 && mxGetN(in) > 1) throw CallError("roots: input must be a vector.");
  const std::size_t n = mxGetNumberOfElements(in);
  std::vector<double> re(n);
  std::vector<double> im;
  if (cls == mxDOUBLE_CLASS) {
    if (n > 0) std::memcpy(re.data(), mxGetPr(in), n * sizeof(double));
    if (mxIsComplex(in)) im.assign(mxGetPi(in), mxGetPi(in) + n);
  } else {
    const auto* r = static_cast<const float*>(mxGetData(in));
    re.assign(r, r + n);
    if (mxIsComplex(in)) {
      const auto* i = static_cast<const float*>(mxGetImagData(in));
      im.assign(i, i + n);
    }
  }
  std::vector<std::complex<double>> roots;
  try {
    roots = PolynomialRoots(re.data(), im.empty() ? nullptr : im.data(), n);
  } catch (const std::exception& e) {
    throw CallError(e.what());
  }
  bool complex = false;
  for (const auto& z : roots) complex = complex || z.imag() != 0.0;
  mxArray* out = mxCreateNumericMatrix(roots.size(), 1, cls, complex ? mxCOMPLEX : mxREAL);
  for (std::size_t k = 0; k < roots.size(); ++k) {
    if (cls == mxDOUBLE_CLASS) {
      mxGetPr(out)[k] = roots[k].real();
      if (complex) mxGetPi(out)[k] = roots[k].imag();
    } else {
      static_cast<float*>(mxGetData(out))[k] = static_cast<float>(roots[k].real());
      if (complex) static_cast<float*>(mxGetImagData(out))[k] = static_cast<float>(roots[k].imag());
    }
  }
  return out;
}

}  // namespace
}  // namespace sfsim::mx::detail

using namespace sfsim::mx::detail;

extern "C" {

// A failure returns 1, leaves empty double arrays in the outputs and records the
// message, which stops the run once the callback returns.
SFMX_API int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                           const char* functionName) {
  const std::string name = functionName ? functionName : "";
  try {
    if (name != "roots") throw CallError("Undefined function '" + name + "'");
    if (nlhs > 1) throw CallError("roots: too many output arguments.");
    mxArray* result = Roots(nrhs, prhs);
    if (nlhs >= 1 && plhs != nullptr) {
      plhs[0] = result;
    } else {
      mxDestroyArray(result);
    }
    return 0;
  } catch (const CallError& e) {
    RecordError(e.what());
    for (int k = 0; plhs != nullptr && k < nlhs; ++k) plhs[k] = mxCreateDoubleMatrix(0, 0, mxREAL);
    return 1;
  }
}

}  // extern "C"
