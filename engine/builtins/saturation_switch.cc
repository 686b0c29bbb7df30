// Saturation and Switch, as Simulink's blocks of the same names, elementwise with scalar
// expansion:
//   Saturation  y = upper where u > upper, lower where u < lower, else u (NaN passes);
//               real signals, limits a scalar or one per element
//   Switch      y = u0 where the control u1 meets `criteria` ("u2 >= Threshold",
//               "u2 > Threshold" or "u2 ~= 0", Simulink's texts, whose u2 is port 1),
//               else u2; the control is real, the data real or complex
#include <algorithm>
#include <string>

#include "engine/builtins/elementwise.h"
#include "engine/builtins/keys.h"

namespace sfsim::builtins {
namespace {

// The record names the upper limit alone, so the lower one gets its own handling in
// SaturationSizes.
constexpr detail::ElementwiseKind kSaturation{"Saturation",     1,  1,   detail::Complexity::kReal,
                                              kSaturationUpper, -1, true};

void SaturationSizes(SimStruct* S) {
  detail::ElementwiseSizes(S, kSaturation);
  // ElementwiseSizes may end with an error set or without the output port, and port 0 must exist
  // before its width can be changed.
  if (ssGetErrorStatus(S) != nullptr || ssGetNumOutputPorts(S) != 1) return;
  const auto lower = static_cast<int>(mxGetNumberOfElements(ssGetSFcnParam(S, kSaturationLower)));
  // A vector of lower limits sets the width too: a scalar upper with 3 lower limits gives 3
  // outputs. A scalar lower leaves the width as ElementwiseSizes set it. CheckSaturation has two
  // vectors agree in length, so this cannot contradict a vector upper.
  if (lower > 1) ssSetOutputPortWidth(S, 0, lower);
}

void SaturationOutputs(SimStruct* S, int_T) {
  const mxArray* upper = ssGetSFcnParam(S, kSaturationUpper);
  const mxArray* lower = ssGetSFcnParam(S, kSaturationLower);
  const bool oneUpper = mxGetNumberOfElements(upper) == 1;
  const bool oneLower = mxGetNumberOfElements(lower) == 1;
  double* y = ssGetOutputPortRealSignal(S, 0);
  const int n = detail::Width(S);
  for (int k = 0; k < n; ++k) {
    const double u = detail::RealInputAt(S, 0, k);
    // A scalar limit is read at index 0 for all elements. A vector is read at k, which needs as
    // many entries as the port is wide.
    const double hi = mxGetPr(upper)[oneUpper ? 0 : k], lo = mxGetPr(lower)[oneLower ? 0 : k];
    // With limits -5 and 5, an input of 7 gives 5 and -9 gives -5. NaN fails both comparisons and
    // so falls through to u itself.
    y[k] = u > hi ? hi : (u < lo ? lo : u);
  }
}

constexpr detail::ElementwiseKind kSwitch{"Switch",         3,  1,   detail::Complexity::kFollow,
                                          kSwitchThreshold, -1, true};

enum class Criterion { kAtLeast, kAbove, kNonzero };

constexpr const char* kCriteria[] = {"u2 >= Threshold", "u2 > Threshold", "u2 ~= 0"};

// Tells the three texts apart by two characters. Position 3 is '~' in "u2 ~= 0" and '>' in the
// other two, and position 4 is then '=' or a space. This holds just for the texts in kCriteria, so
// CheckSwitch must have compared the whole text first, and a new criterion needs a new test here.
Criterion CriterionOf(const mxArray* criteria) {
  const mxChar* c = mxGetChars(criteria);
  if (c[3] == '~') return Criterion::kNonzero;
  return c[4] == '=' ? Criterion::kAtLeast : Criterion::kAbove;
}

void SwitchSizes(SimStruct* S) {
  detail::ElementwiseSizes(S, kSwitch);
  // Port 1 can be set only after ElementwiseSizes has declared all three inputs.
  if (ssGetErrorStatus(S) != nullptr || ssGetNumInputPorts(S) != 3) return;
  // SwitchOutputs reads this port with RealInputAt, so it must be real even when the data ports
  // are complex.
  ssSetInputPortComplexSignal(S, 1, COMPLEX_NO);  // the control
}

void SwitchOutputs(SimStruct* S, int_T) {
  const Criterion criterion = CriterionOf(ssGetSFcnParam(S, kSwitchCriteria));
  const mxArray* threshold = ssGetSFcnParam(S, kSwitchThreshold);
  const bool oneThreshold = mxGetNumberOfElements(threshold) == 1;
  const int n = detail::Width(S);
  const bool complex = detail::IsComplexOutput(S, 0);
  double* y = ssGetOutputPortRealSignal(S, 0);
  for (int k = 0; k < n; ++k) {
    const double c = detail::RealInputAt(S, 1, k);
    const double t = mxGetPr(threshold)[oneThreshold ? 0 : k];
    // A NaN control differs from 0 and picks port 0 under "u2 ~= 0", but fails both >= and >, so
    // there it picks port 2. At a control equal to the threshold, >= picks port 0 and > picks port
    // 2.
    const bool first = criterion == Criterion::kNonzero   ? c != 0.0
                       : criterion == Criterion::kAtLeast ? c >= t
                                                          : c > t;
    const int port = first ? 0 : 2;
    // A complex output takes the chosen element as a complex number, so one data port may be real
    // while the other is complex.
    if (complex) {
      detail::SetOutput(S, 0, k, detail::InputAt(S, port, k));
    } else {
      y[k] = detail::RealInputAt(S, port, k);
    }
  }
}

}  // namespace

std::optional<ParamProblem> CheckSaturation(const mxArray* const* params) {
  // Both limits must pass as real operands before the loops below read them through mxGetPr.
  for (int key : {kSaturationUpper, kSaturationLower}) {
    if (auto problem = detail::RequireOperand(params, key)) return problem;
    if (mxIsComplex(params[key])) return ParamProblem{key, "must be real"};
  }
  const mxArray* upper = params[kSaturationUpper];
  const mxArray* lower = params[kSaturationLower];
  const std::size_t nu = mxGetNumberOfElements(upper), nl = mxGetNumberOfElements(lower);
  if (nu != 1 && nl != 1 && nu != nl)
    return ParamProblem{kSaturationLower, "has " + std::to_string(nl) + " values but upper has " +
                                              std::to_string(nu) + "; give a scalar or as many"};
  // Scalars are expanded as in SaturationOutputs: upper [1 2 3] with lower 2 is refused at k = 0,
  // where 2 > 1. Equal limits pass and pin the output to that value.
  for (std::size_t k = 0; k < std::max(nu, nl); ++k) {
    if (mxGetPr(lower)[nl == 1 ? 0 : k] > mxGetPr(upper)[nu == 1 ? 0 : k])
      return ParamProblem{kSaturationLower, "must not be above upper"};
  }
  return std::nullopt;
}

std::optional<ParamProblem> CheckSwitch(const mxArray* const* params) {
  const std::string criteria = detail::TextOf(params[kSwitchCriteria]);
  bool known = false;
  // The text must match in full, because CriterionOf looks at two characters alone.
  for (const char* c : kCriteria) known = known || criteria == c;
  if (!known)
    return ParamProblem{
        kSwitchCriteria,
        "must be \"u2 >= Threshold\", \"u2 > Threshold\" or \"u2 ~= 0\", not \"" + criteria + "\""};
  // The threshold is checked for "u2 ~= 0" as well, since SwitchOutputs fetches its element before
  // it looks at the criterion.
  if (auto problem = detail::RequireOperand(params, kSwitchThreshold)) return problem;
  if (mxIsComplex(params[kSwitchThreshold])) return ParamProblem{kSwitchThreshold, "must be real"};
  return std::nullopt;
}

void BindSaturation(SimStruct* S) {
  // The two assignments come after the general binding so that these functions are the ones left
  // in place.
  detail::BindElementwise<kSaturation>(S);
  S->callbacks.mdlInitializeSizes = SaturationSizes;
  S->callbacks.mdlOutputs = SaturationOutputs;
}

void BindSwitch(SimStruct* S) {
  detail::BindElementwise<kSwitch>(S);
  S->callbacks.mdlInitializeSizes = SwitchSizes;
  S->callbacks.mdlOutputs = SwitchOutputs;
}

}  // namespace sfsim::builtins
