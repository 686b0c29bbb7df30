// The wiring blocks, as Simulink's of the same names:
//   Ground      outputs zeros of whatever its line takes (type, width and complexity
//               settled from the port it drives; a registered type gets null handles)
//   Terminator  closes an output nothing else reads; takes anything and does nothing
//   Mux         joins its inputs' elements into one vector, input 0 first
//   Demux       splits its input's elements over its outputs, in order
// Mux's `inputs` and Demux's `outputs` are a count (widths from the lines; Demux splits
// evenly) or a row of widths (-1 for one left to the line).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "engine/builtins/elementwise.h"
#include "engine/builtins/keys.h"
#include "engine/sim/block_instance.h"

namespace sfsim::builtins {
namespace {

// ---- Ground and Terminator

void GroundSizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "Ground")) return;
  ssSetNumInputPorts(S, 0);
  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, DYNAMICALLY_SIZED);
  ssSetOutputPortDataType(S, 0, DYNAMICALLY_TYPED);
  ssSetOutputPortComplexSignal(S, 0, COMPLEX_INHERITED);
  ssSetNumSampleTimes(S, 1);
  sfsim::detail::SetOutputsConstant(S);
}

void GroundOutputs(SimStruct* S, int_T) {
  const int parts = ssGetOutputPortComplexSignal(S, 0) == COMPLEX_YES ? 2 : 1;
  const auto bytes =
      static_cast<std::size_t>(ssGetOutputPortWidth(S, 0)) *
      static_cast<std::size_t>(ssGetDataTypeSize(S, ssGetOutputPortDataType(S, 0)) * parts);
  std::memset(ssGetOutputPortSignal(S, 0), 0, bytes);
}

void TerminatorSizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "Terminator")) return;
  ssSetNumOutputPorts(S, 0);
  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, 0, DYNAMICALLY_SIZED);
  ssSetInputPortDataType(S, 0, DYNAMICALLY_TYPED);
  ssSetInputPortComplexSignal(S, 0, COMPLEX_INHERITED);
  ssSetInputPortDirectFeedThrough(S, 0, 0);
  ssSetNumSampleTimes(S, 1);
}

// ---- Mux and Demux

// The widths a Mux's `inputs` or a Demux's `outputs` gives: a count n (n times -1) or
// the row of widths.
std::vector<int> PortWidths(const mxArray* a) {
  if (mxGetNumberOfElements(a) == 1)
    return std::vector<int>(static_cast<std::size_t>(mxGetScalar(a)), -1);
  std::vector<int> widths;
  for (std::size_t k = 0; k < mxGetNumberOfElements(a); ++k)
    widths.push_back(static_cast<int>(mxGetPr(a)[k]));
  return widths;
}

std::optional<ParamProblem> RequirePortWidths(const mxArray* const* params, int key) {
  if (auto problem = detail::RequireOperand(params, key)) return problem;
  const mxArray* a = params[key];
  if (mxIsComplex(a)) return ParamProblem{key, "must be real"};
  const std::size_t n = mxGetNumberOfElements(a);
  for (std::size_t k = 0; k < n; ++k) {
    const double v = mxGetPr(a)[k];
    const bool whole = v == std::floor(v) && v <= 65536;
    if (n == 1 ? !(whole && v >= 1) : !(whole && (v >= 1 || v == -1)))
      return ParamProblem{key, n == 1 ? "a count must be a whole number >= 1"
                                      : "widths must be whole numbers >= 1, or -1"};
  }
  return std::nullopt;
}

// False when the host refused the ports.
bool DeclarePorts(SimStruct* S, int inputs, const std::vector<int>& inWidths, int outputs,
                  const std::vector<int>& outWidths) {
  if (!ssSetNumInputPorts(S, inputs) || !ssSetNumOutputPorts(S, outputs)) return false;
  for (int p = 0; p < inputs; ++p) {
    ssSetInputPortWidth(S, p, inWidths[p] > 0 ? inWidths[p] : DYNAMICALLY_SIZED);
    ssSetInputPortDataType(S, p, SS_DOUBLE);
    ssSetInputPortComplexSignal(S, p, COMPLEX_INHERITED);
    ssSetInputPortDirectFeedThrough(S, p, 1);
  }
  for (int p = 0; p < outputs; ++p) {
    ssSetOutputPortWidth(S, p, outWidths[p] > 0 ? outWidths[p] : DYNAMICALLY_SIZED);
    ssSetOutputPortDataType(S, p, SS_DOUBLE);
    ssSetOutputPortComplexSignal(S, p, COMPLEX_INHERITED);
  }
  ssSetNumSampleTimes(S, 1);
  return true;
}

// The ports on the many side (a Mux's inputs, a Demux's outputs) and the one port on the
// other: when all the many are known the one is their sum; when the one and all but one
// of the many are known, that one is what is left; `even`: the one split evenly.
void SettleWidths(SimStruct* S, ssPortInfo* many, int count, ssPortInfo& one, bool even) {
  int known = 0, sum = 0, unknown = -1;
  for (int p = 0; p < count; ++p) {
    if (many[p].width == DYNAMICALLY_SIZED) {
      unknown = p;
    } else {
      ++known, sum += many[p].width;
    }
  }
  if (known == count) {
    if (one.width == DYNAMICALLY_SIZED) one.width = sum;
    if (one.width != sum)
      detail::SetError(S, "the " + std::to_string(count) + " ports have " + std::to_string(sum) +
                              " elements together, but the vector has " +
                              std::to_string(one.width));
    return;
  }
  if (one.width == DYNAMICALLY_SIZED) return;
  if (known == count - 1) {
    if (one.width - sum < 1)
      return detail::SetError(S, "the vector has " + std::to_string(one.width) +
                                     " elements, too few for the ports' " + std::to_string(sum) +
                                     " and one more");
    many[unknown].width = one.width - sum;
  } else if (even) {
    if (one.width % count != 0)
      return detail::SetError(S, std::to_string(one.width) + " elements do not split evenly over " +
                                     std::to_string(count) + " ports; give the widths");
    for (int p = 0; p < count; ++p) many[p].width = one.width / count;
  }
}

void MuxSizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "Mux")) return;
  const std::vector<int> widths = PortWidths(ssGetSFcnParam(S, kMuxInputs));
  if (!DeclarePorts(S, static_cast<int>(widths.size()), widths, 1, {-1})) return;
  if (std::all_of(widths.begin(), widths.end(), [](int w) { return w > 0; }))
    ssSetOutputPortWidth(S, 0, std::accumulate(widths.begin(), widths.end(), 0));
}

void MuxInputWidth(SimStruct* S, int_T port, int_T width) {
  S->inputs[port].width = width;
  SettleWidths(S, S->inputs, S->numInputPorts, S->outputs[0], false);
}
void MuxOutputWidth(SimStruct* S, int_T, int_T width) {
  S->outputs[0].width = width;
  SettleWidths(S, S->inputs, S->numInputPorts, S->outputs[0], false);
}

// The output is complex when any input is; a real output takes real inputs only: as the
// elementwise blocks settle it, with no operand of Mux's own.
constexpr detail::ElementwiseKind kMuxComplexity{"Mux", 0,  1,   detail::Complexity::kFollow,
                                                 -1,    -1, true};

void MuxOutputs(SimStruct* S, int_T) {
  int at = 0;
  for (int p = 0; p < S->numInputPorts; ++p) {
    for (int k = 0; k < S->inputs[p].width; ++k) {
      detail::SetOutput(S, 0, at++, detail::InputAt(S, p, k));
    }
  }
}

void DemuxSizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "Demux")) return;
  const std::vector<int> widths = PortWidths(ssGetSFcnParam(S, kDemuxOutputs));
  if (!DeclarePorts(S, 1, {-1}, static_cast<int>(widths.size()), widths)) return;
  if (std::all_of(widths.begin(), widths.end(), [](int w) { return w > 0; }))
    ssSetInputPortWidth(S, 0, std::accumulate(widths.begin(), widths.end(), 0));
}

// A count of outputs alone: the input is split evenly.
bool SplitsEvenly(const SimStruct* S) {
  return mxGetNumberOfElements(ssGetSFcnParam(S, kDemuxOutputs)) == 1;
}

void DemuxInputWidth(SimStruct* S, int_T, int_T width) {
  S->inputs[0].width = width;
  SettleWidths(S, S->outputs, S->numOutputPorts, S->inputs[0], SplitsEvenly(S));
}
void DemuxOutputWidth(SimStruct* S, int_T port, int_T width) {
  S->outputs[port].width = width;
  SettleWidths(S, S->outputs, S->numOutputPorts, S->inputs[0], SplitsEvenly(S));
}

void DemuxOutputs(SimStruct* S, int_T) {
  int at = 0;
  for (int p = 0; p < S->numOutputPorts; ++p) {
    for (int k = 0; k < S->outputs[p].width; ++k) {
      detail::SetOutput(S, p, k, detail::InputAt(S, 0, at++));
    }
  }
}

}  // namespace

std::optional<ParamProblem> CheckMux(const mxArray* const* params) {
  return RequirePortWidths(params, kMuxInputs);
}
std::optional<ParamProblem> CheckDemux(const mxArray* const* params) {
  return RequirePortWidths(params, kDemuxOutputs);
}

void BindGround(SimStruct* S) {
  detail::BindCallbacks(S, GroundSizes, detail::InheritSampleTime, nullptr, GroundOutputs, nullptr,
                        [](SimStruct*) {});
}
void BindTerminator(SimStruct* S) {
  detail::BindCallbacks(S, TerminatorSizes, detail::InheritSampleTime, nullptr, nullptr, nullptr,
                        [](SimStruct*) {});
}
void BindMux(SimStruct* S) {
  detail::BindCallbacks(S, MuxSizes, detail::InheritSampleTime, nullptr, MuxOutputs, nullptr,
                        [](SimStruct*) {});
  S->callbacks.mdlSetInputPortWidth = MuxInputWidth;
  S->callbacks.mdlSetOutputPortWidth = MuxOutputWidth;
  S->callbacks.mdlSetInputPortComplexSignal = [](SimStruct* s, int_T p, int_T c) {
    detail::OfferInputComplexity(s, kMuxComplexity, p, c);
  };
  S->callbacks.mdlSetOutputPortComplexSignal = [](SimStruct* s, int_T p, int_T c) {
    detail::OfferOutputComplexity(s, kMuxComplexity, p, c);
  };
}
void BindDemux(SimStruct* S) {
  detail::BindCallbacks(S, DemuxSizes, detail::InheritSampleTime, nullptr, DemuxOutputs, nullptr,
                        [](SimStruct*) {});
  S->callbacks.mdlSetInputPortWidth = DemuxInputWidth;
  S->callbacks.mdlSetOutputPortWidth = DemuxOutputWidth;
}

}  // namespace sfsim::builtins
