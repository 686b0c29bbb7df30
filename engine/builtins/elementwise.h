// The shared base of the elementary blocks (Gain, Sum, Product, UnitDelay and the
// complex converters): double ports of one width N settled by propagation, every
// input (and an optional per-element dialog parameter, the operand) either a scalar,
// expanded as Simulink expands it, or N wide; every output N wide.
//
// A block describes itself with an ElementwiseKind and binds the base's callbacks;
// its own code is the per-step arithmetic over the element accessors below.
#pragma once

#include <complex>

#include "engine/builtins/common.h"

namespace sfsim::builtins::detail {

enum class Complexity {
  kFollow,         // inputs inherit; the outputs are complex when an input or the operand is
  kSplit,          // the input inherits; the outputs are real (parts of a complex input)
  kRealToComplex,  // real inputs, complex outputs
  kReal,           // real inputs, real outputs
};

struct ElementwiseKind {
  const char* builtin;  // the name in the registry, for the parameter check
  int inputs;           // -1: one per character of dialog parameter 0 (Sum's signs)
  int outputs;
  Complexity complexity;
  int operand;       // dialog parameter with one value per element (or a scalar), or -1
  int sampleTime;    // dialog parameter giving the sample time, or -1 to inherit
  bool feedthrough;  // false: the outputs do not read the inputs in mdlOutputs
};

void ElementwiseSizes(SimStruct* S, const ElementwiseKind& kind);
void OfferInputWidth(SimStruct* S, const ElementwiseKind& kind, int port, int width);
void OfferOutputWidth(SimStruct* S, const ElementwiseKind& kind, int port, int width);
void OfferInputComplexity(SimStruct* S, const ElementwiseKind& kind, int port, int csig);
void OfferOutputComplexity(SimStruct* S, const ElementwiseKind& kind, int port, int csig);
void ElementwiseSampleTimes(SimStruct* S, const ElementwiseKind& kind);

// Fills the callbacks common to every elementwise block: sizes, offers of widths and
// complexity, sample times, and an empty mdlTerminate. The block adds mdlOutputs (and
// mdlStart, mdlUpdate, mdlTerminate when it keeps state).
template <const ElementwiseKind& K>
void BindElementwise(SimStruct* S) {
  ssCallbacks& cb = S->callbacks;
  cb = ssCallbacks{};
  cb.mdlInitializeSizes = [](SimStruct* s) { ElementwiseSizes(s, K); };
  cb.mdlInitializeSampleTimes = [](SimStruct* s) { ElementwiseSampleTimes(s, K); };
  cb.mdlCheckParameters = CheckTunedParams;
  cb.mdlSetInputPortWidth = [](SimStruct* s, int_T p, int_T w) { OfferInputWidth(s, K, p, w); };
  cb.mdlSetOutputPortWidth = [](SimStruct* s, int_T p, int_T w) { OfferOutputWidth(s, K, p, w); };
  if (K.complexity == Complexity::kFollow) {
    cb.mdlSetInputPortComplexSignal = [](SimStruct* s, int_T p, int_T c) {
      OfferInputComplexity(s, K, p, c);
    };
    cb.mdlSetOutputPortComplexSignal = [](SimStruct* s, int_T p, int_T c) {
      OfferOutputComplexity(s, K, p, c);
    };
  }
  cb.mdlTerminate = [](SimStruct*) {};
}

// The output width N, for loops.
inline int Width(const SimStruct* S) {
  return S->outputs[0].width;
}

inline bool IsComplexInput(const SimStruct* S, int port) {
  return S->inputs[port].complexSignal == COMPLEX_YES;
}
inline bool IsComplexOutput(const SimStruct* S, int port) {
  return S->outputs[port].complexSignal == COMPLEX_YES;
}

// Element k of input `port`, element 0 of a scalar input.
inline std::complex<double> InputAt(const SimStruct* S, int port, int k) {
  const ssPortInfo& in = S->inputs[port];
  const void* e = in.signalPtrs[in.width == 1 ? 0 : k];
  if (in.complexSignal == COMPLEX_YES) {
    const auto* z = static_cast<const ComplexElement*>(e);
    return {z->re, z->im};
  }
  return {*static_cast<const double*>(e), 0.0};
}
inline double RealInputAt(const SimStruct* S, int port, int k) {
  const ssPortInfo& in = S->inputs[port];
  return *static_cast<const double*>(in.signalPtrs[in.width == 1 ? 0 : k]);
}

// Element k of a double dialog parameter, element 0 of a scalar one.
std::complex<double> OperandAt(const mxArray* operand, int k);

// Writes element k of output `port`: the real part only when the port is real.
inline void SetOutput(SimStruct* S, int port, int k, std::complex<double> v) {
  auto* y = static_cast<double*>(S->outputs[port].signal);
  if (S->outputs[port].complexSignal == COMPLEX_YES) {
    y[2 * k] = v.real();
    y[2 * k + 1] = v.imag();
  } else {
    y[k] = v.real();
  }
}

// a .* b and a ./ b as MATLAB takes them when either may be real (`aReal`, `bReal`: its
// imaginary part is not there, rather than zero): a real operand scales each part of a
// complex one, so Inf and NaN stay in the part they are in (2 * (Inf+1i) is Inf+2i).
inline std::complex<double> MatlabTimes(std::complex<double> a, bool aReal, std::complex<double> b,
                                        bool bReal) {
  if (aReal && bReal) return {a.real() * b.real(), 0.0};
  if (aReal) return {a.real() * b.real(), a.real() * b.imag()};
  if (bReal) return {a.real() * b.real(), a.imag() * b.real()};
  return a * b;
}
inline std::complex<double> MatlabDivide(std::complex<double> a, bool aReal, std::complex<double> b,
                                         bool bReal) {
  if (aReal && bReal) return {a.real() / b.real(), 0.0};
  if (bReal) return {a.real() / b.real(), a.imag() / b.real()};
  return a / b;
}

// A problem with `key` unless it is a non-empty double scalar or vector of finite values.
std::optional<ParamProblem> RequireOperand(const mxArray* const* params, int key);

}  // namespace sfsim::builtins::detail
