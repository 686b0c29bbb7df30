// What the benchmarks share: CPU time of the calling thread (the machine is shared, so
// wall time would count other work) and the hooks a simulation runs with.
#pragma once

#include <time.h>

#include "engine/mx/runtime.h"
#include "engine/sim/harness.h"

namespace bench {

inline double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline sfsim::HostHooks RuntimeHooks() {
  sfsim::HostHooks hooks;
  hooks.afterCallback = &sfsim::mx::AfterCallback;
  hooks.pending = sfsim::mx::CallbackPending();
  return hooks;
}

}  // namespace bench
