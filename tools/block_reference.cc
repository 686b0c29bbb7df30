/*
 * Holds the reference of the block set as constant tables: parameters, ports and messages of each
 * block, tied together by one row in kBlocks. Help and docs are written from these rows, reached
 * through AllBlocks and FindBlock. BlamedParameters uses the same message rows in the other
 * direction, going from an error text to the dialog parameters it is about. So a message's text is
 * a lookup key as well as documentation, and a parameter's place in its table is its dialog
 * number.
 */
#include "tools/block_reference.h"

namespace sfsim::reference {
namespace {

// Shared by several blocks at different parameter numbers. That is not ambiguous, as a message is
// looked up within one block's table.
constexpr const char* kSampleTimeMessage = "Invalid sample time parameter!";

// ---- polecast

constexpr Param kPolecastParams[] = {
    {"placement mode",
     "1 automatic, 2 given poles (input 1), 3 guided by a reference (input 1); chooses the "
     "inputs at set-up"},
    {"trigger kind",
     "of the conversion trigger: 1 level, 2 inverted level, 3 rising, 4 falling, "
     "5 any change"},
};
// The row's index is the port number, from 0. Where the trigger sits depends on the placement
// mode: input 1 for mode 1, input 2 for modes 2 and 3, so mode 1 has no third input.
constexpr Port kPolecastInputs[] = {
    {"`TransferFn`", "1", "the transfer function num/den to convert"},
    {"`CpxVector` (placement 2, 3) or double, real (placement 1)", "1",
     "given poles (2) or reference (3); with placement 1 the trigger level"},
    {"double, real (placement 2, 3 only)", "1", "trigger level: high when > 0"},
};
// Backquotes are Markdown code quotes; the terminal help strips them.
constexpr Port kPolecastOutputs[] = {
    {"`ResParam`", "1",
     "resonator poles z, gains r, weights w and direct term d, owned by the block"},
};
// After the text come the first and last parameter concerned, counted from 1. The later members,
// scalarCheck and phase, keep their defaults when a row stops there.
constexpr Message kPolecastMessages[] = {
    {"Invalid placement mode: must be 1, 2 or 3", 1, 1},
    {"Invalid trigger kind: must be 1 to 5", 2, 2},
};

// ---- specpicker

constexpr Param kSpecpickerParams[] = {
    {"filter class",
     "1 to 5 (`fclass` = value - 1): classes 1 and 2 take no ripple, classes 3 and 4 a "
     "passband ripple (parameter 6), class 5 a ripple and a stopband attenuation "
     "(parameters 6, 7)"},
    {"band type",
     "1 to 4 (`type` = value - 1): 1 and 2 one cutoff frequency (by convention low-pass, "
     "high-pass), 3 and "
     "4 two band edges and an even order (band-pass, band-stop)"},
    {"order", "filter order, at least 1; even for band types 3 and 4"},
    {"frequency 1", "cutoff frequency, or the lower band edge, in (0, 0.5) of the sample rate"},
    {"frequency 2", "the upper band edge for band types 3 and 4, above frequency 1"},
    {"ripple", "peak-to-peak passband ripple Rp, above 0 for classes 3 to 5"},
    {"attenuation", "minimum stopband attenuation Rs, above 0 and not below Rp for class 5"},
    {"sample time", "period of the block, offset 0"},
};
// The block has no table of inputs; its row in kBlocks gives an empty list instead.
constexpr Port kSpecpickerOutputs[] = {
    {"`FilterParam`", "1", "{fclass, type, order, w, R} as the dialog says, owned by the block"},
};
// The intervals in these texts are for the values after 1 is subtracted: filter class 5 is 4, the
// top of [0, 4], and band type 4 is 3. Messages on a relation, such as frequency 1 against
// frequency 2, name both parameters because either may be the one to change.
constexpr Message kSpecpickerMessages[] = {
    {"Invalid 'order' parameter!", 3, 3},
    {"Invalid cutoff frequency / frequency 1.!", 4, 4},
    {"Invalid frequency 2.!", 5, 5},
    {"Invalid 'Peak-to-peak ripple' parameter!", 6, 6},
    {"Invalid 'Minimum stopband attenuation' parameter!", 7, 7},
    {"'class' must be within the interval of [0, 4]", 1, 1},
    {"'type' must be within the interval of [0, 3]", 2, 2},
    {"'order' must be at least 1", 3, 3},
    {"Cutoff frequencies must be within the interval of (0, 0.5)", 4, 5},
    {"Cutoff frequency 1. must be less than frequency 2.", 4, 5},
    {"'order' must be even", 3, 3},
    {"Peak-to-peak ripple must be greater than 0", 6, 6},
    {"Minimum stopband attenuation must be greater than 0", 7, 7},
    {"Invalid Rp and Rs values", 6, 7},
};

// ---- Ringset

constexpr Param kRingsetParams[] = {
    {"feedback flag", "nonzero: the bank is driven by u - s (feedback); 0: by u"},
    {"parameter trigger kind",
     "of the trigger on input 2: 1 level, 2 inverted level, 3 rising, "
     "4 falling, 5 any change"},
    {"state trigger kind", "of the trigger on input 4, as above"},
    {"sample time", "period of the block, offset 0"},
};
// Each offered value is followed by its own trigger: parameters on input 1 with the trigger on
// input 2, states on input 3 with the trigger on input 4. The trigger texts in the parameter table
// use these numbers.
constexpr Port kRingsetInputs[] = {
    {"double, complex", "1", "sample u (direct feedthrough)"},
    {"`ResParam`", "1", "parameters offered; taken when the parameter trigger fires"},
    {"double, real", "1", "parameter trigger level: high when > 0"},
    {"`CpxVector`", "1", "states offered; loaded when the state trigger fires"},
    {"double, real", "1", "state trigger level: high when > 0"},
};
// The last output is a typed value with the states, the other two are plain complex samples.
constexpr Port kRingsetOutputs[] = {
    {"double, complex", "1", "state sum s"},
    {"double, complex", "1", "filter output y"},
    {"`CpxVector`", "1", "the block's state vector (n x 1)"},
};
// The feedback flag has no message, since zero and nonzero both have a meaning.
constexpr Message kRingsetMessages[] = {
    {"Invalid parameter trigger kind: must be 1 to 5", 2, 2},
    {"Invalid state trigger kind: must be 1 to 5", 3, 3},
    {kSampleTimeMessage, 4, 4},
};

// ---- Ringcell

constexpr Param kRingcellParams[] = {
    {"frequency unit", "1: angles in cycles per sample; any other value: radians"},
    {"zeros switch", "0: no zeros input; 1: zeros on input 1 (the trigger moves to input 2)"},
    {"trigger kind",
     "of the rebuild trigger: 1 level, 2 inverted level, 3 rising, 4 falling, "
     "5 any change"},
};
// The rows match the ports one to one only with zeros switch 1. With switch 0 the second row is
// the trigger level and the third port doesn't exist.
constexpr Port kRingcellInputs[] = {
    {"`Vector`", "1", "resonator angles"},
    {"`CpxVector` (zeros switch 1) or double, real (switch 0)", "1",
     "zeros; with zeros switch 0 the trigger level"},
    {"double, real (zeros switch 1 only)", "1", "trigger level: high when > 0"},
};
constexpr Port kRingcellOutputs[] = {
    {"`ResParam`", "1", "the block's parameter set, rebuilt when the trigger fires"},
};
// No row for the frequency unit, as any value other than 1 means radians.
constexpr Message kRingcellMessages[] = {
    {"Invalid zeros switch: must be 0 or 1", 2, 2},
    {"Invalid trigger kind: must be 1 to 5", 3, 3},
};

// ---- tessera

constexpr Param kTesseraParams[] = {
    {"load trigger kind",
     "of the trigger on input 3: 1 level, 2 inverted level, 3 rising, "
     "4 falling, 5 any change"},
    {"sample time", "period of the block, offset 0"},
};
// The load trigger on input 3 acts on input 2 only; sample and coefficients go straight through to
// the output.
constexpr Port kTesseraInputs[] = {
    {"double, real", "1", "sample u (direct feedthrough)"},
    {"`TesseraParam`", "1", "coefficients {m, M} (direct feedthrough)"},
    {"`Vector`", "1", "delay-line values offered; loaded when the load trigger fires"},
    {"double, real", "1", "load trigger level: high when > 0"},
};
// For a delay line of one value X = 2 with m = 2 and M = 3, the linear part is 4 and the quadratic
// part 2 * 3 * 2 = 12, so y = 16.
constexpr Port kTesseraOutputs[] = {
    {"double, real", "1", "filter output y = m'X + X'MX"},
    {"`Vector`", "1", "the block's delay line X (N x 1)"},
};
constexpr Message kTesseraMessages[] = {
    {"Invalid trigger kind: must be 1 to 5", 1, 1},
    {kSampleTimeMessage, 2, 2},
};

// ---- boxer, unboxer

constexpr Param kBoxerParams[] = {
    {"input width W", "width of the input signal, at least 1"},
    {"complexity", "1: real input, `Vector` output; any other value: complex, `CpxVector`"},
    {"NaN policy", "0: NaN elements are left out; any other value: every element is kept"},
};
// The width is the letter W of parameter 1, not a number, because it is set in the dialog.
constexpr Port kBoxerInputs[] = {
    {"double, real (complexity 1) or complex", "W", "the plain signal (direct feedthrough)"},
};
// n can be less than W: with NaN policy 0, four inputs of which one is NaN give a 3 x 1 vector.
constexpr Port kBoxerOutputs[] = {
    {"`Vector` (complexity 1) or `CpxVector`", "1", "the block's vector of the elements, n x 1"},
};
// The upper limit is the largest 32-bit signed integer. The other two parameters accept any value
// and so have no message.
constexpr Message kBoxerMessages[] = {
    {"Invalid type of width parameter!", 1, 1},
    {"Input width must be 1 at least!", 1, 1},
    {"Input width must be 2147483647 at most!", 1, 1},
};

constexpr Param kUnboxerParams[] = {
    {"output width W", "width of the output signal, at least 1"},
    {"complexity", "1: `Vector` input, real output; any other value: `CpxVector`, complex"},
    {"fill", "2: missing elements are NaN; any other value: 0"},
};
constexpr Port kUnboxerInputs[] = {
    {"`Vector` (complexity 1) or `CpxVector`", "1", "the vector to unpack (direct feedthrough)"},
};
// With W = 5, a vector of 3 elements gives those 3 and then two fill values; a vector of 7 is cut
// to its first 5.
constexpr Port kUnboxerOutputs[] = {
    {"double, real (complexity 1) or complex", "W",
     "the vector's first W elements, then fill values"},
};
// Same limits as for boxer, but worded for the output, so the texts are separate keys.
constexpr Message kUnboxerMessages[] = {
    {"Invalid type of width parameter!", 1, 1},
    {"Output width must be 1 at least!", 1, 1},
    {"Output width must be 2147483647 at most!", 1, 1},
};

// ---- slotmerge, slotsplit

constexpr const char* kAnyType = "double (real or complex) or a registered type, one for all ports";

constexpr Param kSlotmergeParams[] = {{"number of inputs N", "at least 2"}};
// One row stands for all N inputs, so the length of this table is not the number of ports.
constexpr Port kSlotmergeInputs[] = {{kAnyType, "1 each", "inputs 0 .. N-1 (direct feedthrough)"}};
constexpr Port kSlotmergeOutputs[] = {{kAnyType, "N", "element i is input i"}};
// The last two rows concern signals, not the dialog: 0, 0 means no parameter, and BlamedParameters
// returns nothing for them. They also carry a later phase, as type and complexity are not checked
// at set-up.
constexpr Message kSlotmergeMessages[] = {
    {"Parameter must be a scalar!", 1, 1},
    {"Block must have 2 inputs at least!", 1, 1},
    {"Block must have 2147483647 inputs at most!", 1, 1},
    {"Invalid signal type!", 0, 0, false, Phase::Propagation},
    {"All ports must have the same complexity", 0, 0, false, Phase::Start},
};

constexpr Param kSlotsplitParams[] = {{"number of outputs N", "at least 2"}};
constexpr Port kSlotsplitInputs[] = {{kAnyType, "N", "the signal to split (direct feedthrough)"}};
// The mirror image of slotmerge: here the single row stands for N outputs of width 1.
constexpr Port kSlotsplitOutputs[] = {
    {kAnyType, "1 each", "outputs 0 .. N-1: output i is element i"}};
// Only the port count texts differ from slotmerge's; the two signal messages are the same.
constexpr Message kSlotsplitMessages[] = {
    {"Parameter must be a scalar!", 1, 1},
    {"Block must have 2 outputs at least!", 1, 1},
    {"Block must have 2147483647 outputs at most!", 1, 1},
    {"Invalid signal type!", 0, 0, false, Phase::Propagation},
    {"All ports must have the same complexity", 0, 0, false, Phase::Start},
};

// ---- decomposer

constexpr Param kDecomposerParams[] = {
    {"composite kind",
     "1 `FilterParam`, 2 `ResParam`, 3 `TransferFn`, 4 `StateMtcs`, "
     "5 `TesseraParam`, 6 `LatticeParam`"},
};
constexpr Port kDecomposerInputs[] = {
    {"the composite type of the kind", "1", "the composite value (direct feedthrough)"},
};
// One row stands for a number of ports that depends on the kind. Kind 1, with the fields fclass,
// type, order, w and R, has five outputs, the last two of width 2.
constexpr Port kDecomposerOutputs[] = {
    {"double or `Vector` / `CpxVector` / `Matrix`", "1 (2 for `FilterParam`'s w and R)",
     "one port per field of the type, in field order (see the table below)"},
};
constexpr Message kDecomposerMessages[] = {
    {"Invalid composite kind: must be 1 to 6", 1, 1},
};

// ---- Sinesum

constexpr Param kSinesumParams[] = {
    {"frequency unit", "1: f in cycles per time unit; any other value: angular frequency"},
    {"sample time", "period of the block, offset 0"},
};
// Frequencies and amplitudes belong together by index: A[i] rotates at f[i].
constexpr Port kSinesumInputs[] = {
    {"`Vector`", "1", "frequencies f (direct feedthrough)"},
    {"`CpxVector`", "1", "complex amplitudes A (direct feedthrough)"},
};
// A single phasor with A = 2 and an angle of pi/2 gives y = 2j.
constexpr Port kSinesumOutputs[] = {
    {"double, complex", "1", "y(t) = sum of A[i] exp(j theta_i(t))"},
};
constexpr Message kSinesumMessages[] = {{kSampleTimeMessage, 2, 2}};

// ---- varsink

constexpr Param kVarsinkParams[] = {
    {"variable name", "the workspace variable, a MATLAB identifier of at most 79 characters"},
    {"log format", "1 struct of Time and Value columns, 2 struct array, 3 cell"},
    {"window start", "first time of the logging window"},
    {"window end", "last time of the logging window"},
    {"decimation", "D, at least 1: every D-th hit inside the window is recorded"},
    {"sample time", "period of the block, offset 0"},
};
// The block has no output table, as its result goes to the workspace.
constexpr Port kVarsinkInputs[] = {
    {"double (real or complex) or a registered type", "1", "the signal to log"},
};
// "Invalid parameter!" covers parameters 3 to 5 without saying which, so its row sets scalarCheck
// and BlamedParameters leaves out those that are real double scalars. If only the window end is a
// string, only parameter 4 is blamed. A NaN is such a scalar too, and has its own message for 3
// and 4.
constexpr Message kVarsinkMessages[] = {
    {kSampleTimeMessage, 6, 6},
    {"Invalid parameter!", 3, 5, true},
    {"Invalid decimation parameter!", 5, 5},
    {"Invalid log format: must be 1, 2 or 3", 2, 2},
    {"Invalid logging window: start and end must be numbers, not NaN", 3, 4},
    {"Invalid signal type.", 0, 0, false, Phase::Propagation},
    {"Out of memory for the log array", 0, 0, false, Phase::Start},
    {"Invalid variable name", 1, 1, false, Phase::Run},
    {"Cannot publish the log: mexPutVariable failed", 0, 0, false, Phase::Run},
};

constexpr const char* kInherited = "inherited";

// The members go by position: name, summary, parameters, inputs, outputs, sample time, messages.
// Inputs and outputs have the same type, so swapping them would still compile. Empty braces mean
// no ports on that side. The rows only refer to the tables above, which live as long as the
// program. Names are matched exactly, capitals included.
constexpr Block kBlocks[] = {
    {"polecast", "TransferFn -> ResParam: resonator poles, gains, weights and direct term",
     kPolecastParams, kPolecastInputs, kPolecastOutputs, kInherited, kPolecastMessages},
    {"specpicker",
     "publishes a FilterParam assembled from its dialog",
     kSpecpickerParams,
     {},
     kSpecpickerOutputs,
     "from parameter 8",
     kSpecpickerMessages},
    {"Ringset", "bank of complex first-order resonators over a complex sample stream",
     kRingsetParams, kRingsetInputs, kRingsetOutputs, "from parameter 4", kRingsetMessages},
    {"Ringcell", "ResParam from resonator angles and optional zeros", kRingcellParams,
     kRingcellInputs, kRingcellOutputs, kInherited, kRingcellMessages},
    {"tessera", "filter with linear and quadratic terms (second-order Volterra) over a delay line",
     kTesseraParams, kTesseraInputs, kTesseraOutputs, "from parameter 2", kTesseraMessages},
    {"boxer", "plain double signal -> typed Vector or CpxVector", kBoxerParams, kBoxerInputs,
     kBoxerOutputs, kInherited, kBoxerMessages},
    {"unboxer", "typed Vector or CpxVector -> plain double signal of width W", kUnboxerParams,
     kUnboxerInputs, kUnboxerOutputs, kInherited, kUnboxerMessages},
    {"slotmerge", "N scalar signals of one type -> one signal of width N", kSlotmergeParams,
     kSlotmergeInputs, kSlotmergeOutputs, kInherited, kSlotmergeMessages},
    {"slotsplit", "one signal of width N -> N scalar signals of its type", kSlotsplitParams,
     kSlotsplitInputs, kSlotsplitOutputs, kInherited, kSlotsplitMessages},
    {"decomposer", "the fields of a composite value, one output port each", kDecomposerParams,
     kDecomposerInputs, kDecomposerOutputs, kInherited, kDecomposerMessages},
    {"Sinesum", "sum of rotating complex phasors (test signal)", kSinesumParams, kSinesumInputs,
     kSinesumOutputs, "from parameter 2", kSinesumMessages},
    {"varsink",
     "records any signal into a workspace variable while the run goes on",
     kVarsinkParams,
     kVarsinkInputs,
     {},
     "from parameter 6",
     kVarsinkMessages},
};

bool IsRealDoubleScalar(const mxArray* a) {
  // The null test has to come first, before the pointer reaches the mx functions. Empty arrays,
  // vectors, complex values and other classes fail; NaN and infinity pass.
  return a != nullptr && mxIsDouble(a) && !mxIsComplex(a) && mxGetNumberOfElements(a) == 1;
}

}  // namespace

std::span<const Block> AllBlocks() {
  // A view of the static table, so callers may keep it and pointers into it.
  return kBlocks;
}

// Compares names exactly, so "ringset" does not find "Ringset". An unknown name gives null, which
// callers use to go on to other kinds of block.
const Block* FindBlock(std::string_view name) {
  for (const Block& b : kBlocks) {
    if (name == b.name) return &b;
  }
  return nullptr;
}

// Finds the first message row with exactly this text and returns its parameters as pairs of number
// and name. The result is empty for an unknown block, an unknown text or a message about no
// parameter.
std::vector<BlamedParameter> BlamedParameters(std::string_view sfunction, std::string_view message,
                                              std::span<mxArray* const> params) {
  std::vector<BlamedParameter> blamed;
  const Block* block = FindBlock(sfunction);
  if (block == nullptr) return blamed;
  for (const Message& m : block->messages) {
    if (message != m.text || m.first < 1) continue;
    for (int p = m.first; p <= m.last; ++p) {
      // The host may hand over fewer parameters than the table lists, and p - 1 indexes both lists
      // below. With a message for 3 to 5 and only three parameters given, 4 and 5 are skipped.
      if (static_cast<std::size_t>(p) > params.size() ||
          static_cast<std::size_t>(p) > block->params.size()) {
        continue;
      }
      // Applies only to messages that don't say which parameter is at fault; for the others the
      // whole range is blamed, whatever the values.
      if (m.scalarCheck && IsRealDoubleScalar(params[p - 1])) continue;
      // Keeps the number counted from 1, as the help prints it.
      blamed.push_back({p, block->params[p - 1].name});
    }
    // Later rows with the same text are not looked at, so a text should stand only once in a
    // block's table.
    break;
  }
  return blamed;
}

}  // namespace sfsim::reference
