// A test plug-in whose mdlInitializeSizes never returns once it has its one dialog
// parameter, as a block reading a huge file while the model is compiled would take its
// time. It says so on standard error first, so a test knows when sfsim is still loading.
// Asked without parameters (`sfsim blocks` describing it) it returns.
#define S_FUNCTION_NAME e2e_slow_load

#include <time.h>
#include <unistd.h>

#include "host/simstruct.h"

static void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, 1);
  if (ssGetSFcnParamsCount(S) != 1) return;
  static const char kLoading[] = "e2e_slow_load: loading\n";
  if (write(STDERR_FILENO, kLoading, sizeof kLoading - 1) < 0) return;
  for (;;) {
    const timespec second{1, 0};
    nanosleep(&second, nullptr);
  }
}

static void mdlInitializeSampleTimes(SimStruct*) {}
static void mdlOutputs(SimStruct*, int_T) {}
static void mdlTerminate(SimStruct*) {}

#include "host/sfunction_entry.h"
