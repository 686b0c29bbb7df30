// slotmerge: N scalar signals gathered into one signal of width N, output element i
// being input i. Real doubles, complex doubles and every registered type alike: typed
// signals pass their handles on, the objects stay with their producers.
//
// All N + 1 ports share one data type, the first one propagation offers to any of them,
// and one complexity. A port of another complexity would be read with the wrong element
// size, so start refuses such a mix.
#define S_FUNCTION_NAME slotmerge
#define S_FUNCTION_LEVEL 2

#include "host/sfunction.h"

#include "blocks/routing/slots.h"
#include "typedsignal/typedsignal.h"

namespace {

// Dialog parameters, as ssGetSFcnParam indices.
enum Param : int_T {
  kCountParam = 0,  // number of inputs N
  kParamCount = 1,
};

enum OutputPort : int_T { kMergedOut = 0 };

// Applied to each of the N inputs in turn.
const InputPortSpec kInputRow = {1, 1, TypeCode::Dynamic};

// N is written into the output row just before the table is applied.
OutputPortSpec outputs[] = {
    {2, TypeCode::Dynamic},
    {0, TypeCode::Dynamic},
};

// Copies element 0 of every input into the output, T being the element as it sits on
// the signal: a double, a Complex or a handle.
template <class T>
void Gather(SimStruct* S) {
  T* y = static_cast<T*>(ssGetOutputPortSignal(S, kMergedOut));
  const int_T n = ssGetNumInputPorts(S);
  for (int_T i = 0; i < n; ++i) y[i] = *static_cast<const T*>(ssGetInputPortSignalPtrs(S, i)[0]);
}

}  // namespace

static void mdlInitializeSizes(SimStruct* S) {
  if (!DeclareParams(S, kParamCount)) return;
  CheckIntParam(S, kCountParam, 2,
                {"Parameter must be a scalar!", "Block must have 2 inputs at least!",
                 "Block must have 2147483647 inputs at most!"});
  InitTypedBlock(S);
  const std::int32_t n = IntParam(S, kCountParam);
  if (ssSetNumInputPorts(S, n) == 0) return;
  for (int_T i = 0; i < n; ++i) SetInputPort(S, kInputRow, i);
  outputs[kMergedOut].width = n;
  SetOutputPorts(S, outputs);
}

static void mdlSetInputPortDataType(SimStruct* S, int_T /*port*/, DTypeId id) {
  routing::SetAllPortTypes(S, id);
}

static void mdlSetOutputPortDataType(SimStruct* S, int_T /*port*/, DTypeId id) {
  routing::SetAllPortTypes(S, id);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  InheritedSampleTime(S);
}

static void mdlStart(SimStruct* S) {
  routing::SettleSlotPorts(S, ssGetOutputPortDataType(S, kMergedOut),
                           ssGetOutputPortComplexSignal(S, kMergedOut));
}

static void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  routing::MoveByElementType(S, [S]<class T>() { Gather<T>(S); });
}

static void mdlTerminate(SimStruct* S) {
  DestroyValueStore(S);
}

#define MDL_SET_INPUT_PORT_DATA_TYPE
#define MDL_SET_OUTPUT_PORT_DATA_TYPE
#define MDL_START
#include "host/sfunction_entry.h"
