// The keys of every built-in, in dialog parameter order, with their defaults. The
// enum beside each list names the dialog parameter index of each key; the two are
// kept side by side so they cannot drift apart.
#pragma once

#include "engine/builtins/builtins.h"

namespace sfsim::builtins {

enum ConstantParam { kConstantValue, kConstantClass, kConstantParamCount };
inline constexpr KeySpec kConstantKeys[] = {
    {"value", KeyKind::Value, "1", "output value: real or complex, scalar or row"},
    {"class", KeyKind::Text, "\"\"",
     "output class (double, single, int8 ... uint32, logical); default: the class of value"},
};

enum StepParam { kStepTime, kStepBefore, kStepAfter, kStepParamCount };
inline constexpr KeySpec kStepKeys[] = {
    {"time", KeyKind::Value, "1", "time of the step in seconds"},
    {"before", KeyKind::Value, "0", "output before the step"},
    {"after", KeyKind::Value, "1", "output from the step on"},
};

enum PulseParam { kPulsePeriod, kPulseWidth, kPulseDelay, kPulseAmplitude, kPulseParamCount };
inline constexpr KeySpec kPulseKeys[] = {
    {"period", KeyKind::Value, "2", "period in seconds (> 0)"},
    {"width", KeyKind::Value, "1", "time the output is high in each period, seconds"},
    {"delay", KeyKind::Value, "0", "time of the first rising edge, seconds"},
    {"amplitude", KeyKind::Value, "1", "output while high (0 while low)"},
};

enum SequenceParam { kSequenceValues, kSequenceSampleTime, kSequenceParamCount };
inline constexpr KeySpec kSequenceKeys[] = {
    {"values", KeyKind::Rows, nullptr,
     "one row per sample hit, one column per output element; a plain list is one value "
     "per hit; 0 after the last row"},
    {"sample_time", KeyKind::Value, "-1", "period in seconds, or -1 to inherit"},
};

enum ToWorkspaceParam { kToWorkspaceVariable, kToWorkspaceParamCount };
inline constexpr KeySpec kToWorkspaceKeys[] = {
    {"variable", KeyKind::Text, "\"simout\"",
     "workspace variable: a struct with time, signals.values, signals.dimensions, blockName"},
};

enum TypedConstantParam {
  kTypedConstantType,
  kTypedConstantValue,
  kTypedConstantFields,
  kTypedConstantParamCount
};
inline constexpr KeySpec kTypedConstantKeys[] = {
    {"type", KeyKind::Text, nullptr,
     "registered type: Vector, CpxVector, Matrix, CpxMatrix, FilterParam, ResParam, "
     "TransferFn, StateMtcs, TesseraParam, LatticeParam"},
    {"value", KeyKind::Value, "[]", "the matrix of a Vector, CpxVector, Matrix or CpxMatrix"},
    {"fields", KeyKind::Fields, "{}", "the fields of a composite type, by name"},
};

// Callbacks and parameter checks, one pair per built-in.
void BindConstant(SimStruct* S);
std::optional<ParamProblem> CheckConstant(const mxArray* const* params);
void BindStep(SimStruct* S);
std::optional<ParamProblem> CheckStep(const mxArray* const* params);
void BindPulse(SimStruct* S);
std::optional<ParamProblem> CheckPulse(const mxArray* const* params);
void BindSequence(SimStruct* S);
std::optional<ParamProblem> CheckSequence(const mxArray* const* params);
void BindToWorkspace(SimStruct* S);
std::optional<ParamProblem> CheckToWorkspace(const mxArray* const* params);
void BindTypedConstant(SimStruct* S);
std::optional<ParamProblem> CheckTypedConstant(const mxArray* const* params);

}  // namespace sfsim::builtins
