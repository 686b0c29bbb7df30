// Block scaffolding: the pieces every block's callbacks are assembled from. Ports are
// declared from static tables, dialog parameters checked, the sample time set, and the
// block's own typed values and triggers kept in PWork[0] and PWork[1] from mdlStart to
// mdlTerminate.
//
// Static tables end with a terminator row instead of carrying a count: a port table with
// a row of width 0, a slot table with a row of count 0, a trigger table with a row of
// negative port. A null table means none.
//
// The recurring callback shapes:
//   mdlInitializeSizes: if (!DeclareParams(S, n)) return; mdlCheckParameters(S);
//                       InitTypedBlock(S); SetInputPorts(S, in); SetOutputPorts(S, out);
//   mdlInitializeSampleTimes: SampleTimeFromParam(S, i) or InheritedSampleTime(S);
//   mdlStart: CreateValueStore(S, slots); AllocateValues(S); CreateTriggerList(S, triggers);
//   mdlTerminate: DestroyValueStore(S); DestroyTriggerList(S);
#pragma once

#include <cstdint>

#include "host/sfunction.h"
#include "typedsignal/catalogue.h"

// An input port: width (DYNAMICALLY_SIZED allowed), direct feedthrough, TypeCode.
struct InputPortSpec {
  std::int32_t width;
  std::int32_t directFeedThrough = 0;
  TypeCode typeCode = TypeCode::Dynamic;
};

// An output port: width, TypeCode.
struct OutputPortSpec {
  std::int32_t width;
  TypeCode typeCode = TypeCode::Dynamic;
};

// A slot of the value store: `count` values of one TypeCode. TypeCode Dynamic reserves a
// slot the block fills and frees itself.
struct SlotSpec {
  std::int32_t count;
  TypeCode typeCode = TypeCode::Dynamic;
};

// A trigger: the input port carrying its real double level and the dialog parameter
// (0-based) that holds its kind.
struct TriggerSpec {
  std::int32_t port;
  std::int32_t param = 0;
};

// Terminator rows.
inline constexpr InputPortSpec kInputPortsEnd{0};
inline constexpr OutputPortSpec kOutputPortsEnd{0};
inline constexpr SlotSpec kSlotsEnd{0};
inline constexpr TriggerSpec kTriggersEnd{-1};

// The first kMaxParams dialog values as IntParam reads them, for the steps: filled at
// mdlStart and again in mdlProcessParameters, which the host calls after it has accepted
// tuned values, so a step reads a number instead of a MATLAB array.
struct ParamCache {
  static constexpr int kMaxParams = 8;
  std::int32_t values[kMaxParams] = {};
};

// PWork[0]. Slot k holds rows[k].count contiguous values of rows[k].typeCode: doubles,
// Complex, RealMatrix, ComplexMatrix or CompositeValue. Their addresses are the handles
// the block outputs; they stay fixed from mdlStart to mdlTerminate.
//
// The slot pointers live in the store itself: every step reaches its values through
// them, and an array of its own would put one more dependent load in front of each.
// No block keeps more than a handful of slots; a table longer than kMaxSlots gets no
// store, as one that cannot be allocated.
struct ValueStore {
  static constexpr std::int32_t kMaxSlots = 8;
  void* slots[kMaxSlots] = {};
  SlotSpec rows[kMaxSlots] = {};  // copied from the block's table
  std::int32_t count = 0;
  ParamCache paramCache{};
};

// Trigger kinds: when the level input fires a trigger.
enum class TriggerKind : std::int32_t {
  Level = 1,          // input > 0
  InvertedLevel = 2,  // input not > 0
  Rising = 3,         // input > 0 now, not at the last evaluation
  Falling = 4,        // input not > 0 now, > 0 at the last evaluation
  AnyChange = 5,      // "input > 0" differs from the last evaluation
};

// A kind outside Level..AnyChange would never fire, so the blocks refuse it at set-up.
inline bool IsTriggerKind(std::int32_t kind) {
  return kind >= static_cast<std::int32_t>(TriggerKind::Level) &&
         kind <= static_cast<std::int32_t>(TriggerKind::AnyChange);
}

struct Trigger {
  std::uint8_t state;  // 1 when the input was > 0 at the last evaluation
  std::uint8_t first;  // 1 until the first evaluation
  std::int32_t port;
  std::int32_t kind;  // a TriggerKind; any other value never fires
};

// PWork[1].
struct TriggerList {
  Trigger* entries;
  std::int32_t count;
  SimStruct* S;  // the block the list was built for
};

// Entry k of the pointer work vector (PWork), or null when the host gave the block fewer.
// "Slot" is kept for the value store's slots.
inline void** PWorkEntry(const SimStruct* S, int k) {
  void** pwork = ssGetPWork(S);
  return pwork != nullptr && k < ssGetNumPWork(S) ? &pwork[k] : nullptr;
}

