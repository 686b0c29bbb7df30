// Ringset: a bank of n complex first-order resonators over a complex sample stream.
//
//   output:  s = sum x[i];  e = u - s (feedback) or u;  y = d*e + sum w[i]*x[i]
//   update:  x[i] <- z[i] * (x[i] + r[i]*e)
//
// The parameters {z, w, r, d} are copied from input 1 only when the parameter trigger
// fires; the states can be loaded from input 3 when the state trigger fires. Invariant:
// after an update that holds valid parameters, the state vector has as many elements as
// z has columns; its handle on output 2 is the same for the whole run.
#define S_FUNCTION_NAME Ringset
#define S_FUNCTION_LEVEL 2

#include "host/sfunction.h"

#include <cstdint>
#include <new>
#include <vector>

#include "blocks/resonators/block_support.h"
#include "blocks/resonators/resonator_bank.h"
#include "typedsignal/params.h"
#include "typedsignal/typedsignal.h"

namespace {

// Dialog parameters, as ssGetSFcnParam indices.
enum Param : int_T {
  kFeedbackParam = 0,          // nonzero: e = u - s
  kParamTriggerKindParam = 1,  // kind of the trigger on input 2
  kStateTriggerKindParam = 2,  // kind of the trigger on input 4
  kSampleTimeParam = 3,
  kParamCount = 4,
};

enum InputPort : int_T {
  kSampleIn = 0,
  kResParamIn = 1,
  kParamTriggerIn = 2,
  kStatesIn = 3,
  kStateTriggerIn = 4,
};

enum OutputPort : int_T { kStateSumOut = 0, kFilterOut = 1, kStatesOut = 2 };

// Slot 3 holds the parameter copy as the steps read it, a PreparedBank the block makes
// and frees.
enum Slot : int { kStatesSlot = 0, kParamsSlot = 1, kStateSumSlot = 2, kPreparedSlot = 3 };

enum TriggerEntry : int { kParamTrigger = 0, kStateTrigger = 1 };

const InputPortSpec kInputs[] = {
    {1, 1, TypeCode::CpxDouble}, {1, 0, TypeCode::ResParam}, {1, 0, TypeCode::Double},
    {1, 0, TypeCode::CpxVector}, {1, 0, TypeCode::Double},   {0, 0, TypeCode::Dynamic},
};

const OutputPortSpec kOutputs[] = {
    {1, TypeCode::CpxDouble},
    {1, TypeCode::CpxDouble},
    {1, TypeCode::CpxVector},
    {0, TypeCode::Dynamic},
};

const SlotSpec kSlots[] = {
    {1, TypeCode::CpxVector}, {1, TypeCode::ResParam}, {1, TypeCode::CpxDouble},
    {1, TypeCode::Dynamic},   {0, TypeCode::Dynamic},
};

const TriggerSpec kTriggers[] = {
    {kParamTriggerIn, kParamTriggerKindParam},
    {kStateTriggerIn, kStateTriggerKindParam},
    {-1, 0},
};

// The parameter copy laid out for the steps when it is taken (it changes only then):
// whether it passed ValidateResParam, d, and the kernels' coefficient pairs, reached
// through one pointer instead of the copy's field list.
struct PreparedBank {
  bool valid = false;
  double d = 0.0;
  std::vector<resonators::PoleTerms> poles;      // one per column of z
  std::vector<resonators::WeightTerms> weights;  // one per element of w
};

// Lays out a validated copy. Allocates only when a count changes.
void Prepare(PreparedBank& bank, const CompositeValue& p) {
  const ComplexMatrix& z = *p.complexItem(ResParamField::z);
  const ComplexMatrix& w = *p.complexItem(ResParamField::w);
  const RealMatrix& r = *p.realItem(ResParamField::r);
  const RealMatrix& d = *p.realItem(ResParamField::d);
  bank.poles.resize(static_cast<std::size_t>(z.cols));
  for (std::size_t j = 0; j < bank.poles.size(); ++j) {
    bank.poles[j] = resonators::PoleTermsOf(z.data[j], r.data[j]);
  }
  bank.weights.resize(static_cast<std::size_t>(w.numel));
  for (std::size_t j = 0; j < bank.weights.size(); ++j) {
    bank.weights[j] = resonators::WeightTermsOf(w.data[j]);
  }
  bank.d = d.numel > 0 ? d.data[0] : 0.0;
}

struct Bank {
  ComplexMatrix& x;
  CompositeValue& p;
  Complex& s;
  PreparedBank* prepared;  // null only when mdlStart could not make it
};

bool HasValidParams(const Bank& bank) {
  return bank.prepared != nullptr && bank.prepared->valid;
}

Bank BankOf(SimStruct* S) {
  return {*SlotValues<ComplexMatrix>(S, kStatesSlot), *SlotValues<CompositeValue>(S, kParamsSlot),
          *SlotValues<Complex>(S, kStateSumSlot),
          static_cast<PreparedBank*>(SlotPointer(S, kPreparedSlot))};
}

bool HasFeedback(const SimStruct* S) {
  return CachedIntParam(S, kFeedbackParam) != 0;
}

// Inlined into both steps: called out of line, its Complex result crossed the call as two
// halves stored apart and loaded as one, a store-forwarding stall that cost more than a
// small bank's arithmetic.
[[gnu::always_inline]] inline Complex DrivingTerm(SimStruct* S, Complex s, bool feedback) {
  return resonators::DrivingTerm(InputComplex(S, kSampleIn), s, feedback);
}

}  // namespace

