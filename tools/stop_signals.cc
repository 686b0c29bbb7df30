/*
 * Lets a run be stopped by SIGINT, SIGTERM or a timer, and ends the process at once where a polite
 * stop cannot work. The handlers act by phase: while loading they exit immediately, and later the
 * first signal only sets gStop, which the code holding StopRequest is to poll. InstallStopHandlers
 * starts the loading phase, EnterRunPhase ends it and EnterWritePhase protects the output from the
 * timer.
 */
#include "tools/stop_signals.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/results/output_file.h"

namespace sfsim::cli {
namespace {

std::atomic<int> gStop{0};
volatile std::sig_atomic_t gAlarms = 0;
volatile std::sig_atomic_t gLoading = 0;
volatile std::sig_atomic_t gWriting = 0;
char gTimeoutAbort[256];
std::size_t gTimeoutAbortSize = 0;
char gTimeoutLoading[256];
std::size_t gTimeoutLoadingSize = 0;

static_assert(std::atomic<int>::is_always_lock_free, "read and written by signal handlers");

template <std::size_t N>
void Say(const char (&text)[N]) {
  // write may be called in a signal handler, unlike stdio; N - 1 leaves out the terminating zero.
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, N - 1);
}

void OnStopSignal(int signal) {
  if (gLoading) {
    if (signal == SIGTERM) {
      Say("sfsim: terminated while loading the model; nothing was written\n");
    } else {
      Say("sfsim: interrupted while loading the model; nothing was written\n");
    }
    _exit(128 + signal);
  }
  int none = 0;
  // Only the first request is stored. A second finds gStop taken and exits here with 128 + signal:
  // 130 for SIGINT, 143 for SIGTERM.
  if (gStop.compare_exchange_strong(none, signal)) return;
  results::RemoveTemporaryNow();
  _exit(128 + signal);
}

void OnAlarm(int) {
  if (gLoading) {
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, gTimeoutLoading, gTimeoutLoadingSize);
    _exit(1);
  }
  const int alarms = gAlarms;
  gAlarms = alarms + 1;
  // The first alarm asks for a stop, but does not replace an earlier SIGINT or SIGTERM. The next,
  // one grace period later, means the run did not react.
  if (alarms == 0) {
    int none = 0;
    gStop.compare_exchange_strong(none, SIGALRM);
    return;
  }
  if (gWriting) return;
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, gTimeoutAbort, gTimeoutAbortSize);
  results::RemoveTemporaryNow();
  _exit(1);
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // System calls that a signal interrupts are resumed where possible, not failed with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// The length of what snprintf wrote into a buffer of `size` bytes.
std::size_t Length(int n, std::size_t size) {
  // snprintf returns the length the full text would have had: 300 for a 256-byte buffer becomes
  // 255, and a negative result 0.
  return n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), size - 1) : 0;
}

timeval Interval(double seconds) {
  timeval t{};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_usec = static_cast<suseconds_t>(std::lround((seconds - std::floor(seconds)) * 1e6));
  if (t.tv_sec == 0 && t.tv_usec == 0) t.tv_usec = 1;  // zero would disarm the timer
  return t;
}

}  // namespace

const std::atomic<int>& StopRequest() {
  return gStop;
}

void InstallStopHandlers() {
  // Set before the handlers exist, so that the earliest signal already finds the loading phase.
  gLoading = 1;
  Handle(SIGINT, OnStopSignal);
  Handle(SIGTERM, OnStopSignal);
}

void ArmTimeout(double seconds) {
  // Both messages are formatted before the timer starts, since snprintf is not for use in a
  // handler.
  gTimeoutAbortSize = Length(std::snprintf(gTimeoutAbort, sizeof gTimeoutAbort,
                                           "sfsim: stopped after %g s: a block did not return "
                                           "from its step within %g s; nothing was written\n",
                                           seconds, kTimeoutGraceSeconds),
                             sizeof gTimeoutAbort);
  gTimeoutLoadingSize = Length(std::snprintf(gTimeoutLoading, sizeof gTimeoutLoading,
                                             "sfsim: stopped after %g s while loading the model; "
                                             "nothing was written\n",
                                             seconds),
                               sizeof gTimeoutLoading);
  Handle(SIGALRM, OnAlarm);
  itimerval timer{};
  timer.it_value = Interval(seconds);
  // The timer repeats; without the interval the second alarm would not come.
  timer.it_interval = Interval(kTimeoutGraceSeconds);
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void EnterRunPhase() {
  gLoading = 0;
}

void EnterWritePhase() {
  gWriting = 1;
}

}  // namespace sfsim::cli
