// Product: multiplies (or divides by) its inputs elementwise, one input per character
// of `ops`; a scalar input is expanded. As in MATLAB: the product starts from the first
// input itself (one input with "*" passes it through, with "/" gives 1 ./ u), a real
// factor scales both parts of a complex one, and division by zero gives Inf or NaN.
#include "engine/builtins/elementwise.h"
#include "engine/builtins/keys.h"

namespace sfsim::builtins {
namespace {

constexpr detail::ElementwiseKind kProduct{"Product", -1, 1,   detail::Complexity::kFollow,
                                           -1,        -1, true};

void Outputs(SimStruct* S, int_T) {
  const mxChar* ops = mxGetChars(ssGetSFcnParam(S, kProductOps));
  const int n = detail::Width(S);
  const int inputs = ssGetNumInputPorts(S);
  if (!detail::IsComplexOutput(S, 0)) {
    double* y = ssGetOutputPortRealSignal(S, 0);
    for (int k = 0; k < n; ++k) {
      const double first = detail::RealInputAt(S, 0, k);
      double product = ops[0] == '/' ? 1.0 / first : first;
      for (int p = 1; p < inputs; ++p) {
        const double u = detail::RealInputAt(S, p, k);
        product = ops[p] == '/' ? product / u : product * u;
      }
      y[k] = product;
    }
    return;
  }
  for (int k = 0; k < n; ++k) {
    std::complex<double> product = detail::InputAt(S, 0, k);
    bool real = !detail::IsComplexInput(S, 0);
    if (ops[0] == '/') product = detail::MatlabDivide(1.0, true, product, real);
    for (int p = 1; p < inputs; ++p) {
      const std::complex<double> u = detail::InputAt(S, p, k);
      const bool realU = !detail::IsComplexInput(S, p);
      product = ops[p] == '/' ? detail::MatlabDivide(product, real, u, realU)
                              : detail::MatlabTimes(product, real, u, realU);
      real = real && realU;
    }
    detail::SetOutput(S, 0, k, product);
  }
}

}  // namespace

std::optional<ParamProblem> CheckProduct(const mxArray* const* params) {
  return detail::RequireOperatorText(params, kProductOps, "*/",
                                     "must be a text of * and /, one per input, e.g. \"**\"");
}

void BindProduct(SimStruct* S) {
  detail::BindElementwise<kProduct>(S);
  S->callbacks.mdlOutputs = Outputs;
}

}  // namespace sfsim::builtins
