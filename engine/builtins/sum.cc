// Sum: adds or subtracts its inputs elementwise, one input per character of `signs`;
// a scalar input is expanded.
#include "engine/builtins/elementwise.h"
#include "engine/builtins/keys.h"

namespace sfsim::builtins {
namespace {

constexpr detail::ElementwiseKind kSum{"Sum", -1, 1, detail::Complexity::kFollow, -1, -1, true};

void Outputs(SimStruct* S, int_T) {
  const mxChar* signs = mxGetChars(ssGetSFcnParam(S, kSumSigns));
  const int n = detail::Width(S);
  const int inputs = ssGetNumInputPorts(S);
  for (int k = 0; k < n; ++k) {
    std::complex<double> sum = 0.0;
    for (int p = 0; p < inputs; ++p) {
      const std::complex<double> u = detail::InputAt(S, p, k);
      sum = signs[p] == '-' ? sum - u : sum + u;
    }
    detail::SetOutput(S, 0, k, sum);
  }
}

}  // namespace

std::optional<ParamProblem> CheckSum(const mxArray* const* params) {
  return detail::RequireOperatorText(params, kSumSigns, "+-",
                                     "must be a text of + and - signs, one per input, e.g. \"+-\"");
}

void BindSum(SimStruct* S) {
  detail::BindElementwise<kSum>(S);
  S->callbacks.mdlOutputs = Outputs;
}

}  // namespace sfsim::builtins
