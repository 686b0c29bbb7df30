// boxer: a plain double signal of width W, real or complex, published as one typed
// vector ("Vector" or "CpxVector") that the block owns.
//
// The vector is always an n x 1 column of the elements published in the step (all W, or
// those whose real part is not NaN), or 0 x 0 when none is. Its handle stays the same
// for the whole run; its storage is replaced only when n changes, so a steady signal
// costs no allocation.
#define S_FUNCTION_NAME boxer
#define S_FUNCTION_LEVEL 2

#include "host/sfunction.h"

#include <cstddef>

#include "blocks/routing/boxing.h"
#include "typedsignal/params.h"
#include "typedsignal/typedsignal.h"

namespace {

// Dialog parameters, as ssGetSFcnParam indices.
enum Param : int_T {
  kWidthParam = 0,       // input width W
  kComplexityParam = 1,  // 1: real signal and "Vector"; anything else: complex, "CpxVector"
  kNanPolicyParam = 2,   // 0: NaN elements are left out; anything else: all are kept
  kParamCount = 3,
};

enum InputPort : int_T { kSignalIn = 0 };
enum OutputPort : int_T { kVectorOut = 0 };
enum Slot : int { kVectorSlot = 0 };

// Width and TypeCodes are written from the dialog just before the tables are applied.
InputPortSpec inputs[] = {
    {1, 1, TypeCode::Double},
    {0, 0, TypeCode::Dynamic},
};

OutputPortSpec outputs[] = {
    {1, TypeCode::Vector},
    {0, TypeCode::Dynamic},
};

// The TypeCode of the one vector is taken from the output port at start.
const SlotSpec kSlots[] = {
    {1, TypeCode::Vector},
    {0, TypeCode::Dynamic},
};

bool SelectsReal(const SimStruct* S) {
  return IntParam(S, kComplexityParam) == 1;
}

// Reshapes the vector to the count of this step and fills it. The count of a steady
// signal repeats from step to step, so the elements go straight into the storage the
// vector has; only a count that changed costs a second pass into new storage.
template <class T>
void Publish(BasicMatrix<T>& vector, InputPtrsType in, std::size_t width, bool keepAll) {
  const std::size_t capacity = vector.data != nullptr ? static_cast<std::size_t>(vector.numel) : 0;
  const std::size_t n = routing::CopyPublishedWithin<T>(in, width, keepAll, vector.data, capacity);
  if (vector.data != nullptr && n == capacity && vector.cols == 1) return;
  vector.resize(static_cast<std::int32_t>(n), 1);
  if (vector.data != nullptr) routing::CopyPublished<T>(in, width, keepAll, vector.data);
}

}  // namespace

static void mdlCheckParameters(SimStruct* S) {
  CheckWidthParam(S, "Input width must be 1 at least!", "Input width must be 2147483647 at most!");
}

static void mdlInitializeSizes(SimStruct* S) {
  if (!DeclareParams(S, kParamCount)) return;
  InitTypedBlock(S);
  mdlCheckParameters(S);  // a refused width is reported when this callback returns
  const bool real = SelectsReal(S);
  outputs[kVectorOut].typeCode = real ? TypeCode::Vector : TypeCode::CpxVector;
  inputs[kSignalIn].width = IntParam(S, kWidthParam);
  inputs[kSignalIn].typeCode = real ? TypeCode::Double : TypeCode::CpxDouble;
  SetInputPorts(S, inputs);
  SetOutputPorts(S, outputs);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  InheritedSampleTime(S);
}

// The dialog values the steps read, read again once the host has accepted tuned values.
static void mdlProcessParameters(SimStruct* S) {
  RefreshParamCache(S);
}

static void mdlStart(SimStruct* S) {
  CreateValueStore(S, kSlots);
  ValueStore* store = GetValueStore(S);
  if (store != nullptr) {
    // Anything but the two vector types leaves the slot empty: the block then outputs
    // the null handle instead of reading its input with the wrong element size.
    const TypeCode code = DTypeIdToTypeCode(ssGetOutputPortDataType(S, kVectorOut),
                                            ssGetOutputPortComplexSignal(S, kVectorOut));
    const bool vector = code == TypeCode::Vector || code == TypeCode::CpxVector;
    store->rows[kVectorSlot].typeCode = vector ? code : TypeCode::Dynamic;
  }
  AllocateValues(S);
  CreateTriggerList(S, nullptr);
  mdlProcessParameters(S);
}

static void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  const ValueStore* store = GetValueStore(S);
  void* vector = store != nullptr ? store->slots[kVectorSlot] : nullptr;
  SetOutputHandle(S, kVectorOut, vector);
  if (vector == nullptr) return;

  // The element kind follows the vector made at start, not the dialog, so a parameter
  // changed during the run cannot make the step read complex elements from a real input.
  const bool keepAll = CachedIntParam(S, kNanPolicyParam) != 0;
  const InputPtrsType in = ssGetInputPortSignalPtrs(S, kSignalIn);
  const auto width = static_cast<std::size_t>(ssGetInputPortWidth(S, kSignalIn));
  if (store->rows[kVectorSlot].typeCode == TypeCode::Vector) {
    Publish(*static_cast<RealMatrix*>(vector), in, width, keepAll);
  } else {
    Publish(*static_cast<ComplexMatrix*>(vector), in, width, keepAll);
  }
}

static void mdlTerminate(SimStruct* S) {
  DestroyValueStore(S);
  DestroyTriggerList(S);
}

#define MDL_CHECK_PARAMETERS
#define MDL_PROCESS_PARAMETERS
#define MDL_START
#include "host/sfunction_entry.h"