static void mdlCheckParameters(SimStruct* S) {
  if (!CheckTriggerKindParam(S, kParamTriggerKindParam,
                             "Invalid parameter trigger kind: must be 1 to 5") ||
      !CheckTriggerKindParam(S, kStateTriggerKindParam,
                             "Invalid state trigger kind: must be 1 to 5")) {
    return;
  }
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

// The dialog values the steps read, read again once the host has accepted tuned values.
static void mdlProcessParameters(SimStruct* S) {
  RefreshParamCache(S);
}

static void mdlStart(SimStruct* S) {
  CreateValueStore(S, kSlots);
  AllocateValues(S);
  if (GetValueStore(S) != nullptr) SlotPointer(S, kPreparedSlot) = new (std::nothrow) PreparedBank;
  CreateTriggerList(S, kTriggers);
  mdlProcessParameters(S);
}

static void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  // Read first: the cache's slow path is a call, and whatever is live across a call is kept
  // in registers every step has to save and restore, or in memory.
  const bool feedback = HasFeedback(S);
  Bank bank = BankOf(S);
  SetOutputHandle(S, kStatesOut, &bank.x);
  Complex* y = OutputComplex(S, kFilterOut);
  Complex* s = OutputComplex(S, kStateSumOut);
  // Without states the sum keeps its last value (0 until states exist); it is written
  // anyway, so the port never depends on how the host prepared its buffer.
  if (bank.x.numel < 1) {
    *s = bank.s;
    *y = Complex{};
    return;
  }
  // Parameters emptied by a trigger while states remain: nothing weighs the states.
  if (!HasValidParams(bank)) {
    bank.s = resonators::StateSum(bank.x.data, bank.x.numel);
    *s = bank.s;
    *y = Complex{};
    return;
  }
  // The weights are a run of elements, as the states are, so a w stored as a column
  // weighs the same states and is never read past its end.
  const PreparedBank& prepared = *bank.prepared;
  const std::size_t states = static_cast<std::size_t>(bank.x.numel);
  // Valid parameters have at least as many weights as states (the states number the
  // columns of z); the shorter branch only guards the read.
  Complex sum, q;
  if (prepared.weights.size() >= states) {
    resonators::BankSums(prepared.weights.data(), bank.x.data, states, sum, q);
  } else {
    Complex partialSum;
    resonators::BankSums(prepared.weights.data(), bank.x.data, prepared.weights.size(), partialSum,
                         q);
    sum = resonators::StateSum(bank.x.data, states);
  }
  bank.s = sum;
  *s = sum;
  *y = resonators::BankOutput(prepared.d, DrivingTerm(S, sum, feedback), q);
}

static void mdlUpdate(SimStruct* S, int_T /*tid*/) {
  Bank bank = BankOf(S);
  if (TriggerFires(S, kParamTrigger)) {
    const CompositeValue* offered = InputValue<CompositeValue>(S, kResParamIn);
    if (bank.prepared != nullptr) bank.prepared->valid = false;
    if (offered == nullptr || ValidateResParam(*offered) != 0) {
      MakeFresh(bank.p);
      return;
    }
    bank.p.assign(offered);
    if (bank.prepared != nullptr && ValidateResParam(bank.p) == 0) {
      Prepare(*bank.prepared, bank.p);
      bank.prepared->valid = true;
    }
  }
  if (!HasValidParams(bank)) return;
  const std::vector<resonators::PoleTerms>& poles = bank.prepared->poles;
  const auto n = static_cast<std::int32_t>(poles.size());
  if (n < 1) return;

  resonators::ResizeKeepingFront(bank.x, n);
  if (bank.x.data == nullptr) return;
  if (TriggerFires(S, kStateTrigger)) {
    if (const ComplexMatrix* v = InputValue<ComplexMatrix>(S, kStatesIn)) {
      resonators::LoadFront(bank.x.data, n, v->data, v->data != nullptr ? v->numel : 0);
    }
  }
  // The state sum is the one this step's output saw, before any resize or load.
  resonators::BankUpdate(bank.x.data, poles.data(), static_cast<std::size_t>(n),
                         DrivingTerm(S, bank.s, HasFeedback(S)));
}

static void mdlTerminate(SimStruct* S) {
  if (GetValueStore(S) != nullptr) {
    delete static_cast<PreparedBank*>(SlotPointer(S, kPreparedSlot));
    SlotPointer(S, kPreparedSlot) = nullptr;
  }
  DestroyValueStore(S);
  DestroyTriggerList(S);
}

#define MDL_CHECK_PARAMETERS
#define MDL_PROCESS_PARAMETERS
#define MDL_START
#define MDL_UPDATE
#include "host/sfunction_entry.h"
