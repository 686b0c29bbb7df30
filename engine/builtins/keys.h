// The keys of every built-in, in dialog parameter order, with their defaults. The
// enum beside each list names the dialog parameter index of each key; the two are
// kept side by side so they cannot drift apart.
#pragma once

#include "engine/builtins/builtins.h"

namespace sfsim::builtins {

// The sample time of a block that may also inherit one.
inline constexpr KeySpec kSampleTimeKey{"sample_time", KeyKind::Value, "-1",
                                        "period in seconds, or -1 to inherit"};

// The enumerators number from 0, so the closing kConstantParamCount is 2, the length of the list
// below; the registry asserts that at compile time. The assert sees only the length: swapping two
// entries on one side alone still compiles, and the block then reads the wrong parameter.
enum ConstantParam { kConstantValue, kConstantClass, kConstantParamCount };
// Text defaults carry their own quotes inside the literal, while value defaults are bare
// expressions such as 1 or [1, 0.5]. A new text key needs those inner quotes too.
inline constexpr KeySpec kConstantKeys[] = {
    {"value", KeyKind::Value, "1", "output value: real or complex, scalar or row"},
    {"class", KeyKind::Text, "\"\"",
     "output class (double, single, int8 ... uint32, logical); default: the class of value"},
};

enum StepParam { kStepTime, kStepBefore, kStepAfter, kStepParamCount };
// With the defaults the output is 0 until 1 s and 1 from 1 s on; the moment of the step itself
// belongs to `after`.
inline constexpr KeySpec kStepKeys[] = {
    {"time", KeyKind::Value, "1", "time of the step in seconds"},
    {"before", KeyKind::Value, "0", "output before the step"},
    {"after", KeyKind::Value, "1", "output from the step on"},
};

enum PulseParam { kPulsePeriod, kPulseWidth, kPulseDelay, kPulseAmplitude, kPulseParamCount };
// The defaults give 1 for the first second of each 2 s period. A width of 50 means 50 seconds, not
// half the period.
inline constexpr KeySpec kPulseKeys[] = {
    {"period", KeyKind::Value, "2", "period in seconds (> 0)"},
    {"width", KeyKind::Value, "1", "time the output is high in each period, seconds"},
    {"delay", KeyKind::Value, "0", "time of the first rising edge, seconds"},
    {"amplitude", KeyKind::Value, "1", "output while high (0 while low)"},
};

enum SequenceParam { kSequenceValues, kSequenceSampleTime, kSequenceParamCount };
// `values` has a null default, so code that reads defaults must allow for null. The list [3, 4, 5]
// is one element over three hits, then 0 from the fourth; three elements at one hit need a row of
// their own.
inline constexpr KeySpec kSequenceKeys[] = {
    {"values", KeyKind::Rows, nullptr,
     "one row per sample hit, one column per output element; a plain list is one value "
     "per hit; 0 after the last row"},
    kSampleTimeKey,
};

enum ToWorkspaceParam { kToWorkspaceVariable, kToWorkspaceParamCount };
// FromFile also reads the struct this block logs, so a change to its layout affects both blocks.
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
// `type` decides which of the other two keys counts: `value` serves the four matrix types its text
// names, `fields` the composite ones. Both stay in the list for every type, so the indices do not
// depend on it.
inline constexpr KeySpec kTypedConstantKeys[] = {
    {"type", KeyKind::Text, nullptr,
     "registered type: Vector, CpxVector, Matrix, CpxMatrix, FilterParam, ResParam, "
     "TransferFn, StateMtcs, TesseraParam, LatticeParam"},
    {"value", KeyKind::Value, "[]", "the matrix of a Vector, CpxVector, Matrix or CpxMatrix"},
    {"fields", KeyKind::Fields, "{}", "the fields of a composite type, by name"},
};

// gain.cc uses this index three times: in its ElementwiseKind, in CheckGain and in Outputs. All
// three go through the name, so a key put before `gain` needs only the enum and the list changed
// together.
enum GainParam { kGainGain, kGainParamCount };
// A gain [1, 2, 3] on the scalar input 2 gives [2, 4, 6], a wider output than the input.
inline constexpr KeySpec kGainKeys[] = {
    {"gain", KeyKind::Value, "1",
     "real or complex; a scalar, or one value per element (the output then has that width)"},
};

enum SumParam { kSumSigns, kSumParamCount };
// The length of the text sets the number of inputs: "+-" gives input 0 minus input 1, and "++-"
// adds a third port.
inline constexpr KeySpec kSumKeys[] = {
    {"signs", KeyKind::Text, "\"++\"", "one input per character: + adds it, - subtracts it"},
};

enum ProductParam { kProductOps, kProductParamCount };
inline constexpr KeySpec kProductKeys[] = {
    {"ops", KeyKind::Text, "\"**\"",
     "one input per character: * multiplies by it, / divides by it"},
};

enum UnitDelayParam { kUnitDelayInitial, kUnitDelaySampleTime, kUnitDelayParamCount };
// The shared sample time entry is copied in here, and its place at the end must match
// kUnitDelaySampleTime.
inline constexpr KeySpec kUnitDelayKeys[] = {
    {"initial", KeyKind::Value, "0",
     "output at the first hit: real or complex, a scalar or one value per element"},
    kSampleTimeKey,
};

// Parameters of both modes are numbered in one run, so kSineSampleTime is 7 whichever mode is
// chosen.
enum SineWaveParam {
  kSineType,
  kSineAmplitude,
  kSineBias,
  kSineFrequency,
  kSinePhase,
  kSineSamplesPerPeriod,
  kSineOffsetSamples,
  kSineSampleTime,
  kSineParamCount
};
// Frequency and phase serve the time-based mode, samples_per_period and offset_samples the
// sample-based one; amplitude, bias and sample_time serve both. With 10 samples per period each
// hit moves the angle by 2 pi / 10, and an offset of 5 shifts the sine by half a period.
inline constexpr KeySpec kSineWaveKeys[] = {
    {"sine_type", KeyKind::Text, "\"time\"",
     "\"time\": from the simulation time; \"sample\": from the count of hits"},
    {"amplitude", KeyKind::Value, "1", "a scalar or one value per element"},
    {"bias", KeyKind::Value, "0", "added to the sine; a scalar or one value per element"},
    {"frequency", KeyKind::Value, "1", "time-based: rad/s; a scalar or one value per element"},
    {"phase", KeyKind::Value, "0", "time-based: rad; a scalar or one value per element"},
    {"samples_per_period", KeyKind::Value, "10",
     "sample-based: hits per period, a whole number >= 1; a scalar or one per element"},
    {"offset_samples", KeyKind::Value, "0",
     "sample-based: phase in hits, a whole number; a scalar or one per element"},
    kSampleTimeKey,
};

// How a recording plays back between and beyond its samples (FromFile, FromWorkspace).
inline constexpr KeySpec kInterpolationKey{
    "interpolation", KeyKind::Text, "\"linear\"",
    "between samples: \"linear\" interpolation or \"zoh\" (hold the earlier sample)"};
// Take samples 3 at 1 s and 4 at 2 s: at 0 s "linear" continues the slope back to 2, "hold" gives
// 3 and "zero" gives 0.
inline constexpr KeySpec kBeforeKey{
    "before", KeyKind::Text, "\"linear\"",
    "before the first sample: \"linear\" extrapolation, \"hold\" it, or \"zero\""};
// Only the description is shared, because the defaults differ: FromFile goes on linearly after its
// last sample, FromWorkspace drops to zero. A shared KeySpec, as for `before`, would force one
// default on both.
inline constexpr const char* kAfterMeaning =
    "after the last sample: \"linear\" extrapolation, \"hold\" it, or \"zero\"";

// The three playback keys sit at 2, 3 and 4 here but at 1, 2 and 3 in FromWorkspaceParam. Code
// common to both blocks therefore takes the indices in a PlaybackKeys instead of assuming them.
enum FromFileParam {
  kFromFileFile,
  kFromFileVariable,
  kFromFileInterpolation,
  kFromFileBefore,
  kFromFileAfter,
  kFromFileSampleTime,
  kFromFileParamCount
};
// In the matrix form time runs along the columns: a 3 x 100 matrix is 100 points of a two-element
// signal.
inline constexpr KeySpec kFromFileKeys[] = {
    {"file", KeyKind::Text, nullptr, "MAT-file to read (relative to the working directory)"},
    {"variable", KeyKind::Text, nullptr,
     "a double matrix [t; u] (times in the first row, one column per time point) or a "
     "structure with time (as ToWorkspace logs it)"},
    kInterpolationKey,
    kBeforeKey,
    {"after", KeyKind::Text, "\"linear\"", kAfterMeaning},
    kSampleTimeKey,
};

enum FromWorkspaceParam {
  kFromWorkspaceVariable,
  kFromWorkspaceInterpolation,
  kFromWorkspaceBefore,
  kFromWorkspaceAfter,
  kFromWorkspaceSampleTime,
  kFromWorkspaceParamCount
};
// The matrix form is the transpose of FromFile's: time is the first column, so 100 points of two
// elements make a 100 x 3 matrix.
inline constexpr KeySpec kFromWorkspaceKeys[] = {
    {"variable", KeyKind::Text, "\"simin\"",
     "workspace variable: a structure with time, a structure without time (one row per "
     "hit) or a double matrix [time, values...]"},
    kInterpolationKey,
    kBeforeKey,
    {"after", KeyKind::Text, "\"zero\"", kAfterMeaning},
    kSampleTimeKey,
};

enum FromAudioParam {
  kFromAudioFile,
  kFromAudioChannels,
  kFromAudioSampleTime,
  kFromAudioParamCount
};
// `sample_time` is written out instead of using kSampleTimeKey, because -1 here takes the file's
// own rate and inherits nothing: a file at 8000 samples per second runs at 1/8000 s. Channels [2,
// 1] output the second channel first.
inline constexpr KeySpec kFromAudioKeys[] = {
    {"file", KeyKind::Text, nullptr, "sound file to read: WAV, FLAC, Ogg, ... (libsndfile)"},
    {"channels", KeyKind::Value, "[]",
     "the channels to output, counted from 1, one element each; [] for all"},
    {"sample_time", KeyKind::Value, "-1",
     "-1 for 1/samplerate of the file; a given period must be that one"},
};

enum ToAudioParam {
  kToAudioFile,
  kToAudioRate,
  kToAudioFormat,
  kToAudioEncoding,
  kToAudioParamCount
};
// An input with a sample time of 1/8000 s gives a rate of 8000 when `rate` is []. The encodings
// allowed depend on `format`, so neither text can be judged alone: "float" goes with "wav" but not
// with "flac".
inline constexpr KeySpec kToAudioKeys[] = {
    {"file", KeyKind::Text, nullptr, "sound file to write (relative to the working directory)"},
    {"rate", KeyKind::Value, "[]",
     "samples per second; [] takes 1/(the input's sample time), a rate given must equal it"},
    {"format", KeyKind::Text, "\"wav\"", "\"wav\" or \"flac\""},
    {"encoding", KeyKind::Text, "\"pcm16\"",
     "\"pcm16\", \"pcm24\", or for wav also \"float\" and \"double\""},
};

// DiscreteFilter and DiscreteTransferFcn share their keys' layout.
enum FilterParam { kFilterNum, kFilterDen, kFilterInitial, kFilterSampleTime, kFilterParamCount };
// The defaults mean y[k] = u[k] - 0.5 y[k-1], so a unit impulse gives 1, -0.5, 0.25. LinearFilter
// fills the shorter list with zeros at its end, which fits ascending powers.
inline constexpr KeySpec kDiscreteFilterKeys[] = {
    {"num", KeyKind::Value, "1",
     "numerator coefficients, ascending powers of z^-1; real or complex"},
    {"den", KeyKind::Value, "[1, 0.5]",
     "denominator coefficients, ascending powers of z^-1, the first not 0; real or complex"},
    {"initial", KeyKind::Value, "0",
     "initial states of direct form II (w[-1] ... w[-n]): a scalar or one per state"},
    kSampleTimeKey,
};
// The same default numbers as in kDiscreteFilterKeys give another filter, as the powers descend: 1
// / (z + 0.5) is z^-1 / (1 + 0.5 z^-1). Its numerator in ascending powers is [0, 1], and the
// impulse response starts one hit later: 0, 1, -0.5.
inline constexpr KeySpec kDiscreteTransferFcnKeys[] = {
    {"num", KeyKind::Value, "1",
     "numerator coefficients, descending powers of z, order <= den's; real or complex"},
    {"den", KeyKind::Value, "[1, 0.5]",
     "denominator coefficients, descending powers of z, the first not 0; real or complex"},
    {"initial", KeyKind::Value, "0",
     "initial states (w[-1] ... w[-n] of direct form II): a scalar or one per state"},
    kSampleTimeKey,
};

enum FirParam { kFirCoefficients, kFirInitial, kFirSampleTime, kFirParamCount };
// The defaults average the last two inputs: 2 then 4 gives 1 then 3. With `initial` 2 the first
// output is 0.5 * 2 + 0.5 * 2 = 2, since the past input counts.
inline constexpr KeySpec kDiscreteFIRKeys[] = {
    {"coefficients", KeyKind::Value, "[0.5, 0.5]",
     "b0, b1, ...: ascending powers of z^-1; real or complex"},
    {"initial", KeyKind::Value, "0", "the past inputs u[-1] ... u[-n]: a scalar or one per state"},
    kSampleTimeKey,
};

enum BiquadParam { kBiquadSos, kBiquadGain, kBiquadSampleTime, kBiquadParamCount };
// Each row holds six numbers with a0 in fourth place, so the default is a single section. There is
// no `initial` key: the states start at zero.
inline constexpr KeySpec kBiquadKeys[] = {
    {"sos", KeyKind::Value, "[1, 0.3, 0.4, 1, 0.1, 0.2]",
     "second-order sections, one row [b0 b1 b2 a0 a1 a2] each (MATLAB's sos), run in order"},
    {"gain", KeyKind::Value, "1", "scales the input of the first section"},
    kSampleTimeKey,
};

enum MuxParam { kMuxInputs, kMuxParamCount };
// A lone number is a count, not a width: 2 means two inputs, while [2, 3] means two inputs of
// widths 2 and 3 and an output of width 5.
inline constexpr KeySpec kMuxKeys[] = {
    {"inputs", KeyKind::Value, "2",
     "the number of inputs, or a row of their widths (-1: from the line)"},
};

enum DemuxParam { kDemuxOutputs, kDemuxParamCount };
// On an input of width 6, a count of 2 gives 3 and 3, and [2, -1] gives 2 and 4. A count of 4 does
// not fit, as it must divide the width.
inline constexpr KeySpec kDemuxKeys[] = {
    {"outputs", KeyKind::Value, "2",
     "the number of outputs (the input split evenly), or a row of their widths (-1: the rest)"},
};

// Upper comes before lower, the reverse of the usual [lower, upper], so index 0 is the upper
// limit.
enum SaturationParam { kSaturationUpper, kSaturationLower, kSaturationParamCount };
inline constexpr KeySpec kSaturationKeys[] = {
    {"upper", KeyKind::Value, "0.5", "upper limit: a scalar or one per element"},
    {"lower", KeyKind::Value, "-0.5", "lower limit, not above upper: a scalar or one per element"},
};

enum SwitchParam { kSwitchCriteria, kSwitchThreshold, kSwitchParamCount };
// The name u2 counts ports from 1 as Simulink does, while the port numbers here count from 0. A
// control of exactly 0 with threshold 0 passes input 0 under ">=" and input 2 under ">". The
// threshold has no part in "u2 ~= 0".
inline constexpr KeySpec kSwitchKeys[] = {
    {"criteria", KeyKind::Text, "\"u2 >= Threshold\"",
     "when input 0 passes: \"u2 >= Threshold\", \"u2 > Threshold\" or \"u2 ~= 0\" (u2: "
     "the control, port 1); else input 2"},
    {"threshold", KeyKind::Value, "0", "a scalar or one per element"},
};

// Callbacks and parameter checks, one pair per built-in.
void BindConstant(SimStruct* S);
// A check receives the parameters as an array in the order of the block's enum and returns nullopt
// when it finds no problem.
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
// Runs the common elementwise binding first and then sets mdlOutputs to Gain's own function.
void BindGain(SimStruct* S);
std::optional<ParamProblem> CheckGain(const mxArray* const* params);
void BindSum(SimStruct* S);
std::optional<ParamProblem> CheckSum(const mxArray* const* params);
void BindProduct(SimStruct* S);
std::optional<ParamProblem> CheckProduct(const mxArray* const* params);
void BindUnitDelay(SimStruct* S);
std::optional<ParamProblem> CheckUnitDelay(const mxArray* const* params);
void BindSineWave(SimStruct* S);
std::optional<ParamProblem> CheckSineWave(const mxArray* const* params);
// Has no check of its own, as it has no keys; its registry entry names CheckNothing. The same
// holds for RealImagToComplex, ComplexToMagnitudeAngle, Ground and Terminator.
void BindComplexToRealImag(SimStruct* S);
void BindRealImagToComplex(SimStruct* S);
void BindComplexToMagnitudeAngle(SimStruct* S);
void BindFromFile(SimStruct* S);
std::optional<ParamProblem> CheckFromFile(const mxArray* const* params);
void BindFromWorkspace(SimStruct* S);
std::optional<ParamProblem> CheckFromWorkspace(const mxArray* const* params);
void BindFromAudio(SimStruct* S);
std::optional<ParamProblem> CheckFromAudio(const mxArray* const* params);
void BindToAudio(SimStruct* S);
std::optional<ParamProblem> CheckToAudio(const mxArray* const* params);
void BindDiscreteFilter(SimStruct* S);
std::optional<ParamProblem> CheckDiscreteFilter(const mxArray* const* params);
void BindDiscreteTransferFcn(SimStruct* S);
std::optional<ParamProblem> CheckDiscreteTransferFcn(const mxArray* const* params);
void BindDiscreteFIR(SimStruct* S);
std::optional<ParamProblem> CheckDiscreteFIR(const mxArray* const* params);
void BindBiquad(SimStruct* S);
std::optional<ParamProblem> CheckBiquad(const mxArray* const* params);
void BindGround(SimStruct* S);
void BindTerminator(SimStruct* S);
void BindMux(SimStruct* S);
std::optional<ParamProblem> CheckMux(const mxArray* const* params);
void BindDemux(SimStruct* S);
std::optional<ParamProblem> CheckDemux(const mxArray* const* params);
void BindSaturation(SimStruct* S);
std::optional<ParamProblem> CheckSaturation(const mxArray* const* params);
void BindSwitch(SimStruct* S);
std::optional<ParamProblem> CheckSwitch(const mxArray* const* params);
// For built-ins without keys.
std::optional<ParamProblem> CheckNothing(const mxArray* const* params);

}  // namespace sfsim::builtins
