// A test plug-in that never returns: from the time given by its one dialog parameter on,
// mdlOutputs sleeps for good, as a block caught in an endless loop would. It says so on
// standard error first, so a test knows when the run is stuck.
#define S_FUNCTION_NAME e2e_stuck

#include <time.h>
#include <unistd.h>

#include "host/simstruct.h"

static void AtTime(SimStruct*) {
  static const char kStuck[] = "e2e_stuck: stuck\n";
  if (write(STDERR_FILENO, kStuck, sizeof kStuck - 1) < 0) return;
  for (;;) {
    const timespec second{1, 0};
    nanosleep(&second, nullptr);
  }
}

#include "tests/e2e/plugins/timed_sink.h"

#include "host/sfunction_entry.h"
