/*
 * Keeps a compile-time table of block descriptions and searches it by S-function name. An array of
 * labels per block feeds the params span of its kKnown entry, next to the name and summary. All of
 * it has static storage, so a pointer returned by FindKnownBlock stays valid for the whole run.
 */
#include "tools/known_blocks.h"

namespace sfsim::cli {
namespace {

// A label's position is its parameter's index, so the order matters. CheckTrigger in
// tools/model_warnings.cc reads the same layout: the mode at index 0 and the trigger kind at index
// 1.
constexpr const char* kPolecast[] = {
    "placement mode: 1 automatic, 2 given poles, 3 guided by a reference",
    "trigger kind of the conversion trigger (1 level, 2 inverted, 3 rising, 4 falling, 5 any)"};
constexpr const char* kSpecpicker[] = {"filter class, counted from 1",
                                       "band type, counted from 1",
                                       "order",
                                       "cutoff frequency, or frequency 1",
                                       "frequency 2",
                                       "peak-to-peak ripple",
                                       "minimum stopband attenuation",
                                       "sample time"};
constexpr const char* kRingset[] = {"feedback flag: nonzero feeds back the state sum",
                                    "trigger kind of the parameter trigger (input 2)",
                                    "trigger kind of the state trigger (input 4)", "sample time"};
constexpr const char* kRingcell[] = {"frequency unit: 1 angles in cycles per sample, else radians",
                                     "zeros switch: 0 no zeros input, 1 zeros input",
                                     "trigger kind"};
constexpr const char* kTessera[] = {"trigger kind of the load trigger (input 3)", "sample time"};
constexpr const char* kBoxer[] = {"input width W", "complexity: 1 real, else complex",
                                  "NaN policy: 0 leaves NaN elements out, else keeps them"};
constexpr const char* kUnboxer[] = {"output width W", "complexity: 1 real, else complex",
                                    "fill: 2 fills with NaN, else with 0"};
constexpr const char* kSlotmerge[] = {"number of inputs N (at least 2)"};
constexpr const char* kSlotsplit[] = {"number of outputs N (at least 2)"};
// The two literals join into one label, so this array has a single element; a comma between them
// would describe a second parameter.
constexpr const char* kDecomposer[] = {
    "composite kind: 1 FilterParam, 2 ResParam, 3 TransferFn, 4 StateMtcs, 5 TesseraParam, "
    "6 LatticeParam"};
constexpr const char* kSinesum[] = {
    "frequency unit: 1 cycles per time unit, else angular frequency", "sample time"};
// CheckVarsink reads the window start, window end and decimation at indexes 2, 3 and 4, matching
// this order.
constexpr const char* kVarsink[] = {"variable name",
                                    "log format: 1, 2 or 3",
                                    "start of the logging window",
                                    "end of the logging window",
                                    "decimation D (at least 1)",
                                    "sample time"};

// Each span takes its length from the array it is built on, so a label added above needs no count
// changed here. The spans do not own the labels, which is why the arrays live at namespace scope.
constexpr KnownBlock kKnown[] = {
    {"polecast", "TransferFn -> ResParam: resonator poles, gains, weights and direct term",
     kPolecast},
    {"specpicker", "publishes a FilterParam assembled from its dialog", kSpecpicker},
    {"Ringset", "bank of complex first-order resonators over a complex sample stream", kRingset},
    {"Ringcell", "ResParam from resonator angles and optional zeros", kRingcell},
    {"tessera", "filter with linear and quadratic terms (second-order Volterra) over a delay line",
     kTessera},
    {"boxer", "plain double signal -> typed Vector or CpxVector", kBoxer},
    {"unboxer", "typed Vector or CpxVector -> plain double signal of width W", kUnboxer},
    {"slotmerge", "N scalar signals of one type -> one signal of width N", kSlotmerge},
    {"slotsplit", "one signal of width N -> N scalar signals of its type", kSlotsplit},
    {"decomposer", "the fields of a composite value, one output port each", kDecomposer},
    {"Sinesum", "sum of rotating complex phasors (test signal)", kSinesum},
    {"varsink", "records any signal into a workspace variable while the run goes on", kVarsink},
};

}  // namespace

// Compares characters, not pointers, and minds case: "Ringset" is found, "ringset" gives null. The
// result points into the table, so the caller must not free it.
const KnownBlock* FindKnownBlock(std::string_view name) {
  for (const KnownBlock& b : kKnown) {
    if (name == b.name) return &b;
  }
  return nullptr;
}

}  // namespace sfsim::cli
