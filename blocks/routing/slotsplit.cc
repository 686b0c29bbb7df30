// slotsplit: one signal of width N split into N scalar signals, output i being input
// element i. Real doubles, complex doubles and every registered type alike: typed
// signals pass their handles on, the objects stay with their producers.
//
// All N + 1 ports share one data type, the first one propagation offers to any of them,
// and one complexity. A port of another complexity would be written with the wrong
// element size, so start refuses such a mix.
#define S_FUNCTION_NAME slotsplit
#define S_FUNCTION_LEVEL 2

#include "host/sfunction.h"

#include "blocks/routing/slots.h"
#include "typedsignal/typedsignal.h"

namespace {

// Dialog parameters, as ssGetSFcnParam indices.
enum Param : int_T {
  kCountParam = 0,  // number of outputs N
  kParamCount = 1,
};

enum InputPort : int_T { kSignalIn = 0 };

// N is written into the input row just before the table is applied.
InputPortSpec inputs[] = {
    {2, 1, TypeCode::Dynamic},
    {0, 0, TypeCode::Dynamic},
};

// Applied to each of the N outputs in turn.
const OutputPortSpec kOutputRow = {1, TypeCode::Dynamic};

// Copies input element i into output i, T being the element as it sits on the signal: a
// double, a Complex or a handle.
template <class T>
void Scatter(SimStruct* S) {
  const InputPtrsType in = ssGetInputPortSignalPtrs(S, kSignalIn);
  int_T n = ssGetNumOutputPorts(S);
  if (ssGetInputPortWidth(S, kSignalIn) < n) n = ssGetInputPortWidth(S, kSignalIn);
  for (int_T i = 0; i < n; ++i) {
    *static_cast<T*>(ssGetOutputPortSignal(S, i)) = *static_cast<const T*>(in[i]);
  }
}

}  // namespace

static void mdlCheckParameters(SimStruct* S) {
  CheckIntParam(S, kCountParam, 2,
                {"Parameter must be a scalar!", "Block must have 2 outputs at least!",
                 "Block must have 2147483647 outputs at most!"});
}

static void mdlInitializeSizes(SimStruct* S) {
  if (!DeclareParams(S, kParamCount)) return;
  mdlCheckParameters(S);  // a refused count is reported when this callback returns
  InitTypedBlock(S);
  const std::int32_t n = IntParam(S, kCountParam);
  inputs[kSignalIn].width = n;
  SetInputPorts(S, inputs);
  if (ssSetNumOutputPorts(S, n) == 0) return;
  for (int_T i = 0; i < n; ++i) SetOutputPort(S, kOutputRow, i);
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
  routing::SettleSlotPorts(S, ssGetInputPortDataType(S, kSignalIn),
                           ssGetInputPortComplexSignal(S, kSignalIn));
}

static void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  routing::MoveByElementType(S, [S]<class T>() { Scatter<T>(S); });
}

static void mdlTerminate(SimStruct* S) {
  DestroyValueStore(S);
}

#define MDL_CHECK_PARAMETERS
#define MDL_SET_INPUT_PORT_DATA_TYPE
#define MDL_SET_OUTPUT_PORT_DATA_TYPE
#define MDL_START
#include "host/sfunction_entry.h"
