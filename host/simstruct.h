// The Simulink side of a Level-2 S-function: the SimStruct a block is driven through,
// the callback protocol, and the ss* operations under their Simulink names.
//
// The SimStruct layout below is the contract between a block and whatever host runs
// it. Hot accessors (signals, PWork, time) are inline reads of that layout, so a block
// pays nothing beyond the indirect call of its callback. Operations that need the
// host's own bookkeeping (port counts, the data type registry) go through the service
// table the host puts into every SimStruct; a missing service answers as a refusal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/mx.h"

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

// The callbacks a block provides. The entry glue fills this table in binding mode;
// absent callbacks stay null.
struct ssCallbacks {
  void (*mdlInitializeSizes)(SimStruct* S);
  void (*mdlInitializeSampleTimes)(SimStruct* S);
  void (*mdlCheckParameters)(SimStruct* S);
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

struct SimStruct {
  const ssHostServices* host;
  void* hostData;    // the host's own record of this block
  const char* path;  // block name in the model
  const char* sfunctionName;

  // Dialog parameters: the number the block expects and the ones the model gives.
  int_T numSFcnParams;
  int_T sfcnParamsCount;
  const mxArray* const* sfcnParams;
  // Moves whenever the host changes a dialog value, so a block may keep what it read
  // from the parameters until then.
  std::uint64_t sfcnParamsGeneration;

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

// ---- Dialog parameters
inline void ssSetNumSFcnParams(SimStruct* S, int_T n) {
  S->numSFcnParams = n;
}
inline int_T ssGetNumSFcnParams(const SimStruct* S) {
  return S->numSFcnParams;
}
inline int_T ssGetSFcnParamsCount(const SimStruct* S) {
  return S->sfcnParamsCount;
}
inline const mxArray* ssGetSFcnParam(const SimStruct* S, int_T index) {
  return index >= 0 && index < S->sfcnParamsCount ? S->sfcnParams[index] : nullptr;
}
// Our own pair (Simulink has no such operation): the host calls the setter after every
// change of a dialog value; a block compares generations to learn whether anything moved.
inline std::uint64_t ssGetSFcnParamsGeneration(const SimStruct* S) {
  return S->sfcnParamsGeneration;
}
inline void ssSFcnParamsChanged(SimStruct* S) {
  ++S->sfcnParamsGeneration;
}

// ---- Ports
inline int_T ssSetNumInputPorts(SimStruct* S, int_T n) {
  return S->host && S->host->setNumInputPorts ? S->host->setNumInputPorts(S, n) : 0;
}
inline int_T ssSetNumOutputPorts(SimStruct* S, int_T n) {
  return S->host && S->host->setNumOutputPorts ? S->host->setNumOutputPorts(S, n) : 0;
}
inline int_T ssGetNumInputPorts(const SimStruct* S) {
  return S->numInputPorts;
}
inline int_T ssGetNumOutputPorts(const SimStruct* S) {
  return S->numOutputPorts;
}

namespace ss_detail {
inline ssPortInfo* inputPort(SimStruct* S, int_T port) {
  return port >= 0 && port < S->numInputPorts ? &S->inputs[port] : nullptr;
}
inline ssPortInfo* outputPort(SimStruct* S, int_T port) {
  return port >= 0 && port < S->numOutputPorts ? &S->outputs[port] : nullptr;
}
}  // namespace ss_detail

inline int_T ssSetInputPortWidth(SimStruct* S, int_T port, int_T width) {
  ssPortInfo* p = ss_detail::inputPort(S, port);
  return p ? (p->width = width, 1) : 0;
}
inline int_T ssSetInputPortDirectFeedThrough(SimStruct* S, int_T port, int_T dft) {
  ssPortInfo* p = ss_detail::inputPort(S, port);
  return p ? (p->directFeedThrough = dft, 1) : 0;
}
inline int_T ssSetInputPortDataType(SimStruct* S, int_T port, DTypeId id) {
  ssPortInfo* p = ss_detail::inputPort(S, port);
  return p ? (p->dataType = id, 1) : 0;
}
inline int_T ssSetInputPortComplexSignal(SimStruct* S, int_T port, int_T csignal) {
  ssPortInfo* p = ss_detail::inputPort(S, port);
  return p ? (p->complexSignal = csignal, 1) : 0;
}
inline int_T ssSetOutputPortWidth(SimStruct* S, int_T port, int_T width) {
  ssPortInfo* p = ss_detail::outputPort(S, port);
  return p ? (p->width = width, 1) : 0;
}
inline int_T ssSetOutputPortDataType(SimStruct* S, int_T port, DTypeId id) {
  ssPortInfo* p = ss_detail::outputPort(S, port);
  return p ? (p->dataType = id, 1) : 0;
}
inline int_T ssSetOutputPortComplexSignal(SimStruct* S, int_T port, int_T csignal) {
  ssPortInfo* p = ss_detail::outputPort(S, port);
  return p ? (p->complexSignal = csignal, 1) : 0;
}

inline int_T ssGetInputPortWidth(const SimStruct* S, int_T port) {
  return S->inputs[port].width;
}
inline DTypeId ssGetInputPortDataType(const SimStruct* S, int_T port) {
  return S->inputs[port].dataType;
}
inline int_T ssGetInputPortComplexSignal(const SimStruct* S, int_T port) {
  return S->inputs[port].complexSignal;
}
inline int_T ssGetInputPortDirectFeedThrough(const SimStruct* S, int_T port) {
  return S->inputs[port].directFeedThrough;
}
inline int_T ssGetOutputPortWidth(const SimStruct* S, int_T port) {
  return S->outputs[port].width;
}
inline DTypeId ssGetOutputPortDataType(const SimStruct* S, int_T port) {
  return S->outputs[port].dataType;
}
inline int_T ssGetOutputPortComplexSignal(const SimStruct* S, int_T port) {
  return S->outputs[port].complexSignal;
}

// ---- Signals
inline InputPtrsType ssGetInputPortSignalPtrs(const SimStruct* S, int_T port) {
  return S->inputs[port].signalPtrs;
}
inline InputRealPtrsType ssGetInputPortRealSignalPtrs(const SimStruct* S, int_T port) {
  return reinterpret_cast<InputRealPtrsType>(S->inputs[port].signalPtrs);
}
inline void* ssGetOutputPortSignal(const SimStruct* S, int_T port) {
  return S->outputs[port].signal;
}
inline real_T* ssGetOutputPortRealSignal(const SimStruct* S, int_T port) {
  return static_cast<real_T*>(S->outputs[port].signal);
}

// ---- Data types
inline DTypeId ssRegisterDataType(SimStruct* S, const char* name) {
  return S->host && S->host->registerDataType ? S->host->registerDataType(S, name)
                                              : INVALID_DTYPE_ID;
}
inline int_T ssSetDataTypeSize(SimStruct* S, DTypeId id, int_T size) {
  return S->host && S->host->setDataTypeSize ? S->host->setDataTypeSize(S, id, size) : 0;
}
inline int_T ssSetDataTypeZero(SimStruct* S, DTypeId id, const void* zero) {
  return S->host && S->host->setDataTypeZero ? S->host->setDataTypeZero(S, id, zero) : 0;
}
inline int_T ssGetDataTypeSize(SimStruct* S, DTypeId id) {
  return S->host && S->host->getDataTypeSize ? S->host->getDataTypeSize(S, id) : 0;
}
inline const char* ssGetDataTypeName(SimStruct* S, DTypeId id) {
  return S->host && S->host->getDataTypeName ? S->host->getDataTypeName(S, id) : nullptr;
}
inline DTypeId ssGetDataTypeId(SimStruct* S, const char* name) {
  return S->host && S->host->getDataTypeId ? S->host->getDataTypeId(S, name) : INVALID_DTYPE_ID;
}

// ---- Sizes and work vectors
inline void ssSetNumContStates(SimStruct* S, int_T n) {
  S->numContStates = n;
}
inline void ssSetNumDiscStates(SimStruct* S, int_T n) {
  S->numDiscStates = n;
}
inline void ssSetNumSampleTimes(SimStruct* S, int_T n) {
  S->numSampleTimes = n;
}
inline void ssSetNumPWork(SimStruct* S, int_T n) {
  S->numPWork = n;
}
inline void ssSetNumRWork(SimStruct* S, int_T n) {
  S->numRWork = n;
}
inline void ssSetNumIWork(SimStruct* S, int_T n) {
  S->numIWork = n;
}
inline void ssSetNumNonsampledZCs(SimStruct* S, int_T n) {
  S->numNonsampledZCs = n;
}
inline void ssSetNumModes(SimStruct* S, int_T n) {
  S->numModes = n;
}
inline void ssSetOptions(SimStruct* S, uint_T options) {
  S->options = options;
}
inline int_T ssGetNumPWork(const SimStruct* S) {
  return S->numPWork;
}
inline void** ssGetPWork(const SimStruct* S) {
  return S->pwork;
}

// ---- Sample times
inline void ssSetSampleTime(SimStruct* S, int_T index, time_T period) {
  if (index >= 0 && index < SS_MAX_SAMPLE_TIMES) S->sampleTime[index] = period;
}
inline void ssSetOffsetTime(SimStruct* S, int_T index, time_T offset) {
  if (index >= 0 && index < SS_MAX_SAMPLE_TIMES) S->offsetTime[index] = offset;
}
inline time_T ssGetSampleTime(const SimStruct* S, int_T index) {
  return S->sampleTime[index];
}
inline time_T ssGetOffsetTime(const SimStruct* S, int_T index) {
  return S->offsetTime[index];
}

// ---- Time
inline time_T ssGetT(const SimStruct* S) {
  return S->timing->t;
}
inline time_T ssGetTStart(const SimStruct* S) {
  return S->timing->tStart;
}
inline time_T ssGetTFinal(const SimStruct* S) {
  return S->timing->tFinal;
}

// ---- Errors: the text must outlive the callback; the host reports it when the
// callback returns and stops the simulation.
inline void ssSetErrorStatus(SimStruct* S, const char* message) {
  S->errorStatus = message;
}
inline const char* ssGetErrorStatus(const SimStruct* S) {
  return S->errorStatus;
}

// ---- Identity
inline const char* ssGetPath(const SimStruct* S) {
  return S->path;
}
