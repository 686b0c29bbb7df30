// Ringcell: the ResParam {z, w, r, d} of a resonator bank from resonator angles a and
// optional zeros c, rebuilt whenever the trigger fires:
//
//   z[i] = exp(-j a[i]),  w[i] = 1,  d = 0,
//   r[i] = Re( prod_k (1 - z[i] c[k]) / prod_{k != i} (1 - z[i] exp(j a[k])) )
//
// The output handle is the same for the whole run; a rebuild changes the value behind
// it, so downstream blocks see the new parameters from the next step on.
#define S_FUNCTION_NAME Ringcell
#define S_FUNCTION_LEVEL 2

#include "host/sfunction.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "blocks/resonators/block_support.h"
#include "blocks/resonators/ring_params.h"
#include "typedsignal/typedsignal.h"

namespace {

// Dialog parameters, as ssGetSFcnParam indices.
enum Param : int_T {
  kFrequencyUnitParam = 0,  // 1: angles in cycles per sample, else radians
  kZerosSwitchParam = 1,    // 0: no zeros input, 1: zeros on input 1
  kTriggerKindParam = 2,
  kParamCount = 3,
};

enum InputPort : int_T {
  kAnglesIn = 0,
  kPlainTriggerIn = 1,  // zeros switch 0
  kZerosIn = 1,         // zeros switch 1
  kZerosTriggerIn = 2,  // zeros switch 1
};

enum OutputPort : int_T { kResParamOut = 0 };

// Slot 1 is scratch for a rebuild: the poles, the points and a copy of the zeros.
enum Slot : int { kResParamSlot = 0, kScratchSlot = 1 };

enum ZerosSwitch : std::int32_t { kWithoutZeros = 0, kWithZeros = 1 };

constexpr std::int32_t kCyclesUnit = 1;

const InputPortSpec kPlainInputs[] = {
    {1, 0, TypeCode::Vector},
    {1, 0, TypeCode::Double},
    {0, 0, TypeCode::Dynamic},
};

const InputPortSpec kZerosInputs[] = {
    {1, 0, TypeCode::Vector},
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
    {1, TypeCode::CpxVector},
    {0, TypeCode::Dynamic},
};

const TriggerSpec kPlainTrigger[] = {
    {kPlainTriggerIn, kTriggerKindParam},
    {-1, 0},
};

const TriggerSpec kZerosTrigger[] = {
    {kZerosTriggerIn, kTriggerKindParam},
    {-1, 0},
};

bool IsZerosSwitch(std::int32_t value) {
  return value == kWithoutZeros || value == kWithZeros;
}

// The port layout fixed at set-up decides whether there is a zeros input at all.
bool HasZerosInput(const SimStruct* S) {
  return ssGetNumInputPorts(S) > kZerosTriggerIn;
}

// Prepares a field for n elements as an n x 1 column. A field that already holds n
// elements (the 1 x n row of the previous rebuild) is only reshaped: every element is
// rewritten, so fresh storage would change nothing but cost an allocation per rebuild.
template <class T>
void ShapeAsColumn(BasicMatrix<T>& field, std::int32_t n) {
  if (field.mode != StorageMode::REF && field.numel == n && field.gap == 0 &&
      field.data != nullptr) {
    field.rows = n;
    field.cols = 1;
    return;
  }
  field.resize(n, 1);
}

CompositeValue& Params(SimStruct* S) {
  return *SlotValues<CompositeValue>(S, kResParamSlot);
}

}  // namespace

// A zeros switch other than 0 or 1 has no port layout and a trigger kind outside 1..5
// would never fire, so both are refused.
static void mdlCheckParameters(SimStruct* S) {
  if (!IsZerosSwitch(IntParam(S, kZerosSwitchParam))) {
    ssSetErrorStatus(S, "Invalid zeros switch: must be 0 or 1");
    return;
  }
  CheckTriggerKindParam(S, kTriggerKindParam, "Invalid trigger kind: must be 1 to 5");
}

static void mdlInitializeSizes(SimStruct* S) {
  if (!DeclareParams(S, kParamCount)) return;
  mdlCheckParameters(S);
  InitTypedBlock(S);
  const std::int32_t zeros = IntParam(S, kZerosSwitchParam);
  if (!IsZerosSwitch(zeros)) return;
  SetInputPorts(S, zeros == kWithZeros ? kZerosInputs : kPlainInputs);
  SetOutputPorts(S, kOutputs);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  InheritedSampleTime(S);
}

static void mdlStart(SimStruct* S) {
  CreateValueStore(S, kSlots);
  AllocateValues(S);
  CreateTriggerList(S, HasZerosInput(S) ? kZerosTrigger : kPlainTrigger);
}

static void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  SetOutputHandle(S, kResParamOut, &Params(S));
}

static void mdlUpdate(SimStruct* S, int_T /*tid*/) {
  // Reading the dialog has no effect of its own, so it waits until the trigger fires.
  if (!TriggerFires(S, 0)) return;
  const RealMatrix* angles = InputValue<RealMatrix>(S, kAnglesIn);
  const ComplexMatrix* zeros = IntParam(S, kZerosSwitchParam) != 0 && HasZerosInput(S)
                                   ? InputValue<ComplexMatrix>(S, kZerosIn)
                                   : nullptr;
  const double factor = IntParam(S, kFrequencyUnitParam) == kCyclesUnit ? kTwoPi : 1.0;

  CompositeValue& p = Params(S);
  if (angles == nullptr || angles->numel < 1 || angles->data == nullptr) {
    MakeFresh(p);
    return;
  }
  // The inputs may be fields of P itself (a decomposer hands out P's own fields), so
  // everything is read out of them, zeros included, before any field is touched.
  const std::int32_t n = angles->numel;
  const std::int32_t m = zeros != nullptr && zeros->data != nullptr ? zeros->numel : 0;
  ComplexMatrix& scratch = *SlotValues<ComplexMatrix>(S, kScratchSlot);
  const std::int64_t need = 2 * std::int64_t{n} + m;
  if (need > std::numeric_limits<std::int32_t>::max()) return;
  // Grows only, so a settled size is reused.
  if (scratch.numel < need) scratch.resize(static_cast<std::int32_t>(need), 1);
  if (scratch.data == nullptr) return;
  Complex* poles = scratch.data;
  Complex* points = poles + n;
  Complex* zeroCopy = points + n;
  resonators::ResonatorPoints(angles->data, n, factor, poles, points);
  if (m > 0) std::copy_n(zeros->data, m, zeroCopy);

  ComplexMatrix& z = *p.complexItem(ResParamField::z);
  ComplexMatrix& w = *p.complexItem(ResParamField::w);
  RealMatrix& r = *p.realItem(ResParamField::r);
  ShapeAsColumn(z, n);
  ShapeAsColumn(w, n);
  ShapeAsColumn(r, n);
  if (z.data == nullptr || w.data == nullptr || r.data == nullptr) return;
  resonators::ResonatorGains(poles, points, n, zeroCopy, m, r.data);
  std::copy_n(poles, n, z.data);
  std::fill_n(w.data, n, Complex{1.0, 0.0});
  RealMatrix& d = *p.realItem(ResParamField::d);
  if (d.numel > 0) d.data[0] = 0.0;
  z.asRow();
  w.asRow();
  r.asRow();
}

static void mdlTerminate(SimStruct* S) {
  DestroyValueStore(S);
  DestroyTriggerList(S);
}

#define MDL_CHECK_PARAMETERS
#define MDL_START
#define MDL_UPDATE
#include "host/sfunction_entry.h"
