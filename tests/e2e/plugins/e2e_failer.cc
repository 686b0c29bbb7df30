// A test plug-in that stops the simulation: it reads one double input and sets an
// error status in mdlOutputs from the time given by its one dialog parameter on.
#define S_FUNCTION_NAME e2e_failer

#include "host/simstruct.h"

enum Param { kFailTime, kParamCount };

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
  if (ssGetT(S) >= mxGetScalar(ssGetSFcnParam(S, kFailTime)) - 1e-9) {
    ssSetErrorStatus(S, "failing as told");
  }
}

static void mdlTerminate(SimStruct*) {}

#include "host/sfunction_entry.h"
