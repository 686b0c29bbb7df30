// How long each phase of `sfsim run` took, in wall-clock and CPU seconds (--timing): in
// the spirit of Simulink's TimingInfo, so that a user sees where a run's time goes and a
// benchmark can take the steps' time without the process start-up and the file reading.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace sfsim::cli {

class RunTiming {
 public:
  RunTiming();  // the first phase starts now

  // Ends the phase under way as `name` and starts the next one. A phase that made
  // simulation steps says how many, and its row gives the CPU time a step.
  void endPhase(std::string name, std::size_t steps = 0);

  // The table printed at the end: a row a phase, then the total.
  std::string report() const;

 private:
  struct Phase {
    std::string name;
    double wall = 0.0;  // seconds
    double cpu = 0.0;
    std::size_t steps = 0;
  };
  std::chrono::steady_clock::time_point wallMark_;
  double cpuMark_;
  std::vector<Phase> phases_;
};

}  // namespace sfsim::cli