// Declares n dialog parameters; false when the model gives another number.
bool DeclareParams(SimStruct* S, int_T n);
// No states but one discrete, one sample time, two PWork entries, nothing else.
void SetDefaultSizes(SimStruct* S);
// Registers the signal types (the result is not acted on), then SetDefaultSizes.
void InitTypedBlock(SimStruct* S);

void SetInputPort(SimStruct* S, const InputPortSpec& row, int_T i);
void SetOutputPort(SimStruct* S, const OutputPortSpec& row, int_T i);
// Declares one port per row before the terminator; false, with nothing declared, when
// the host refuses that many ports. A null table declares zero ports.
bool SetInputPorts(SimStruct* S, const InputPortSpec* table);
bool SetOutputPorts(SimStruct* S, const OutputPortSpec* table);

// PWork[0]: a store with the table's rows and empty slots (null table, or more than
// ValueStore::kMaxSlots rows: none).
void CreateValueStore(SimStruct* S, const SlotSpec* table);
// Fills every slot of a known TypeCode with fresh values; a slot that cannot be
// obtained stays null.
void AllocateValues(SimStruct* S);
// Destroys the values of every slot the store filled, then the store; PWork[0] is null
// afterwards. Slots of TypeCode Dynamic are the block's to free.
void DestroyValueStore(SimStruct* S);

// PWork[1]: one trigger per row, its kind read from the row's dialog parameter (null
// table: none).
void CreateTriggerList(SimStruct* S, const TriggerSpec* table);
void DestroyTriggerList(SimStruct* S);

// For each trigger kind, the (level now, level at the last evaluation) pairs it fires on,
// as bit 2*now + last: a step evaluates its triggers with a table read, not a jump.
inline constexpr std::uint8_t kTriggerFiresOn[] = {
    0b0000,  // not a kind: never fires
    0b1100,  // Level: now
    0b0011,  // InvertedLevel: not now
    0b0100,  // Rising: now, not last
    0b0010,  // Falling: last, not now
    0b0110,  // AnyChange: now differs from last
};

// Evaluates a trigger against its level input. At the first evaluation the remembered
// level is the current one, so edge and change triggers cannot fire then.
inline bool fires(Trigger& t, const SimStruct* S) {
  const unsigned high = *ssGetInputPortRealSignalPtrs(S, t.port)[0] > 0.0;  // 0 for NaN
  const unsigned was = t.first ? high : t.state;
  t.first = 0;
  t.state = static_cast<std::uint8_t>(high);
  const unsigned kind = IsTriggerKind(t.kind) ? static_cast<unsigned>(t.kind) : 0u;
  return (kTriggerFiresOn[kind] >> (2 * high + was)) & 1u;
}

// A dialog value that is one real double element: the form every scalar parameter takes.
bool IsRealDoubleScalar(const mxArray* p);

// Dialog parameter checks; each sets the error status with its fixed text.
// "Invalid sample time parameter!" unless parameter i is a real double scalar.
void CheckSampleTimeParam(SimStruct* S, int_T i);
// The width in parameter 0, at least 1: "Invalid type of width parameter!" for anything
// but a real double scalar, else the block's own text for a width too small or too large.
void CheckWidthParam(SimStruct* S, const char* tooSmall, const char* tooLarge);
// `message` unless parameter i, truncated, is a trigger kind; true when it is.
bool CheckTriggerKindParam(SimStruct* S, int_T i, const char* message);

// Sample time 0 from the scalar parameter i, offset 0.
void SampleTimeFromParam(SimStruct* S, int_T i);
// Sample time 0 inherited, offset 0.
void InheritedSampleTime(SimStruct* S);

// Parameter i read as an integer, truncated toward zero (0 when it is missing). A value
// outside the int32 range (NaN and infinities included) reads as INT32_MIN, which every
// range test of the blocks refuses.
std::int32_t IntParam(const SimStruct* S, int_T i);

// The one rule for a dialog parameter that stands for an integer (a width, a count, a
// decimation): a real double scalar whose value, truncated toward zero, lies in the int32
// range. Anything beyond the range is invalid rather than wrapped or saturated, so a
// block can refuse it with its own message before it declares anything from it.
enum class IntParamStatus : std::int8_t {
  Valid,
  NotScalar,   // missing, complex, not double, or not exactly one element
  BelowRange,  // below INT32_MIN, or NaN
  AboveRange,  // above INT32_MAX, +Inf included
};
struct IntParamReading {
  IntParamStatus status;
  std::int32_t value;  // the truncated value when Valid, else 0
};
IntParamReading ReadIntParam(const SimStruct* S, int_T i);

// The messages a block gives for an integer parameter that must be at least `least`.
struct IntParamMessages {
  const char* notScalar;
  const char* tooSmall;  // valid scalar below `least`, BelowRange, NaN
  const char* tooLarge;  // AboveRange
};
// Sets the error status with the matching message; true when parameter i is valid and at
// least `least`.
bool CheckIntParam(SimStruct* S, int_T i, std::int32_t least, const IntParamMessages& messages);
