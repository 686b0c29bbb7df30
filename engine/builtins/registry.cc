#include <iterator>

#include "engine/builtins/builtins.h"
#include "engine/builtins/keys.h"

namespace sfsim::builtins {
namespace {

const BuiltinSpec kBuiltins[] = {
    {"Constant", "a constant value (real or complex, scalar or row, any numeric class)",
     BindConstant, kConstantKeys, CheckConstant},
    {"Step", "a step from `before` to `after` at `time`", BindStep, kStepKeys, CheckStep},
    {"Pulse", "a periodic pulse: `amplitude` for `width` seconds of every `period`", BindPulse,
     kPulseKeys, CheckPulse},
    {"Sequence", "a given sequence of values, one row per sample hit", BindSequence, kSequenceKeys,
     CheckSequence},
    {"ToWorkspace", "logs a double signal into a workspace variable (structure with time)",
     BindToWorkspace, kToWorkspaceKeys, CheckToWorkspace},
    {"TypedConstant", "a constant typed value (Vector, Matrix, TransferFn, ...) by handle",
     BindTypedConstant, kTypedConstantKeys, CheckTypedConstant},
    {"Gain", "multiplies its input by `gain`, elementwise", BindGain, kGainKeys, CheckGain},
    {"Sum", "adds and subtracts its inputs elementwise, one input per sign", BindSum, kSumKeys,
     CheckSum},
    {"Product", "multiplies (or divides) its inputs elementwise, one input per operator",
     BindProduct, kProductKeys, CheckProduct},
    {"UnitDelay", "its input of the previous hit (`initial` at the first); breaks loops",
     BindUnitDelay, kUnitDelayKeys, CheckUnitDelay},
    {"SineWave", "bias + amplitude * sin(2*pi*frequency*t + phase)", BindSineWave, kSineWaveKeys,
     CheckSineWave},
    {"ComplexToRealImag",
     "splits a signal into its real (port 0) and imaginary (port 1) parts",
     BindComplexToRealImag,
     {},
     CheckNothing},
    {"RealImagToComplex",
     "joins a real (port 0) and an imaginary (port 1) part",
     BindRealImagToComplex,
     {},
     CheckNothing},
    {"ComplexToMagnitudeAngle",
     "splits a signal into magnitude (port 0) and angle (port 1)",
     BindComplexToMagnitudeAngle,
     {},
     CheckNothing},
    {"FromFile", "plays back a MAT-file variable (structure with time or [time, values...])",
     BindFromFile, kFromFileKeys, CheckFromFile},
    {"FromWorkspace",
     "plays back a workspace variable (structure with or without time, [time, values...])",
     BindFromWorkspace, kFromWorkspaceKeys, CheckFromWorkspace},
    {"FromAudio", "plays a sound file, one real element per channel in [-1, 1]", BindFromAudio,
     kFromAudioKeys, CheckFromAudio},
    {"ToAudio", "writes its real input as a sound file, one channel per element", BindToAudio,
     kToAudioKeys, CheckToAudio},
};

static_assert(std::size(kConstantKeys) == kConstantParamCount);
static_assert(std::size(kStepKeys) == kStepParamCount);
static_assert(std::size(kPulseKeys) == kPulseParamCount);
static_assert(std::size(kSequenceKeys) == kSequenceParamCount);
static_assert(std::size(kToWorkspaceKeys) == kToWorkspaceParamCount);
static_assert(std::size(kTypedConstantKeys) == kTypedConstantParamCount);
static_assert(std::size(kGainKeys) == kGainParamCount);
static_assert(std::size(kSumKeys) == kSumParamCount);
static_assert(std::size(kProductKeys) == kProductParamCount);
static_assert(std::size(kUnitDelayKeys) == kUnitDelayParamCount);
static_assert(std::size(kSineWaveKeys) == kSineParamCount);
static_assert(std::size(kFromFileKeys) == kFromFileParamCount);
static_assert(std::size(kFromAudioKeys) == kFromAudioParamCount);
static_assert(std::size(kFromWorkspaceKeys) == kFromWorkspaceParamCount);
static_assert(std::size(kToAudioKeys) == kToAudioParamCount);
static_assert(std::size(kFromFileKeys) == kFromFileParamCount);
static_assert(std::size(kFromAudioKeys) == kFromAudioParamCount);
static_assert(std::size(kToAudioKeys) == kToAudioParamCount);

}  // namespace

std::span<const BuiltinSpec> AllBuiltins() {
  return kBuiltins;
}

const BuiltinSpec* FindBuiltin(std::string_view name) {
  for (const BuiltinSpec& b : kBuiltins) {
    if (name == b.name) return &b;
  }
  return nullptr;
}

int FindKey(const BuiltinSpec& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.keys.size(); ++i) {
    if (key == spec.keys[i].name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace sfsim::builtins
