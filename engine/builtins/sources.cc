// Source built-ins: Constant, Step, Pulse and Sequence. Each has one output port,
// no input, and keeps what it outputs in a small state record in PWork[0], made in
// mdlStart from its dialog parameters and freed in mdlTerminate.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/builtins/common.h"
#include "engine/builtins/keys.h"
#include "engine/builtins/numeric_class.h"
#include "engine/sim/block_instance.h"
#include "typedsignal/params.h"

namespace sfsim::builtins {
namespace {

using detail::ComplexElement;
using detail::FreeState;
using detail::InheritSampleTime;
using detail::RequireRealScalar;
using detail::StateOf;
using detail::TextOf;

// Shared by the Sizes functions of all four sources. It asks for one pointer slot, where the Start
// functions put their state record.
void DeclareSource(SimStruct* S, int width, DTypeId type, bool complex) {
  ssSetNumInputPorts(S, 0);
  // The calls below address port 0, so they must not run if the port could not be made.
  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, width);
  ssSetOutputPortDataType(S, 0, type);
  ssSetOutputPortComplexSignal(S, 0, complex ? COMPLEX_YES : COMPLEX_NO);
  ssSetNumSampleTimes(S, 1);
  ssSetNumPWork(S, 1);
}

// ---- Constant: the value converted once, at mdlStart, into the output's class.

struct ConstantState {
  std::vector<unsigned char> bytes;
};

// An empty class name means the class of the value itself. The result is null for a class or name
// that FindNumericClass does not know, which CheckConstant turns into a message.
const NumericClass* ConstantClass(const mxArray* const* params) {
  const std::string name = TextOf(params[kConstantClass]);
  if (name.empty()) return FindNumericClass(mxGetClassID(params[kConstantValue]));
  return FindNumericClass(name);
}

void ConstantSizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "Constant")) return;
  const mxArray* value = ssGetSFcnParam(S, kConstantValue);
  // The class pointer is used without a test here and in ConstantStart, which relies on the rule
  // of CheckConstant that the class is known.
  DeclareSource(S, static_cast<int>(mxGetNumberOfElements(value)),
                ConstantClass(S->sfcnParams)->dtype, mxIsComplex(value));
  sfsim::detail::SetOutputsConstant(S);
}

void ConstantStart(SimStruct* S) {
  detail::Guarded(S, [S] {
    const mxArray* value = ssGetSFcnParam(S, kConstantValue);
    const NumericClass* cls = ConstantClass(S->sfcnParams);
    const std::size_t n = mxGetNumberOfElements(value);
    const bool complex = mxIsComplex(value);
    auto* state = new ConstantState;
    // The record goes into PWork before the resize, so ConstantTerminate can free it even if the
    // allocation of the bytes throws.
    ssGetPWork(S)[0] = state;
    // Three complex doubles need 3 * 8 * 2 = 48 bytes.
    state->bytes.resize(n * cls->size * (complex ? 2 : 1));
    unsigned char* out = state->bytes.data();
    for (std::size_t i = 0; i < n; ++i) {
      StoreAs(cls->id, RealAt(value, i), out);
      out += cls->size;
      if (complex) {
        // The imaginary part directly follows its real part, the interleaved layout in which a
        // complex port keeps its elements.
        StoreAs(cls->id, ImagAt(value, i), out);
        out += cls->size;
      }
    }
  });
}

void ConstantOutputs(SimStruct* S, int_T) {
  const auto& bytes = StateOf<ConstantState>(S)->bytes;
  // The byte count matches the port because ConstantSizes took width, class and complexity from
  // the same two parameters.
  std::memcpy(ssGetOutputPortSignal(S, 0), bytes.data(), bytes.size());
}

void ConstantTerminate(SimStruct* S) {
  FreeState<ConstantState>(S);
}

// ---- Step: before until `time`, after from then on.

void StepSizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "Step")) return;
  DeclareSource(S, 1, SS_DOUBLE, false);
}

// The dialog values, read at mdlStart and again in mdlProcessParameters, which the host
// calls after tuned values, so a value tuned between steps takes effect at the next one.
struct StepState {
  double time, before, after;
};

void StepProcessParameters(SimStruct* S) {
  StepState* dialog = StateOf<StepState>(S);
  // There is no record until StepStart has made one, so an earlier call has nothing to refresh.
  if (dialog == nullptr) return;
  auto p = [S](int key) { return mxGetScalar(ssGetSFcnParam(S, key)); };
  *dialog = {p(kStepTime), p(kStepBefore), p(kStepAfter)};
}

void StepStart(SimStruct* S) {
  detail::Guarded(S, [S] {
    // The record must be in PWork before the next line, since StepProcessParameters finds it
    // there. Start and tuning thus share one way of reading the dialog.
    ssGetPWork(S)[0] = new StepState{};
    StepProcessParameters(S);
  });
}

void StepOutputs(SimStruct* S, int_T) {
  const StepState& dialog = *StateOf<StepState>(S);
  // At the step time itself the output is already `after`.
  ssGetOutputPortRealSignal(S, 0)[0] =
      detail::AtOrAfter(ssGetT(S), dialog.time) ? dialog.after : dialog.before;
}

