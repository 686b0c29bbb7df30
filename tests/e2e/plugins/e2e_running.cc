// A test plug-in that says "e2e_running: running" on standard error once, at the time
// given by its one dialog parameter, and otherwise does nothing: a test that must signal
// a run that is under way (not one still loading) waits for it.
#define S_FUNCTION_NAME e2e_running

#include <unistd.h>

#include "host/simstruct.h"

static void AtTime(SimStruct*) {
  static bool said = false;
  static const char kRunning[] = "e2e_running: running\n";
  if (!said && write(STDERR_FILENO, kRunning, sizeof kRunning - 1) > 0) said = true;
}

#include "tests/e2e/plugins/timed_sink.h"

#include "host/sfunction_entry.h"
