// polecast: a TransferFn becomes the ResParam of a resonator bank (poles z on the unit
// circle, gains r, output weights w, direct term d) whenever the trigger fires.
//
// The conversion runs in mdlUpdate, so its result reaches downstream blocks at the next
// step; the output handle is the same for the whole run. Placement 1 chooses the
// resonator poles itself, 2 takes them from input 1, 3 lets input 1 guide the choice.
#define S_FUNCTION_NAME polecast
#define S_FUNCTION_LEVEL 2

#include "host/sfunction.h"

#include "blocks/filterdesign/resonator_params.h"
#include "typedsignal/typedsignal.h"

namespace {

// Dialog parameters, as ssGetSFcnParam indices.
enum Param : int_T {
  kPlacementParam = 0,    // 1 automatic, 2 given, 3 guided placement
  kTriggerKindParam = 1,  // kind of the conversion trigger, 1 to 5
  kParamCount = 2,
};

enum InputPort : int_T {
  kTransferFnIn = 0,
  kAutomaticTriggerIn = 1,  // placement 1
  kVectorIn = 1,            // placements 2 and 3: given poles or reference
  kPlacedTriggerIn = 2,     // placements 2 and 3
};

enum OutputPort : int_T { kResParamOut = 0 };

enum Slot : int { kResParamSlot = 0 };

const InputPortSpec kAutomaticInputs[] = {
    {1, 0, TypeCode::TransferFn},
    {1, 0, TypeCode::Double},
    {0, 0, TypeCode::Dynamic},
};

const InputPortSpec kPlacedInputs[] = {
    {1, 0, TypeCode::TransferFn},
    {1, 0, TypeCode::CpxVector},
    {1, 0, TypeCode::Double},
    {0, 0, TypeCode::Dynamic},
};

const OutputPortSpec kOutputs[] = {
    {1, TypeCode::ResParam},
    {0, TypeCode::Dynamic},
};

const SlotSpec kSlots[] = {
    {1, TypeCode::ResParam},
    {0, TypeCode::Dynamic},
};

const TriggerSpec kAutomaticTrigger[] = {
    {kAutomaticTriggerIn, kTriggerKindParam},
    {-1, 0},
};

const TriggerSpec kPlacedTrigger[] = {
    {kPlacedTriggerIn, kTriggerKindParam},
    {-1, 0},
};

bool IsPlacement(std::int32_t mode) {
  return mode >= static_cast<std::int32_t>(filterdesign::Placement::Automatic) &&
         mode <= static_cast<std::int32_t>(filterdesign::Placement::Guided);
}

bool HasVectorInput(std::int32_t mode) {
  return mode == static_cast<std::int32_t>(filterdesign::Placement::Given) ||
         mode == static_cast<std::int32_t>(filterdesign::Placement::Guided);
}

CompositeValue* OutputValue(SimStruct* S) {
  const ValueStore* store = GetValueStore(S);
  return store != nullptr ? SlotValues<CompositeValue>(S, kResParamSlot) : nullptr;
}

}  // namespace

// A mode outside 1..3 has no port layout and a kind outside 1..5 would never fire, so
// both are refused rather than left without meaning.
static void mdlCheckParameters(SimStruct* S) {
  if (!IsPlacement(IntParam(S, kPlacementParam))) {
    ssSetErrorStatus(S, "Invalid placement mode: must be 1, 2 or 3");
    return;
  }
  CheckTriggerKindParam(S, kTriggerKindParam, "Invalid trigger kind: must be 1 to 5");
}

static void mdlInitializeSizes(SimStruct* S) {
  if (!DeclareParams(S, kParamCount)) return;
  mdlCheckParameters(S);
  InitTypedBlock(S);
  const std::int32_t mode = IntParam(S, kPlacementParam);
  if (!IsPlacement(mode)) return;
  SetInputPorts(S, HasVectorInput(mode) ? kPlacedInputs : kAutomaticInputs);
  SetOutputPorts(S, kOutputs);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  InheritedSampleTime(S);
}

static void mdlStart(SimStruct* S) {
  CreateValueStore(S, kSlots);
  AllocateValues(S);
  CreateTriggerList(S,
                    ssGetNumInputPorts(S) > kPlacedTriggerIn ? kPlacedTrigger : kAutomaticTrigger);
}

static void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  SetOutputHandle(S, kResParamOut, OutputValue(S));
}

static void mdlUpdate(SimStruct* S, int_T /*tid*/) {
  if (!TriggerFires(S, 0)) return;
  CompositeValue* out = OutputValue(S);
  if (out == nullptr) return;

  const CompositeValue* tf = InputValue<CompositeValue>(S, kTransferFnIn);
  if (tf == nullptr || ValidateTransferFn(*tf) != 0) {
    MakeFresh(*out);
    return;
  }
  // The mode is read again at every conversion, but the vector is read only where the
  // port layout fixed at set-up has one: elsewhere input 1 is the trigger level.
  const std::int32_t mode = IntParam(S, kPlacementParam);
  const ComplexMatrix* vector = HasVectorInput(mode) && ssGetNumInputPorts(S) > kPlacedTriggerIn
                                    ? InputValue<ComplexMatrix>(S, kVectorIn)
                                    : nullptr;
  filterdesign::ComputeResonatorParams(*tf, mode, vector, *out);
}

static void mdlTerminate(SimStruct* S) {
  DestroyValueStore(S);
  DestroyTriggerList(S);
}

#define MDL_CHECK_PARAMETERS
#define MDL_START
#define MDL_UPDATE
#include "host/sfunction_entry.h"