void StepTerminate(SimStruct* S) {
  FreeState<StepState>(S);
}

// ---- Pulse: amplitude while t >= delay and (t - delay) mod period < width.

struct PulseState {
  // A copy of the dialog taken at mdlStart; PulseOutputs works from it and does not look at the
  // parameters again.
  double period, width, delay, amplitude;
};

void PulseSizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "Pulse")) return;
  DeclareSource(S, 1, SS_DOUBLE, false);
}

void PulseStart(SimStruct* S) {
  detail::Guarded(S, [S] {
    auto p = [S](int key) { return mxGetScalar(ssGetSFcnParam(S, key)); };
    ssGetPWork(S)[0] =
        new PulseState{p(kPulsePeriod), p(kPulseWidth), p(kPulseDelay), p(kPulseAmplitude)};
  });
}

void PulseOutputs(SimStruct* S, int_T) {
  const PulseState& p = *StateOf<PulseState>(S);
  const double t = ssGetT(S);
  // The rounding allowance of AtOrAfter, at the scale of every number involved.
  const double tol = detail::TimeTolerance(detail::LargerMagnitude(t, p.delay), p.period);
  // Time since the first rising edge, negative while the delay has not passed.
  const double x = t - p.delay;
  bool high = false;
  // A t that rounding has left a hair before the delay still counts as having reached it.
  if (x >= -tol) {
    // With period 2, width 0.5 and delay 1, t = 5.25 gives x = 4.25, two whole periods and phase
    // 0.25, so the pulse is high. At t = 5.5 the phase is 0.5 and it is low.
    double phase = x - std::floor(x / p.period) * p.period;
    // If rounding leaves x just short of a whole number of periods, the phase comes out just under
    // the period and the rising edge would appear one step late. Folding it to 0 puts the edge on
    // time. The same line covers an x slightly below 0, where floor gives -1.
    if (phase >= p.period - tol || phase < 0.0) phase = 0.0;  // at a period's start
    // The falling edge has the same allowance: a phase within tol of the width is already low. A
    // width of 0 is therefore never high, and a width equal to the period has no low part, because
    // phases that near the period were folded to 0 above.
    high = phase < p.width - tol;
  }
  ssGetOutputPortRealSignal(S, 0)[0] = high ? p.amplitude : 0.0;
}

void PulseTerminate(SimStruct* S) {
  FreeState<PulseState>(S);
}

// ---- Sequence: row k of `values` at the k-th sample hit, 0 after the last row.

struct SequenceState {
  // `hit` is the index of the row to output next; from `rows` on the output is 0.
  std::size_t rows = 0, cols = 0, hit = 0;
  bool complex = false;
  std::vector<double> data;  // row by row; re, im interleaved when complex
};

void SequenceSizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "Sequence")) return;
  const mxArray* values = ssGetSFcnParam(S, kSequenceValues);
  // A row is one sample, so the columns give the port width: a 100-by-3 matrix plays 100 hits on a
  // port of width 3.
  DeclareSource(S, static_cast<int>(mxGetN(values)), SS_DOUBLE, mxIsComplex(values));
}

void SequenceSampleTimes(SimStruct* S) {
  detail::SetSampleTimeFrom(S, kSequenceSampleTime);
}

void SequenceStart(SimStruct* S) {
  detail::Guarded(S, [S] {
    const mxArray* values = ssGetSFcnParam(S, kSequenceValues);
    auto* state = new SequenceState;
    // Handed to PWork before the copying starts, so SequenceTerminate can free the record if the
    // reserve throws.
    ssGetPWork(S)[0] = state;
    state->rows = mxGetM(values);
    state->cols = mxGetN(values);
    state->complex = mxIsComplex(values);
    const double* pr = mxGetPr(values);
    const double* pi = mxGetPi(values);
    state->data.reserve(state->rows * state->cols * (state->complex ? 2 : 1));
    for (std::size_t r = 0; r < state->rows; ++r) {
      for (std::size_t c = 0; c < state->cols; ++c) {
        // mxArray data lies column by column, so row r of column c is at c * rows + r: in a 2-by-3
        // matrix, row 1 of column 2 is element 5. Storing it by rows lets SequenceOutputs copy a
        // sample in one run.
        state->data.push_back(pr[c * state->rows + r]);
        if (state->complex) state->data.push_back(pi[c * state->rows + r]);
      }
    }
  });
}

void SequenceOutputs(SimStruct* S, int_T) {
  const SequenceState& s = *StateOf<SequenceState>(S);
  // Doubles in one row, with two per column when complex. Row `hit` therefore starts at hit * n.
  const std::size_t n = s.cols * (s.complex ? 2 : 1);
  double* y = ssGetOutputPortRealSignal(S, 0);
  if (s.hit < s.rows) {
    std::memcpy(y, s.data.data() + s.hit * n, n * sizeof(double));
  } else {
    std::memset(y, 0, n * sizeof(double));
  }
}

