// Gain: y = gain .* u, elementwise; a scalar gain or input is expanded. As in MATLAB, a
// real factor scales both parts of a complex one (2 * (Inf+1i) is Inf+2i, not the
// Inf+NaNi of a complex product with 2+0i).
#include "engine/builtins/elementwise.h"
#include "engine/builtins/keys.h"

namespace sfsim::builtins {
namespace {

constexpr detail::ElementwiseKind kGain{"Gain",    1,  1,   detail::Complexity::kFollow,
                                        kGainGain, -1, true};

void Outputs(SimStruct* S, int_T) {
  const mxArray* gain = ssGetSFcnParam(S, kGainGain);
  const int n = detail::Width(S);
  if (!detail::IsComplexOutput(S, 0)) {
    const double* g = mxGetPr(gain);
    const bool scalar = mxGetNumberOfElements(gain) == 1;
    double* y = ssGetOutputPortRealSignal(S, 0);
    for (int k = 0; k < n; ++k) y[k] = g[scalar ? 0 : k] * detail::RealInputAt(S, 0, k);
    return;
  }
  const bool realGain = !mxIsComplex(gain), realInput = !detail::IsComplexInput(S, 0);
  for (int k = 0; k < n; ++k) {
    const std::complex<double> g = detail::OperandAt(gain, k);
    const std::complex<double> u = detail::InputAt(S, 0, k);
    detail::SetOutput(S, 0, k, detail::MatlabTimes(g, realGain, u, realInput));
  }
}

}  // namespace

std::optional<ParamProblem> CheckGain(const mxArray* const* params) {
  return detail::RequireOperand(params, kGainGain);
}

void BindGain(SimStruct* S) {
  detail::BindElementwise<kGain>(S);
  S->callbacks.mdlOutputs = Outputs;
}

}  // namespace sfsim::builtins
