// tessera: a second-order Volterra filter over a delay line X of the last N samples,
//
//   y = m'X + X'MX,   X[0] the current sample, X[k] the sample of k steps earlier,
//
// with {m, M} from the TesseraParam on input 1 (m N x 1, M N x N). The output step puts
// the current sample into X[0]; the update step moves every sample one tap back, and may
// first load the delay line from input 2 when the load trigger fires. The line's handle
// on output 1 is the same for the whole run.
#define S_FUNCTION_NAME tessera
#define S_FUNCTION_LEVEL 2

#include "host/sfunction.h"

#include <cstdint>

#include "blocks/resonators/block_support.h"
#include "blocks/resonators/resonator_bank.h"
#include "blocks/resonators/volterra.h"
#include "typedsignal/typedsignal.h"

namespace {

// Dialog parameters, as ssGetSFcnParam indices.
enum Param : int_T {
  kTriggerKindParam = 0,  // kind of the load trigger on input 3
  kSampleTimeParam = 1,
  kParamCount = 2,
};

enum InputPort : int_T { kSampleIn = 0, kCoefficientsIn = 1, kLineIn = 2, kLoadTriggerIn = 3 };

enum OutputPort : int_T { kFilterOut = 0, kLineOut = 1 };

enum Slot : int { kLineSlot = 0 };

enum TriggerEntry : int { kLoadTrigger = 0 };

const InputPortSpec kInputs[] = {
    {1, 1, TypeCode::Double}, {1, 1, TypeCode::TesseraParam}, {1, 0, TypeCode::Vector},
    {1, 0, TypeCode::Double}, {0, 0, TypeCode::Dynamic},
};

const OutputPortSpec kOutputs[] = {
    {1, TypeCode::Double},
    {1, TypeCode::Vector},
    {0, TypeCode::Dynamic},
};

const SlotSpec kSlots[] = {
    {1, TypeCode::Vector},
    {0, TypeCode::Dynamic},
};

const TriggerSpec kTriggers[] = {
    {kLoadTriggerIn, kTriggerKindParam},
    {-1, 0},
};

RealMatrix& DelayLine(SimStruct* S) {
  return *SlotValues<RealMatrix>(S, kLineSlot);
}

// The linear weights of a coefficient value, or null when it has none to read.
const RealMatrix* LinearWeights(const CompositeValue* c) {
  if (c == nullptr || c->typeCode != TypeCode::TesseraParam || c->count < 2) return nullptr;
  return c->realItem(TesseraParamField::m);
}

}  // namespace

// A trigger kind outside 1..5 would never fire, so it is refused.
static void mdlCheckParameters(SimStruct* S) {
  if (!CheckTriggerKindParam(S, kTriggerKindParam, "Invalid trigger kind: must be 1 to 5")) return;
  CheckSampleTimeParam(S, kSampleTimeParam);
}

static void mdlInitializeSizes(SimStruct* S) {
  if (!DeclareParams(S, kParamCount)) return;
  mdlCheckParameters(S);
  InitTypedBlock(S);
  SetInputPorts(S, kInputs);
  SetOutputPorts(S, kOutputs);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  SampleTimeFromParam(S, kSampleTimeParam);
}

static void mdlStart(SimStruct* S) {
  CreateValueStore(S, kSlots);
  AllocateValues(S);
  CreateTriggerList(S, kTriggers);
}

static void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  RealMatrix& x = DelayLine(S);
  SetOutputHandle(S, kLineOut, &x);
  real_T* y = ssGetOutputPortRealSignal(S, kFilterOut);
  *y = 0.0;
  const CompositeValue* c = InputValue<CompositeValue>(S, kCoefficientsIn);
  if (c == nullptr || ValidateTesseraParam(*c) != 0) return;
  const RealMatrix& m = *c->realItem(TesseraParamField::m);
  const RealMatrix& M = *c->realItem(TesseraParamField::M);
  const std::int32_t n = m.rows;
  resonators::ResizeKeepingFront(x, n);
  if (x.data == nullptr || m.data == nullptr || M.data == nullptr) return;
  x.data[0] = InputReal(S, kSampleIn);
  *y = resonators::VolterraOutput(x.data, m.data, M.data, n, M.ld());
}

static void mdlUpdate(SimStruct* S, int_T /*tid*/) {
  // Validity is not required here: the line keeps moving under coefficients the output
  // step refuses, as long as m gives it a length.
  const RealMatrix* m = LinearWeights(InputValue<CompositeValue>(S, kCoefficientsIn));
  if (m == nullptr || m->rows < 1) return;
  const std::int32_t n = m->rows;
  RealMatrix& x = DelayLine(S);
  resonators::ResizeKeepingFront(x, n);
  if (x.data == nullptr) return;
  if (TriggerFires(S, kLoadTrigger)) {
    if (const RealMatrix* v = InputValue<RealMatrix>(S, kLineIn)) {
      resonators::LoadFront(x.data, n, v->data, v->data != nullptr ? v->numel : 0);
    }
  }
  resonators::DelayAdvance(x.data, n, InputReal(S, kSampleIn));
}

static void mdlTerminate(SimStruct* S) {
  DestroyValueStore(S);
  DestroyTriggerList(S);
}

#define MDL_CHECK_PARAMETERS
#define MDL_START
#define MDL_UPDATE
#include "host/sfunction_entry.h"
