// A test plug-in that stops the simulation: it reads one double input and sets an
// error status in mdlOutputs from the time given by its one dialog parameter on.
#define S_FUNCTION_NAME e2e_failer

#include "host/simstruct.h"

static void AtTime(SimStruct* S) {
  ssSetErrorStatus(S, "failing as told");
}

#include "tests/e2e/plugins/timed_sink.h"

#include "host/sfunction_entry.h"
