// The callbacks of a test sink: one double input, one dialog parameter (a time), and
// from that time on mdlOutputs calls AtTime(S), which the including plug-in defines
// before including this file.
#pragma once

#include "host/simstruct.h"

enum Param { kFromTime, kParamCount };

static void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, kParamCount);
  if (ssGetSFcnParamsCount(S) != kParamCount) return;
  ssSetNumInputPorts(S, 1);
  ssSetInputPortWidth(S, 0, 1);
  ssSetInputPortDataType(S, 0, SS_DOUBLE);
  ssSetInputPortComplexSignal(S, 0, COMPLEX_NO);
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  ssSetNumOutputPorts(S, 0);
  ssSetNumSampleTimes(S, 1);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

static void mdlOutputs(SimStruct* S, int_T) {
  if (ssGetT(S) >= mxGetScalar(ssGetSFcnParam(S, kFromTime)) - 1e-9) AtTime(S);
}

static void mdlTerminate(SimStruct*) {}
