/*
 * Settles the port layout that elementwise blocks share: how many ports there are, one common
 * width N, real or complex signals, and the sample time. Sizing fixes what the dialog parameters
 * already decide and leaves the rest as dynamic or inherited. The offer functions then fill those
 * gaps as neighbouring blocks propagate widths and complexity, in whichever direction the
 * information arrives. All progress is kept in the port fields of the SimStruct, so each offer
 * rereads the ports, and conflicts are reported through its error status. The operand helpers at
 * the end serve parameter checking and the per-step arithmetic.
 */
#include "engine/builtins/elementwise.h"

#include <algorithm>

namespace sfsim::builtins::detail {
namespace {

int OperandWidth(const SimStruct* S, const ElementwiseKind& kind) {
  // A block without an operand counts as having a scalar one, so it puts no constraint on N.
  if (kind.operand < 0) return 1;
  return static_cast<int>(mxGetNumberOfElements(ssGetSFcnParam(S, kind.operand)));
}

bool OperandIsComplex(const SimStruct* S, const ElementwiseKind& kind) {
  return kind.operand >= 0 && mxIsComplex(ssGetSFcnParam(S, kind.operand));
}

int InputCount(const SimStruct* S, const ElementwiseKind& kind) {
  // A negative count takes one port per character of parameter 0, so "+-+" gives three inputs.
  if (kind.inputs >= 0) return kind.inputs;
  return static_cast<int>(TextOf(ssGetSFcnParam(S, 0)).size());
}

// Every input settled so far is a scalar or `width` wide; else the error status names
// the first that is not.
void CheckInputWidths(SimStruct* S, int width) {
  for (int p = 0; p < S->numInputPorts; ++p) {
    const int w = S->inputs[p].width;
    // An input still unsized is skipped here; it is checked when its own width is offered.
    if (w == DYNAMICALLY_SIZED || w == 1 || w == width) continue;
    SetError(S, "input port " + std::to_string(p) + " has width " + std::to_string(w) +
                    " but the output has width " + std::to_string(width) +
                    "; each input is a scalar or as wide as the output");
    return;
  }
}

void SetOutputWidths(SimStruct* S, const ElementwiseKind& kind, int width) {
  const int operand = OperandWidth(S, kind);
  // A scalar operand fits any N, but one of 3 elements with an output of width 4 is an error.
  if (operand != 1 && operand != width) {
    SetError(S, "the output has width " + std::to_string(width) + " but the parameter has " +
                    std::to_string(operand) + " elements");
    return;
  }
  for (int p = 0; p < S->numOutputPorts; ++p) {
    if (S->outputs[p].width == DYNAMICALLY_SIZED) S->outputs[p].width = width;
  }
  CheckInputWidths(S, width);
}

}  // namespace

void ElementwiseSizes(SimStruct* S, const ElementwiseKind& kind) {
  // This comes first because the port count and the operand width below are read from the
  // parameters.
  if (!AcceptParams(S, kind.builtin)) return;
  const int inputs = InputCount(S, kind);
  if (!ssSetNumInputPorts(S, inputs) || !ssSetNumOutputPorts(S, kind.outputs)) return;
  const bool realIn =
      kind.complexity == Complexity::kRealToComplex || kind.complexity == Complexity::kReal;
  for (int p = 0; p < inputs; ++p) {
    ssSetInputPortWidth(S, p, DYNAMICALLY_SIZED);
    ssSetInputPortDataType(S, p, SS_DOUBLE);
    ssSetInputPortComplexSignal(S, p, realIn ? COMPLEX_NO : COMPLEX_INHERITED);
    ssSetInputPortDirectFeedThrough(S, p, kind.feedthrough ? 1 : 0);
  }
  const int operand = OperandWidth(S, kind);
  int complexity = COMPLEX_INHERITED;
  if (kind.complexity == Complexity::kSplit || kind.complexity == Complexity::kReal)
    complexity = COMPLEX_NO;
  // A complex operand settles the outputs as complex at sizing, before any input is known.
  if (kind.complexity == Complexity::kRealToComplex || OperandIsComplex(S, kind))
    complexity = COMPLEX_YES;
  for (int p = 0; p < kind.outputs; ++p) {
    // An operand of several elements fixes N at once; a scalar or absent one leaves it to
    // propagation.
    ssSetOutputPortWidth(S, p, operand > 1 ? operand : DYNAMICALLY_SIZED);
    ssSetOutputPortDataType(S, p, SS_DOUBLE);
    ssSetOutputPortComplexSignal(S, p, complexity);
  }
  ssSetNumSampleTimes(S, 1);
  ssSetNumPWork(S, 1);
}

// With two inputs and a scalar operand, an offer of 1 leaves the output open, and a following
// offer of 5 sets it to 5. If the second offer is also 1, all inputs are known and the output
// becomes 1.
void OfferInputWidth(SimStruct* S, const ElementwiseKind& kind, int port, int width) {
  S->inputs[port].width = width;
  int out = S->outputs[0].width;
  if (out == DYNAMICALLY_SIZED) {
    // The output is decided by the first input wider than one, or by all inputs.
    int widest = OperandWidth(S, kind);
    bool all = true;
    for (int p = 0; p < S->numInputPorts; ++p) {
      const int w = S->inputs[p].width;
      if (w == DYNAMICALLY_SIZED) {
        all = false;
      } else {
        widest = std::max(widest, w);
      }
    }
    // A scalar alone proves nothing while another input may still turn out wider.
    if (widest == 1 && !all) return;
    out = widest;
    SetOutputWidths(S, kind, out);
    return;
  }
  CheckInputWidths(S, out);
}

// Inputs still unsized stay so, since each may yet be a scalar or N wide.
void OfferOutputWidth(SimStruct* S, const ElementwiseKind& kind, int, int width) {
  SetOutputWidths(S, kind, width);
}

void OfferInputComplexity(SimStruct* S, const ElementwiseKind& kind, int port, int csig) {
  S->inputs[port].complexSignal = csig;
  bool anyComplex = OperandIsComplex(S, kind), all = true;
  for (int p = 0; p < S->numInputPorts; ++p) {
    const int c = S->inputs[p].complexSignal;
    anyComplex = anyComplex || c == COMPLEX_YES;
    all = all && c != COMPLEX_INHERITED;
  }
  // One complex input decides the outputs immediately, but real outputs need every input known to
  // be real.
  if (!anyComplex && !all) return;
  for (int p = 0; p < S->numOutputPorts; ++p) {
    int& out = S->outputs[p].complexSignal;
    if (out == COMPLEX_INHERITED) {
      out = anyComplex ? COMPLEX_YES : COMPLEX_NO;
    } else if (anyComplex && out == COMPLEX_NO) {
      SetError(S, "input port " + std::to_string(port) +
                      " is complex but the output is real; a complex input needs a complex "
                      "output");
      return;
    }
  }
}

void OfferOutputComplexity(SimStruct* S, const ElementwiseKind&, int, int csig) {
  for (int p = 0; p < S->numOutputPorts; ++p) {
    if (S->outputs[p].complexSignal == COMPLEX_INHERITED) S->outputs[p].complexSignal = csig;
  }
  // A complex output accepts real and complex inputs alike, so nothing can be concluded about
  // them.
  if (csig == COMPLEX_YES) return;
  // A real output takes real inputs only.
  for (int p = 0; p < S->numInputPorts; ++p) {
    int& in = S->inputs[p].complexSignal;
    if (in == COMPLEX_INHERITED) in = COMPLEX_NO;
    if (in == COMPLEX_YES) {
      SetError(S, "input port " + std::to_string(p) + " is complex but the output is real");
      return;
    }
  }
}

void ElementwiseSampleTimes(SimStruct* S, const ElementwiseKind& kind) {
  // The value is a parameter index, so 0 is a valid choice and only a negative one inherits.
  if (kind.sampleTime >= 0) {
    SetSampleTimeFrom(S, kind.sampleTime);
  } else {
    InheritSampleTime(S);
  }
}

std::complex<double> OperandAt(const mxArray* operand, int k) {
  const std::size_t i = mxGetNumberOfElements(operand) == 1 ? 0 : static_cast<std::size_t>(k);
  const double* pi = mxGetPi(operand);
  // A real array has no imaginary data, so the null pointer is read as an imaginary part of zero.
  return {mxGetPr(operand)[i], pi ? pi[i] : 0.0};
}

std::optional<ParamProblem> RequireOperand(const mxArray* const* params, int key) {
  const mxArray* a = params[key];
  if (!mxIsDouble(a)) return ParamProblem{key, "must be a number or a row of numbers"};
  // Emptiness is tested before shape because a 0 x 1 array would pass as a vector.
  if (mxIsEmpty(a)) return ParamProblem{key, "must not be empty"};
  if (mxGetNumberOfDimensions(a) > 2 || (mxGetM(a) != 1 && mxGetN(a) != 1))
    return ParamProblem{key, "must be a scalar or a vector (one value per element)"};
  const double* pi = mxGetPi(a);
  for (std::size_t i = 0; i < mxGetNumberOfElements(a); ++i) {
    // NaN and infinity are refused in either part, so a finite real part does not excuse an
    // infinite imaginary one.
    if (!std::isfinite(mxGetPr(a)[i]) || (pi && !std::isfinite(pi[i])))
      return ParamProblem{key, "must be finite"};
  }
  return std::nullopt;
}

}  // namespace sfsim::builtins::detail
