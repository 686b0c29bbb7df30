// What may end a run early: SIGINT, SIGTERM and --timeout (SIGALRM from an interval
// timer). While the model is loaded and compiled, SIGINT or SIGTERM ends sfsim at once
// (status 128 + signal), and so does the timeout (status 1): nothing has been gathered yet. Once
// the run has begun, the first of them asks the run to stop after the current step; the workspace
// is then still written. A second SIGINT or SIGTERM ends sfsim at once (status 128 + signal), and
// so does a timeout whose step has not returned kTimeoutGrace later (status 1); either way the
// temporary file of a result being written is removed.
#pragma once

#include <atomic>
#include <csignal>

namespace sfsim::cli {

constexpr double kTimeoutGraceSeconds = 2.0;

// The signal that asked the run to stop (SIGALRM for the timeout), or 0.
const std::atomic<int>& StopRequest();

// Installs the handlers; until EnterRunPhase, a stop signal ends sfsim at once.
void InstallStopHandlers();
// From now on a stop signal asks the run to stop after its current step.
void EnterRunPhase();
void ArmTimeout(double seconds);
// From now on the process is writing results: a late timeout no longer ends it.
void EnterWritePhase();

}  // namespace sfsim::cli
