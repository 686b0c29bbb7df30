// The host's view of a SimStruct: the record complete, its parts under their short names,
// and the operations only a host uses (reading back what a block declared). For the
// engine, the harness and test hosts; blocks include host/sfunction.h instead, which
// gives them the block operations only (host/simstruct_api.h).
#pragma once

#include "host/mx.h"
#include "host/simstruct_api.h"

using ss_layout::ssCallbacks;
using ss_layout::ssHostServices;
using ss_layout::ssPortInfo;
using ss_layout::ssTiming;

struct SimStruct : ss_layout::Layout {};

inline int_T ssGetNumSFcnParams(const SimStruct* S) {
  return S->numSFcnParams;
}
inline int_T ssGetInputPortDirectFeedThrough(const SimStruct* S, int_T port) {
  return S->inputs[port].directFeedThrough;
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
inline time_T ssGetSampleTime(const SimStruct* S, int_T index) {
  return S->sampleTime[index];
}
inline time_T ssGetOffsetTime(const SimStruct* S, int_T index) {
  return S->offsetTime[index];
}
inline const char* ssGetErrorStatus(const SimStruct* S) {
  return S->errorStatus;
}
inline const char* ssGetPath(const SimStruct* S) {
  return S->path;
}
