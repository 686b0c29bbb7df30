// The SimStruct as a block sees it: the Simulink operations a block may call, under their
// Simulink names and documented meanings, and nothing of the host's own. A block (and
// the typed signal library) includes host/sfunction.h, which brings this header in place
// of Simulink's simstruc.h when the block is built for sfsim.
//
// SimStruct stays an incomplete type here, so a block can only go through the operations
// below; the hot ones (signals, PWork, time) are inline reads of the record, so a step
// pays nothing beyond the indirect call of its callback.
//
// The callbacks a block may define, each switched on by its macro before the entry glue
// (host/sfunction_entry.h) is included:
//   mdlInitializeSizes, mdlInitializeSampleTimes, mdlOutputs, mdlTerminate  (always)
//   mdlCheckParameters       MDL_CHECK_PARAMETERS
//   mdlProcessParameters     MDL_PROCESS_PARAMETERS  (after accepted tuned values)
//   mdlSetInputPortDataType  MDL_SET_INPUT_PORT_DATA_TYPE
//   mdlSetOutputPortDataType MDL_SET_OUTPUT_PORT_DATA_TYPE
//   mdlStart                 MDL_START
//   mdlUpdate                MDL_UPDATE
//
// Included after the MATLAB array declarations, which give mxArray.
#pragma once

#include "host/simstruct_layout.h"

// ---- Dialog parameters
inline void ssSetNumSFcnParams(SimStruct* S, int_T n) {
  ss_layout::of(S)->numSFcnParams = n;
}
inline int_T ssGetSFcnParamsCount(const SimStruct* S) {
  return ss_layout::of(S)->sfcnParamsCount;
}
inline const mxArray* ssGetSFcnParam(const SimStruct* S, int_T index) {
  const ss_layout::Layout* s = ss_layout::of(S);
  return index >= 0 && index < s->sfcnParamsCount ? s->sfcnParams[index] : nullptr;
}

// ---- Ports
inline int_T ssSetNumInputPorts(SimStruct* S, int_T n) {
  const ss_layout::ssHostServices* host = ss_layout::of(S)->host;
  return host && host->setNumInputPorts ? host->setNumInputPorts(S, n) : 0;
}
inline int_T ssSetNumOutputPorts(SimStruct* S, int_T n) {
  const ss_layout::ssHostServices* host = ss_layout::of(S)->host;
  return host && host->setNumOutputPorts ? host->setNumOutputPorts(S, n) : 0;
}
inline int_T ssGetNumInputPorts(const SimStruct* S) {
  return ss_layout::of(S)->numInputPorts;
}
inline int_T ssGetNumOutputPorts(const SimStruct* S) {
  return ss_layout::of(S)->numOutputPorts;
}

inline int_T ssSetInputPortWidth(SimStruct* S, int_T port, int_T width) {
  ss_layout::ssPortInfo* p = ss_layout::inputPort(S, port);
  return p ? (p->width = width, 1) : 0;
}
inline int_T ssSetInputPortDirectFeedThrough(SimStruct* S, int_T port, int_T dft) {
  ss_layout::ssPortInfo* p = ss_layout::inputPort(S, port);
  return p ? (p->directFeedThrough = dft, 1) : 0;
}
inline int_T ssSetInputPortDataType(SimStruct* S, int_T port, DTypeId id) {
  ss_layout::ssPortInfo* p = ss_layout::inputPort(S, port);
  return p ? (p->dataType = id, 1) : 0;
}
inline int_T ssSetInputPortComplexSignal(SimStruct* S, int_T port, int_T csignal) {
  ss_layout::ssPortInfo* p = ss_layout::inputPort(S, port);
  return p ? (p->complexSignal = csignal, 1) : 0;
}
inline int_T ssSetOutputPortWidth(SimStruct* S, int_T port, int_T width) {
  ss_layout::ssPortInfo* p = ss_layout::outputPort(S, port);
  return p ? (p->width = width, 1) : 0;
}
inline int_T ssSetOutputPortDataType(SimStruct* S, int_T port, DTypeId id) {
  ss_layout::ssPortInfo* p = ss_layout::outputPort(S, port);
  return p ? (p->dataType = id, 1) : 0;
}
inline int_T ssSetOutputPortComplexSignal(SimStruct* S, int_T port, int_T csignal) {
  ss_layout::ssPortInfo* p = ss_layout::outputPort(S, port);
  return p ? (p->complexSignal = csignal, 1) : 0;
}

