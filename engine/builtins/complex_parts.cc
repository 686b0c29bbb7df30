// The complex converters: ComplexToRealImag and ComplexToMagnitudeAngle split a signal
// (a real input counts as complex with zero imaginary part) into two real outputs;
// RealImagToComplex joins two real inputs into one complex output.
#include <cmath>

#include "engine/builtins/elementwise.h"
#include "engine/builtins/keys.h"

namespace sfsim::builtins {
namespace {

using detail::Complexity;
using detail::ElementwiseKind;

// The enumerators serve as port indices, and the trailing one, 2, as the port count in the tables
// below.
enum SplitOutput { kFirstPart, kSecondPart, kSplitOutputCount };
enum JoinInput { kRealPart, kImagPart, kJoinInputCount };

constexpr ElementwiseKind kToRealImag{
    "ComplexToRealImag", 1, kSplitOutputCount, Complexity::kSplit, -1, -1, true};
constexpr ElementwiseKind kToMagnitudeAngle{
    "ComplexToMagnitudeAngle", 1, kSplitOutputCount, Complexity::kSplit, -1, -1, true};
constexpr ElementwiseKind kToComplex{
    "RealImagToComplex", kJoinInputCount, 1, Complexity::kRealToComplex, -1, -1, true};

// Calls `parts` once per element with the input value and references to both output slots, so the
// callable stores its results by assigning to them.
template <typename Parts>
void Split(SimStruct* S, Parts parts) {
  double* first = ssGetOutputPortRealSignal(S, kFirstPart);
  double* second = ssGetOutputPortRealSignal(S, kSecondPart);
  const int n = detail::Width(S);
  for (int k = 0; k < n; ++k) parts(detail::InputAt(S, 0, k), first[k], second[k]);
}

void RealImagOutputs(SimStruct* S, int_T) {
  Split(S, [](std::complex<double> u, double& re, double& im) {
    re = u.real();
    im = u.imag();
  });
}

// The angle is in radians from -pi to pi: 3+4i gives 5 and about 0.927, a real input of -2 gives 2
// and pi, and zero gives 0 for both.
void MagnitudeAngleOutputs(SimStruct* S, int_T) {
  Split(S, [](std::complex<double> u, double& magnitude, double& angle) {
    magnitude = std::abs(u);
    angle = std::arg(u);
  });
}

// Pairs element k of both inputs: 3 and 4 become 3+4i.
void ComplexOutputs(SimStruct* S, int_T) {
  const int n = detail::Width(S);
  for (int k = 0; k < n; ++k) {
    detail::SetOutput(S, 0, k,
                      {detail::RealInputAt(S, kRealPart, k), detail::RealInputAt(S, kImagPart, k)});
  }
}

}  // namespace

// Has the CheckFn signature and accepts whatever it is given without reading it; AcceptParams
// still compares the parameter count beforehand.
std::optional<ParamProblem> CheckNothing(const mxArray* const*) {
  return std::nullopt;
}

// mdlOutputs is assigned after BindElementwise, so this function stands whatever the shared
// binding stored there. The two binders below depend on the same order.
void BindComplexToRealImag(SimStruct* S) {
  detail::BindElementwise<kToRealImag>(S);
  S->callbacks.mdlOutputs = RealImagOutputs;
}

void BindComplexToMagnitudeAngle(SimStruct* S) {
  detail::BindElementwise<kToMagnitudeAngle>(S);
  S->callbacks.mdlOutputs = MagnitudeAngleOutputs;
}

void BindRealImagToComplex(SimStruct* S) {
  detail::BindElementwise<kToComplex>(S);
  S->callbacks.mdlOutputs = ComplexOutputs;
}

}  // namespace sfsim::builtins
