// UnitDelay: outputs its input of the previous hit (`initial` at the first). Its
// output does not read the input of the same step, so it breaks an algebraic loop:
// the input has no direct feedthrough, the state moves on in mdlUpdate.
#include <cstring>
#include <vector>

#include "engine/builtins/elementwise.h"
#include "engine/builtins/keys.h"

namespace sfsim::builtins {
namespace {

constexpr detail::ElementwiseKind kUnitDelay{
    "UnitDelay", 1, 1, detail::Complexity::kFollow, kUnitDelayInitial, kUnitDelaySampleTime, false};

// The output of the next hit, laid out as the output buffer.
struct DelayState {
  std::vector<double> held;
};

void Start(SimStruct* S) {
  detail::Guarded(S, [S] {
    auto* state = new DelayState;
    ssGetPWork(S)[0] = state;
    const int n = detail::Width(S);
    const bool complex = detail::IsComplexOutput(S, 0);
    state->held.resize(static_cast<std::size_t>(n) * (complex ? 2 : 1));
    const mxArray* initial = ssGetSFcnParam(S, kUnitDelayInitial);
    for (int k = 0; k < n; ++k) {
      const std::complex<double> v = detail::OperandAt(initial, k);
      if (complex) {
        state->held[2 * k] = v.real();
        state->held[2 * k + 1] = v.imag();
      } else {
        state->held[k] = v.real();
      }
    }
  });
}

void Outputs(SimStruct* S, int_T) {
  const std::vector<double>& held = detail::StateOf<DelayState>(S)->held;
  std::memcpy(ssGetOutputPortSignal(S, 0), held.data(), held.size() * sizeof(double));
}

void Update(SimStruct* S, int_T) {
  double* held = detail::StateOf<DelayState>(S)->held.data();
  const int n = detail::Width(S);
  if (!detail::IsComplexOutput(S, 0)) {
    for (int k = 0; k < n; ++k) held[k] = detail::RealInputAt(S, 0, k);
    return;
  }
  for (int k = 0; k < n; ++k) {
    const std::complex<double> u = detail::InputAt(S, 0, k);
    held[2 * k] = u.real();
    held[2 * k + 1] = u.imag();
  }
}

void Terminate(SimStruct* S) {
  detail::FreeState<DelayState>(S);
}

}  // namespace

std::optional<ParamProblem> CheckUnitDelay(const mxArray* const* params) {
  if (auto problem = detail::RequireOperand(params, kUnitDelayInitial)) return problem;
  return detail::RequireSampleTime(params, kUnitDelaySampleTime);
}

void BindUnitDelay(SimStruct* S) {
  detail::BindElementwise<kUnitDelay>(S);
  S->callbacks.mdlStart = Start;
  S->callbacks.mdlOutputs = Outputs;
  S->callbacks.mdlUpdate = Update;
  S->callbacks.mdlTerminate = Terminate;
}

}  // namespace sfsim::builtins
