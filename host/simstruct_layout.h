// The record behind a SimStruct: what the host fills in and the inline SimStruct
// operations read. Blocks never name anything here; they see SimStruct as an incomplete
// type and reach it only through the ss* operations of host/simstruct_api.h. The host
// (host/simstruct.h) completes SimStruct on top of this record.
//
// Included after the MATLAB array declarations (ours or another runtime's mex.h), which
// give mxArray.
#pragma once

#include <cstddef>

// Simulink's scalar types and the ids a block passes to the port operations.
typedef double real_T;
typedef double time_T;
typedef int int_T;
typedef unsigned int uint_T;
typedef bool boolean_T;
typedef int DTypeId;
typedef const void* const* InputPtrsType;
typedef const real_T* const* InputRealPtrsType;

#define INHERITED_SAMPLE_TIME (-1.0)
#define DYNAMICALLY_SIZED (-1)
#define DYNAMICALLY_TYPED (-1)
#define INVALID_DTYPE_ID (-10)
#define SS_MAX_SAMPLE_TIMES 4

// Built-in data type ids.
enum BuiltInDTypeId {
  SS_DOUBLE = 0,
  SS_SINGLE = 1,
  SS_INT8 = 2,
  SS_UINT8 = 3,
  SS_INT16 = 4,
  SS_UINT16 = 5,
  SS_INT32 = 6,
  SS_UINT32 = 7,
  SS_BOOLEAN = 8,
};

typedef enum { COMPLEX_INHERITED = -1, COMPLEX_NO = 0, COMPLEX_YES = 1 } CSignal_T;

struct SimStruct;

namespace ss_layout {

// The callbacks a block provides. The entry glue fills this table in binding mode;
// absent callbacks stay null.
struct ssCallbacks {
  void (*mdlInitializeSizes)(SimStruct* S);
  void (*mdlInitializeSampleTimes)(SimStruct* S);
  void (*mdlCheckParameters)(SimStruct* S);
  // After mdlCheckParameters accepted tuned dialog values, before the next step.
  void (*mdlProcessParameters)(SimStruct* S);
  void (*mdlSetInputPortDataType)(SimStruct* S, int_T port, DTypeId id);
  void (*mdlSetOutputPortDataType)(SimStruct* S, int_T port, DTypeId id);
  void (*mdlStart)(SimStruct* S);
  void (*mdlOutputs)(SimStruct* S, int_T tid);
  void (*mdlUpdate)(SimStruct* S, int_T tid);
  void (*mdlTerminate)(SimStruct* S);
  // Offers of a width or a complexity to a port left dynamic or inherited, as for data
  // types: the block sets the port (and may settle its other ports), or refuses with an
  // error status. Without them the host settles the port itself.
  void (*mdlSetInputPortWidth)(SimStruct* S, int_T port, int_T width);
  void (*mdlSetOutputPortWidth)(SimStruct* S, int_T port, int_T width);
  void (*mdlSetInputPortComplexSignal)(SimStruct* S, int_T port, int_T csig);
  void (*mdlSetOutputPortComplexSignal)(SimStruct* S, int_T port, int_T csig);
};

// Services of the host. Each answers like the Simulink operation of the same name.
struct ssHostServices {
  int_T (*setNumInputPorts)(SimStruct* S, int_T n);             // nonzero when accepted
  int_T (*setNumOutputPorts)(SimStruct* S, int_T n);            // nonzero when accepted
  DTypeId (*registerDataType)(SimStruct* S, const char* name);  // INVALID_DTYPE_ID on failure
  int_T (*setDataTypeSize)(SimStruct* S, DTypeId id, int_T size);
  int_T (*setDataTypeZero)(SimStruct* S, DTypeId id, const void* zero);
  int_T (*getDataTypeSize)(SimStruct* S, DTypeId id);        // 0 when unknown
  const char* (*getDataTypeName)(SimStruct* S, DTypeId id);  // null when unknown
  DTypeId (*getDataTypeId)(SimStruct* S, const char* name);  // INVALID_DTYPE_ID when unknown
};

// One port. For an input, `signalPtrs` has `width` entries, entry k pointing at element
// k of the driving signal. For an output, `signal` is the port's contiguous buffer.
struct ssPortInfo {
  int_T width;
  DTypeId dataType;
  int_T complexSignal;
  int_T directFeedThrough;
  const void** signalPtrs;
  void* signal;
};

// Simulation time, shared by all blocks of a model.
struct ssTiming {
  time_T t;
  time_T tStart;
  time_T tFinal;
};

struct Layout {
  const ssHostServices* host;
  void* hostData;    // the host's own record of this block
  const char* path;  // block name in the model
  const char* sfunctionName;

  // Dialog parameters: the number the block expects and the ones the model gives.
  int_T numSFcnParams;
  int_T sfcnParamsCount;
  const mxArray* const* sfcnParams;

  int_T numInputPorts;
  ssPortInfo* inputs;
  int_T numOutputPorts;
  ssPortInfo* outputs;

  int_T numSampleTimes;
  time_T sampleTime[SS_MAX_SAMPLE_TIMES];
  time_T offsetTime[SS_MAX_SAMPLE_TIMES];

  int_T numContStates;
  int_T numDiscStates;
  int_T numPWork;
  int_T numRWork;
  int_T numIWork;
  int_T numNonsampledZCs;
  int_T numModes;
  uint_T options;
  void** pwork;  // numPWork entries, allocated by the host before mdlStart

  const ssTiming* timing;
  const char* errorStatus;

  ssCallbacks callbacks;
};

// The record of a SimStruct. SimStruct derives from Layout without adding anything, so
// the two addresses are the same object's.
inline Layout* of(SimStruct* S) {
  return reinterpret_cast<Layout*>(S);
}
inline const Layout* of(const SimStruct* S) {
  return reinterpret_cast<const Layout*>(S);
}

inline ssPortInfo* inputPort(SimStruct* S, int_T port) {
  Layout* s = of(S);
  return port >= 0 && port < s->numInputPorts ? &s->inputs[port] : nullptr;
}
inline ssPortInfo* outputPort(SimStruct* S, int_T port) {
  Layout* s = of(S);
  return port >= 0 && port < s->numOutputPorts ? &s->outputs[port] : nullptr;
}

}  // namespace ss_layout
