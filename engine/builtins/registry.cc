/*
 * Holds the one table of built-in blocks and the searches over it. Each entry joins a block's name
 * to the function that binds its callbacks, its key list and its parameter check, so a block is
 * found by name and then handled through its entry. FindKey turns a key's name into its place in
 * the list, which is also the dialog parameter index the block's code uses. The compile-time
 * asserts tie each key list to its enum, and nothing here changes at run time.
 */
#include <iterator>

#include "engine/builtins/builtins.h"
#include "engine/builtins/keys.h"

namespace sfsim::builtins {
namespace {

// Entries are filled by position: name, summary, bind function, keys, check, the Simulink block it
// corresponds to, and how it differs from that block, null where nothing is noted. {} stands for
// an empty key list and goes with CheckNothing. Names must be unique, since a search stops at the
// first match. The Simulink name need not be: Constant and TypedConstant both give "Constant".
const BuiltinSpec kBuiltins[] = {
    {"Constant", "a constant value (real or complex, scalar or row, any numeric class)",
     BindConstant, kConstantKeys, CheckConstant, "Constant",
     "a value is a scalar or a row (no matrix signals)"},
    {"Step", "a step from `before` to `after` at `time`", BindStep, kStepKeys, CheckStep, "Step",
     "real double scalars only"},
    {"Pulse", "a periodic pulse: `amplitude` for `width` seconds of every `period`", BindPulse,
     kPulseKeys, CheckPulse, "Pulse Generator (time based)",
     "`width` is in seconds, not a percentage of the period"},
    {"Sequence", "a given sequence of values, one row per sample hit", BindSequence, kSequenceKeys,
     CheckSequence, "Repeating Sequence Stair",
     "the sequence is played once, then 0; it does not repeat"},
    {"ToWorkspace", "logs a double signal into a workspace variable (structure with time)",
     BindToWorkspace, kToWorkspaceKeys, CheckToWorkspace, "To Workspace",
     "always the \"Structure With Time\" format; no decimation or limit"},
    {"TypedConstant", "a constant typed value (Vector, Matrix, TransferFn, ...) by handle",
     BindTypedConstant, kTypedConstantKeys, CheckTypedConstant, "Constant",
     "its output is the handle of a registered type, which Simulink's Constant cannot make"},
    {"Gain", "multiplies its input by `gain`, elementwise", BindGain, kGainKeys, CheckGain, "Gain",
     "elementwise only (no matrix gain)"},
    {"Sum", "adds and subtracts its inputs elementwise, one input per sign", BindSum, kSumKeys,
     CheckSum, "Sum",
     "no \"|\" spacers; one input is passed through elementwise, where Simulink's sums a "
     "vector's elements"},
    {"Product", "multiplies (or divides) its inputs elementwise, one input per operator",
     BindProduct, kProductKeys, CheckProduct, "Product",
     "elementwise only; one input with \"*\" is passed through elementwise, where Simulink's "
     "multiplies a vector's elements"},
    {"UnitDelay", "its input of the previous hit (`initial` at the first); breaks loops",
     BindUnitDelay, kUnitDelayKeys, CheckUnitDelay, "Unit Delay", nullptr},
    {"SineWave", "bias + amplitude * sin(frequency*t + phase), rad/s; or sample-based",
     BindSineWave, kSineWaveKeys, CheckSineWave, "Sine Wave",
     "sample-based mode takes whole numbers of samples per period and offset samples"},
    {"ComplexToRealImag",
     "splits a signal into its real (port 0) and imaginary (port 1) parts",
     BindComplexToRealImag,
     {},
     CheckNothing,
     "Complex to Real-Imag",
     "both outputs always (no output selection)"},
    {"RealImagToComplex",
     "joins a real (port 0) and an imaginary (port 1) part",
     BindRealImagToComplex,
     {},
     CheckNothing,
     "Real-Imag to Complex",
     "both inputs always (no constant part)"},
    {"ComplexToMagnitudeAngle",
     "splits a signal into magnitude (port 0) and angle (port 1)",
     BindComplexToMagnitudeAngle,
     {},
     CheckNothing,
     "Complex to Magnitude-Angle",
     "both outputs always (no output selection)"},
    {"FromFile", "plays back a MAT-file variable ([t; u] or structure with time), interpolating",
     BindFromFile, kFromFileKeys, CheckFromFile, "From File",
     "also reads a structure with time (as ToWorkspace logs it); no timeseries objects"},
    {"FromWorkspace",
     "plays back a workspace variable (structure with or without time, [time, values...]), "
     "interpolating",
     BindFromWorkspace, kFromWorkspaceKeys, CheckFromWorkspace, "From Workspace",
     "a before key of its own; no cyclic repetition after the end; no timeseries objects"},
    {"FromAudio", "plays a sound file, one real element per channel in [-1, 1]", BindFromAudio,
     kFromAudioKeys, CheckFromAudio, "From Multimedia File (audio only)",
     "the whole file at its own rate, one frame per hit"},
    {"ToAudio", "writes its real input as a sound file, one channel per element", BindToAudio,
     kToAudioKeys, CheckToAudio, "To Multimedia File (audio only)",
     "WAV and FLAC only, through libsndfile"},
    {"DiscreteFilter", "an IIR filter num(z^-1) / den(z^-1) per element", BindDiscreteFilter,
     kDiscreteFilterKeys, CheckDiscreteFilter, "Discrete Filter",
     "computed in direct form II transposed (lfilter's form); `initial` still means the states "
     "of Simulink's default direct form II"},
    {"DiscreteTransferFcn", "an IIR filter num(z) / den(z) per element", BindDiscreteTransferFcn,
     kDiscreteTransferFcnKeys, CheckDiscreteTransferFcn, "Discrete Transfer Fcn",
     "computed in direct form II transposed; `initial` is the delay line of direct form II"},
    {"DiscreteFIR", "an FIR filter per element", BindDiscreteFIR, kDiscreteFIRKeys,
     CheckDiscreteFIR, "Discrete FIR Filter",
     "direct form only; the sum is formed in transposed order (within rounding of Simulink's)"},
    {"Biquad", "second-order sections in cascade, per element", BindBiquad, kBiquadKeys,
     CheckBiquad, "Biquad Filter",
     "direct form II transposed only; one gain at the input instead of a scale value per "
     "section; zero initial states"},
    {"Ground",
     "zeros, of the type, width and complexity its line takes",
     BindGround,
     {},
     CheckNothing,
     "Ground",
     nullptr},
    {"Terminator",
     "closes an output that nothing else reads",
     BindTerminator,
     {},
     CheckNothing,
     "Terminator",
     nullptr},
    {"Mux", "joins its inputs' elements into one vector", BindMux, kMuxKeys, CheckMux, "Mux",
     "a real vector (not a virtual bus): a real input in a complex output gets zero imaginary "
     "parts"},
    {"Demux", "splits its input's elements over its outputs", BindDemux, kDemuxKeys, CheckDemux,
     "Demux", "a count must divide the input's width evenly"},
    {"Saturation", "limits its real input to [lower, upper], elementwise", BindSaturation,
     kSaturationKeys, CheckSaturation, "Saturation", "real double signals only"},
    {"Switch", "passes input 0 or input 2 as the control (input 1) says, elementwise", BindSwitch,
     kSwitchKeys, CheckSwitch, "Switch", "double signals only; no zero-crossing detection"},
};

// A key added to a list but not to its enum, or the other way round, stops the build here. Without
// this the count would disagree with the list, and every key after the gap would be read from its
// neighbour's index. Two keys in the wrong order pass unnoticed, as only lengths are compared.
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
// The enum's names begin with kSine, not kSineWave, so its count does too.
static_assert(std::size(kSineWaveKeys) == kSineParamCount);
static_assert(std::size(kFromFileKeys) == kFromFileParamCount);
static_assert(std::size(kFromAudioKeys) == kFromAudioParamCount);
// FromWorkspace has one key fewer than FromFile, 5 against 6, because it takes no file.
static_assert(std::size(kFromWorkspaceKeys) == kFromWorkspaceParamCount);
static_assert(std::size(kToAudioKeys) == kToAudioParamCount);
// FilterParam serves two lists, so each is checked against the same count. A key added for
// DiscreteFilter alone breaks the next assert until DiscreteTransferFcn has it too.
static_assert(std::size(kDiscreteFilterKeys) == kFilterParamCount);
static_assert(std::size(kDiscreteTransferFcnKeys) == kFilterParamCount);
static_assert(std::size(kDiscreteFIRKeys) == kFirParamCount);
static_assert(std::size(kBiquadKeys) == kBiquadParamCount);
static_assert(std::size(kMuxKeys) == kMuxParamCount);
static_assert(std::size(kDemuxKeys) == kDemuxParamCount);
static_assert(std::size(kSaturationKeys) == kSaturationParamCount);
// The asserts are written by hand, one per list: a new built-in with keys has no such protection
// until its own line is added.
static_assert(std::size(kSwitchKeys) == kSwitchParamCount);

}  // namespace

// The span takes its length from the array, so a new entry is included without a count to update.
// It refers to the table itself and stays valid for the whole run; the order is that of the table.
std::span<const BuiltinSpec> AllBuiltins() {
  return kBuiltins;
}

// The returned pointer leads into the table, so the caller must not free it; null means that no
// built-in has the name.
const BuiltinSpec* FindBuiltin(std::string_view name) {
  for (const BuiltinSpec& b : kBuiltins) {
    // The match is exact and minds case: "Gain" is found, "gain" is not. Only the built-in's own
    // name counts, so "Unit Delay", the Simulink name of UnitDelay, finds nothing.
    if (name == b.name) return &b;
  }
  return nullptr;
}

// The index depends on the block: "after" is 4 in FromFile (kFromFileAfter) but 3 in FromWorkspace
// (kFromWorkspaceAfter). A result is therefore good only for the spec it was asked of.
int FindKey(const BuiltinSpec& spec, std::string_view key) {
  // For a block without keys the loop does not run, and any name gives -1.
  for (std::size_t i = 0; i < spec.keys.size(); ++i) {
    if (key == spec.keys[i].name) return static_cast<int>(i);
  }
  // Index 0 is a real key, so a caller must compare with -1, not test for zero, before using the
  // result.
  return -1;
}

}  // namespace sfsim::builtins