inline int_T ssGetInputPortWidth(const SimStruct* S, int_T port) {
  return ss_layout::of(S)->inputs[port].width;
}
inline DTypeId ssGetInputPortDataType(const SimStruct* S, int_T port) {
  return ss_layout::of(S)->inputs[port].dataType;
}
inline int_T ssGetInputPortComplexSignal(const SimStruct* S, int_T port) {
  return ss_layout::of(S)->inputs[port].complexSignal;
}
inline int_T ssGetOutputPortWidth(const SimStruct* S, int_T port) {
  return ss_layout::of(S)->outputs[port].width;
}
inline DTypeId ssGetOutputPortDataType(const SimStruct* S, int_T port) {
  return ss_layout::of(S)->outputs[port].dataType;
}
inline int_T ssGetOutputPortComplexSignal(const SimStruct* S, int_T port) {
  return ss_layout::of(S)->outputs[port].complexSignal;
}

// ---- Signals
inline InputPtrsType ssGetInputPortSignalPtrs(const SimStruct* S, int_T port) {
  return ss_layout::of(S)->inputs[port].signalPtrs;
}
inline InputRealPtrsType ssGetInputPortRealSignalPtrs(const SimStruct* S, int_T port) {
  return reinterpret_cast<InputRealPtrsType>(ss_layout::of(S)->inputs[port].signalPtrs);
}
inline void* ssGetOutputPortSignal(const SimStruct* S, int_T port) {
  return ss_layout::of(S)->outputs[port].signal;
}
inline real_T* ssGetOutputPortRealSignal(const SimStruct* S, int_T port) {
  return static_cast<real_T*>(ss_layout::of(S)->outputs[port].signal);
}

// ---- Data types
inline DTypeId ssRegisterDataType(SimStruct* S, const char* name) {
  const ss_layout::ssHostServices* host = ss_layout::of(S)->host;
  return host && host->registerDataType ? host->registerDataType(S, name) : INVALID_DTYPE_ID;
}
inline int_T ssSetDataTypeSize(SimStruct* S, DTypeId id, int_T size) {
  const ss_layout::ssHostServices* host = ss_layout::of(S)->host;
  return host && host->setDataTypeSize ? host->setDataTypeSize(S, id, size) : 0;
}
inline int_T ssSetDataTypeZero(SimStruct* S, DTypeId id, const void* zero) {
  const ss_layout::ssHostServices* host = ss_layout::of(S)->host;
  return host && host->setDataTypeZero ? host->setDataTypeZero(S, id, zero) : 0;
}

// ---- Sizes and work vectors
inline void ssSetNumContStates(SimStruct* S, int_T n) {
  ss_layout::of(S)->numContStates = n;
}
inline void ssSetNumDiscStates(SimStruct* S, int_T n) {
  ss_layout::of(S)->numDiscStates = n;
}
inline void ssSetNumSampleTimes(SimStruct* S, int_T n) {
  ss_layout::of(S)->numSampleTimes = n;
}
inline void ssSetNumPWork(SimStruct* S, int_T n) {
  ss_layout::of(S)->numPWork = n;
}
inline void ssSetNumRWork(SimStruct* S, int_T n) {
  ss_layout::of(S)->numRWork = n;
}
inline void ssSetNumIWork(SimStruct* S, int_T n) {
  ss_layout::of(S)->numIWork = n;
}
inline void ssSetNumNonsampledZCs(SimStruct* S, int_T n) {
  ss_layout::of(S)->numNonsampledZCs = n;
}
inline void ssSetNumModes(SimStruct* S, int_T n) {
  ss_layout::of(S)->numModes = n;
}
inline void ssSetOptions(SimStruct* S, uint_T options) {
  ss_layout::of(S)->options = options;
}
inline int_T ssGetNumPWork(const SimStruct* S) {
  return ss_layout::of(S)->numPWork;
}
inline void** ssGetPWork(const SimStruct* S) {
  return ss_layout::of(S)->pwork;
}

// ---- Sample times
inline void ssSetSampleTime(SimStruct* S, int_T index, time_T period) {
  if (index >= 0 && index < SS_MAX_SAMPLE_TIMES) ss_layout::of(S)->sampleTime[index] = period;
}
inline void ssSetOffsetTime(SimStruct* S, int_T index, time_T offset) {
  if (index >= 0 && index < SS_MAX_SAMPLE_TIMES) ss_layout::of(S)->offsetTime[index] = offset;
}

// ---- Time
inline time_T ssGetT(const SimStruct* S) {
  return ss_layout::of(S)->timing->t;
}
inline time_T ssGetTStart(const SimStruct* S) {
  return ss_layout::of(S)->timing->tStart;
}
inline time_T ssGetTFinal(const SimStruct* S) {
  return ss_layout::of(S)->timing->tFinal;
}

// ---- Errors: the text must outlive the callback; the host reports it when the
// callback returns and stops the simulation.
inline void ssSetErrorStatus(SimStruct* S, const char* message) {
  ss_layout::of(S)->errorStatus = message;
}
