// SineWave: y = bias + amplitude * sin(2*pi*frequency*t + phase), real. Each setting is
// a scalar or one value per element. t is the host's t_k = start + k * step, a product
// and not a sum, so the wave does not drift over long runs.
#include <algorithm>
#include <numbers>

#include "engine/builtins/common.h"
#include "engine/builtins/elementwise.h"
#include "engine/builtins/keys.h"

namespace sfsim::builtins {
namespace {

constexpr int kSettings[] = {kSineAmplitude, kSineFrequency, kSinePhase, kSineBias};

int WidthOf(const mxArray* const* params) {
  std::size_t width = 1;
  for (int key : kSettings) width = std::max(width, mxGetNumberOfElements(params[key]));
  return static_cast<int>(width);
}

double At(const SimStruct* S, int key, int k) {
  const mxArray* a = ssGetSFcnParam(S, key);
  return mxGetPr(a)[mxGetNumberOfElements(a) == 1 ? 0 : k];
}

void Sizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "SineWave")) return;
  ssSetNumInputPorts(S, 0);
  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, WidthOf(S->sfcnParams));
  ssSetOutputPortDataType(S, 0, SS_DOUBLE);
  ssSetOutputPortComplexSignal(S, 0, COMPLEX_NO);
  ssSetNumSampleTimes(S, 1);
}

void Outputs(SimStruct* S, int_T) {
  const double t = ssGetT(S);
  double* y = ssGetOutputPortRealSignal(S, 0);
  const int n = ssGetOutputPortWidth(S, 0);
  for (int k = 0; k < n; ++k) {
    const double angle = 2.0 * std::numbers::pi * At(S, kSineFrequency, k) * t;
    y[k] = At(S, kSineBias, k) + At(S, kSineAmplitude, k) * std::sin(angle + At(S, kSinePhase, k));
  }
}

void SampleTimes(SimStruct* S) {
  detail::SetSampleTimeFrom(S, kSineSampleTime);
}

}  // namespace

std::optional<ParamProblem> CheckSineWave(const mxArray* const* params) {
  const std::size_t width = static_cast<std::size_t>(WidthOf(params));
  for (int key : kSettings) {
    if (auto problem = detail::RequireOperand(params, key)) return problem;
    if (mxIsComplex(params[key])) return ParamProblem{key, "must be real"};
    const std::size_t n = mxGetNumberOfElements(params[key]);
    if (n != 1 && n != width)
      return ParamProblem{key, "has " + std::to_string(n) + " elements but another setting has " +
                                   std::to_string(width) + "; give a scalar or " +
                                   std::to_string(width) + " values"};
  }
  return detail::RequireSampleTime(params, kSineSampleTime);
}

void BindSineWave(SimStruct* S) {
  detail::BindCallbacks(S, Sizes, SampleTimes, nullptr, Outputs, nullptr, [](SimStruct*) {});
}

}  // namespace sfsim::builtins
