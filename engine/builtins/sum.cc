// Sum: adds or subtracts its inputs elementwise, one input per character of `signs`; a
// scalar input is expanded. As in MATLAB, the sum starts from the first input itself
// (so "+" of -1-0i is -1-0i and "-" of 0 is -0), and a real input adds to the real
// part only, leaving the sign of a zero imaginary part alone.
#include "engine/builtins/elementwise.h"
#include "engine/builtins/keys.h"

namespace sfsim::builtins {
namespace {

constexpr detail::ElementwiseKind kSum{"Sum", -1, 1, detail::Complexity::kFollow, -1, -1, true};

// One part of the sum: the first term given, later terms added or subtracted.
inline void Add(double& part, bool& started, bool minus, double term) {
  if (!started) {
    part = minus ? -term : term;
    started = true;
  } else {
    part = minus ? part - term : part + term;
  }
}

void Outputs(SimStruct* S, int_T) {
  const mxChar* signs = mxGetChars(ssGetSFcnParam(S, kSumSigns));
  const int n = detail::Width(S);
  const int inputs = ssGetNumInputPorts(S);
  if (!detail::IsComplexOutput(S, 0)) {
    double* y = ssGetOutputPortRealSignal(S, 0);
    for (int k = 0; k < n; ++k) {
      double sum = 0.0;
      bool started = false;
      for (int p = 0; p < inputs; ++p)
        Add(sum, started, signs[p] == '-', detail::RealInputAt(S, p, k));
      y[k] = sum;
    }
    return;
  }
  for (int k = 0; k < n; ++k) {
    double re = 0.0, im = 0.0;
    bool reStarted = false, imStarted = false;
    for (int p = 0; p < inputs; ++p) {
      const bool minus = signs[p] == '-';
      const std::complex<double> u = detail::InputAt(S, p, k);
      Add(re, reStarted, minus, u.real());
      if (detail::IsComplexInput(S, p)) Add(im, imStarted, minus, u.imag());
    }
    detail::SetOutput(S, 0, k, {re, im});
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