void SequenceUpdate(SimStruct* S, int_T) {
  // The row moves on here and not in SequenceOutputs, so repeated output calls within a hit show
  // the same row. The count simply runs on past the last row.
  ++StateOf<SequenceState>(S)->hit;
}

void SequenceTerminate(SimStruct* S) {
  FreeState<SequenceState>(S);
}

}  // namespace

// ---- Parameter checks

std::optional<ParamProblem> CheckConstant(const mxArray* const* params) {
  const mxArray* value = params[kConstantValue];
  const mxArray* cls = params[kConstantClass];
  // The class comes first, because RealAt below can only be asked for elements of a numeric value.
  if (!FindNumericClass(mxGetClassID(value)))
    return ParamProblem{kConstantValue, "must be numeric"};
  // The shape test below would let a 0-by-1 value through, and the port would then have no width.
  if (mxIsEmpty(value)) return ParamProblem{kConstantValue, "must not be empty"};
  // One of the two dimensions must be 1, so 1-by-n and n-by-1 values both pass.
  if (mxGetNumberOfDimensions(value) > 2 || (mxGetM(value) != 1 && mxGetN(value) != 1))
    return ParamProblem{kConstantValue, "must be a scalar or a row"};
  // ConstantClass reads this parameter as text, so its type is settled before the call.
  if (!mxIsChar(cls)) return ParamProblem{kConstantClass, "must be a class name"};
  const NumericClass* out = ConstantClass(params);
  if (!out) return ParamProblem{kConstantClass, "unknown class '" + TextOf(cls) + "'"};
  // The test is on the output class, so a complex value also fails when a class such as int8 is
  // asked for by name.
  if (mxIsComplex(value) && out->id != mxDOUBLE_CLASS)
    return ParamProblem{kConstantValue, "a complex value must be of class double"};
  // Every element is looked at, since one NaN is enough to make the conversion meaningless.
  if (out->id == mxLOGICAL_CLASS) {
    for (std::size_t i = 0; i < mxGetNumberOfElements(value); ++i) {
      if (std::isnan(RealAt(value, i)))
        return ParamProblem{kConstantValue, "NaN cannot be converted to logical"};
    }
  }
  return std::nullopt;
}

std::optional<ParamProblem> CheckStep(const mxArray* const* params) {
  for (int key : {kStepTime, kStepBefore, kStepAfter}) {
    if (auto problem = RequireRealScalar(params, key)) return problem;
  }
  return std::nullopt;
}

std::optional<ParamProblem> CheckPulse(const mxArray* const* params) {
  for (int key : {kPulsePeriod, kPulseWidth, kPulseDelay, kPulseAmplitude}) {
    if (auto problem = RequireRealScalar(params, key)) return problem;
  }
  const double period = mxGetScalar(params[kPulsePeriod]);
  const double width = mxGetScalar(params[kPulseWidth]);
  // PulseOutputs divides by the period and takes phases modulo it.
  if (period <= 0.0) return ParamProblem{kPulsePeriod, "must be greater than 0"};
  // Both ends are allowed: 0 gives a pulse that stays low, and the full period one that stays high
  // after the delay.
  if (width < 0.0 || width > period)
    return ParamProblem{kPulseWidth, "must be between 0 and the period"};
  return std::nullopt;
}

std::optional<ParamProblem> CheckSequence(const mxArray* const* params) {
  const mxArray* values = params[kSequenceValues];
  // SequenceStart reads the elements through double pointers and by two dimensions, so other
  // classes and shapes must stop here.
  if (!mxIsDouble(values) || mxGetNumberOfDimensions(values) > 2)
    return ParamProblem{kSequenceValues, "must be a double matrix (one row per sample hit)"};
  if (mxIsEmpty(values)) return ParamProblem{kSequenceValues, "must not be empty"};
  return detail::RequireSampleTime(params, kSequenceSampleTime);
}

// ---- Binding

void BindConstant(SimStruct* S) {
  // No update function is needed, as the stored bytes do not change during a run.
  detail::BindCallbacks(S, ConstantSizes, InheritSampleTime, ConstantStart, ConstantOutputs,
                        nullptr, ConstantTerminate);
}

void BindStep(SimStruct* S) {
  detail::BindCallbacks(S, StepSizes, InheritSampleTime, StepStart, StepOutputs, nullptr,
                        StepTerminate);
  // Set after BindCallbacks, which takes no such function. Without it, tuned values would not
  // reach the record StepOutputs reads.
  S->callbacks.mdlProcessParameters = StepProcessParameters;
}

void BindPulse(SimStruct* S) {
  detail::BindCallbacks(S, PulseSizes, InheritSampleTime, PulseStart, PulseOutputs, nullptr,
                        PulseTerminate);
}

void BindSequence(SimStruct* S) {
  // Sequence differs from the other sources in having its own sample time and an update, because
  // its output depends on how many hits have passed.
  detail::BindCallbacks(S, SequenceSizes, SequenceSampleTimes, SequenceStart, SequenceOutputs,
                        SequenceUpdate, SequenceTerminate);
}

}  // namespace sfsim::builtins
