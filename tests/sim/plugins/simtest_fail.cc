// Fails in mdlOutputs the way dialog parameter 0 says: 0 throws a C++ exception, 1 calls
// mexErrMsgTxt, 2 sets an error status.
#include <stdexcept>

#include "host/simstruct.h"

static void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, 1);
  if (ssGetSFcnParamsCount(S) != 1) return;
  ssSetNumInputPorts(S, 0);
  ssSetNumOutputPorts(S, 1);
  ssSetOutputPortWidth(S, 0, 1);
  ssSetOutputPortDataType(S, 0, SS_DOUBLE);
  ssSetNumSampleTimes(S, 1);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, 1.0);
}

static void mdlOutputs(SimStruct* S, int_T) {
  switch (static_cast<int>(mxGetScalar(ssGetSFcnParam(S, 0)))) {
    case 0:
      throw std::runtime_error("no such element");
    case 1:
      mexErrMsgTxt("raised through MEX");
      break;
    default:
      ssSetErrorStatus(S, "status set");
  }
}

static void mdlTerminate(SimStruct*) {}

#define S_FUNCTION_NAME simtest_fail
#include "host/sfunction_entry.h"
