// The benchmark's block: y = g * u, one element, g from dialog parameter 0 at start.
#include "host/simstruct.h"

static void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, 1);
  // With any other parameter count the ports and the pointer slot stay undeclared.
  if (ssGetSFcnParamsCount(S) != 1) return;
  ssSetNumInputPorts(S, 1);
  ssSetInputPortWidth(S, 0, 1);
  ssSetInputPortDataType(S, 0, SS_DOUBLE);
  // mdlOutputs reads the input of the same step, so the source must run before this block.
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  ssSetNumOutputPorts(S, 1);
  ssSetOutputPortWidth(S, 0, 1);
  ssSetOutputPortDataType(S, 0, SS_DOUBLE);
  ssSetNumSampleTimes(S, 1);
  ssSetNumPWork(S, 1);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
}

#define MDL_START
static void mdlStart(SimStruct* S) {
  // Read once here, so that a step only follows a pointer and allocates nothing; mdlTerminate
  // frees it.
  ssGetPWork(S)[0] = new double(mxGetScalar(ssGetSFcnParam(S, 0)));
}

static void mdlOutputs(SimStruct* S, int_T) {
  *ssGetOutputPortRealSignal(S, 0) =
      *static_cast<const double*>(ssGetPWork(S)[0]) * *ssGetInputPortRealSignalPtrs(S, 0)[0];
}

static void mdlTerminate(SimStruct* S) {
  // The slot holds an untyped pointer, so the cast must match the type mdlStart allocated.
  delete static_cast<double*>(ssGetPWork(S)[0]);
}

// Stays below the callbacks: they are static, so the entry header can name them only from within
// this source, after their definitions.
#define S_FUNCTION_NAME bench_host_gain
#include "host/sfunction_entry.h"
