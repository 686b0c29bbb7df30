// y = g * u over a signal of any width: dialog parameter 0 is g, read once at start.
#include <new>

#include "host/simstruct.h"

// Multiplies a real double signal by a constant, element by element. mdlStart allocates the gain
// and keeps it in the one pointer work slot, mdlOutputs reads it from there, and mdlTerminate
// frees it, so mdlStart must come before mdlOutputs.
enum Param { kGain, kNumParams };

static void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, kNumParams);
  if (ssGetSFcnParamsCount(S) != kNumParams) return;
  ssSetNumInputPorts(S, 1);
  ssSetInputPortWidth(S, 0, DYNAMICALLY_SIZED);
  ssSetInputPortDataType(S, 0, SS_DOUBLE);
  ssSetInputPortComplexSignal(S, 0, COMPLEX_NO);
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  ssSetNumOutputPorts(S, 1);
  ssSetOutputPortWidth(S, 0, DYNAMICALLY_SIZED);
  ssSetOutputPortDataType(S, 0, SS_DOUBLE);
  ssSetOutputPortComplexSignal(S, 0, COMPLEX_NO);
  ssSetNumSampleTimes(S, 1);
  ssSetNumPWork(S, 1);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

#define MDL_START
static void mdlStart(SimStruct* S) {
  ssGetPWork(S)[0] = new double(mxGetScalar(ssGetSFcnParam(S, kGain)));
}

static void mdlOutputs(SimStruct* S, int_T) {
  const double g = *static_cast<const double*>(ssGetPWork(S)[0]);
  InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, 0);
  real_T* y = ssGetOutputPortRealSignal(S, 0);
  const int_T width = ssGetOutputPortWidth(S, 0);
  // u holds one pointer per element, so the input values need not lie next to each other.
  for (int_T k = 0; k < width; ++k) y[k] = g * *u[k];
}

static void mdlTerminate(SimStruct* S) {
  delete static_cast<double*>(ssGetPWork(S)[0]);
  // Clearing the slot makes a repeated mdlTerminate harmless, since deleting null does nothing.
  ssGetPWork(S)[0] = nullptr;
}

#define S_FUNCTION_NAME simtest_gain
#include "host/sfunction_entry.h"
