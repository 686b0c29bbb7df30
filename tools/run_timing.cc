/*
 * Keeps one pair of marks, wall clock and CPU, that the constructor sets and endPhase measures
 * from and then moves, so that report can print the phases in the order they ended and sum them
 * into the total.
 */
#include "tools/run_timing.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace sfsim::cli {
namespace {

// The CPU seconds this process has used so far, every thread and the system's work for it
// included.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace

RunTiming::RunTiming()
    : wallMark_(std::chrono::steady_clock::now()), cpuMark_(ProcessCpuSeconds()) {}

void RunTiming::endPhase(std::string name, std::size_t steps) {
  const auto wall = std::chrono::steady_clock::now();
  const double cpu = ProcessCpuSeconds();
  phases_.push_back({std::move(name), std::chrono::duration<double>(wall - wallMark_).count(),
                     cpu - cpuMark_, steps});
  // The readings taken on entry become the new marks, not fresh ones, so the time spent storing
  // this phase counts towards the next and none is lost between rows.
  wallMark_ = wall;
  cpuMark_ = cpu;
}

std::string RunTiming::report() const {
  std::string text = "timing        wall s       CPU s\n";
  char row[160];
  double wall = 0.0, cpu = 0.0;
  for (const Phase& p : phases_) {
    int length =
        std::snprintf(row, sizeof row, "  %-8s %9.6f   %9.6f", p.name.c_str(), p.wall, p.cpu);
    // 0.002 CPU seconds over 1000 steps print as 2000.0 ns a step. A phase of 0 steps skips the
    // column and with it a division by zero.
    if (p.steps > 0 && length > 0) {
      std::snprintf(row + length, sizeof row - static_cast<std::size_t>(length),
                    "   %zu step%s, %.1f ns of CPU a step", p.steps, p.steps == 1 ? "" : "s",
                    p.cpu * 1e9 / static_cast<double>(p.steps));
    }
    text += row;
    text += '\n';
    wall += p.wall;
    cpu += p.cpu;
  }
  std::snprintf(row, sizeof row, "  %-8s %9.6f   %9.6f\n", "total", wall, cpu);
  return text + row;
}

}  // namespace sfsim::cli
