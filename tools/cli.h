// What the subcommands of sfsim share: the options, the exit statuses, messages on
// standard error, and setting up a model and the array runtime for a run.
#pragma once

#include <string>
#include <vector>

#include "engine/model/model_file.h"
#include "engine/sim/simulation.h"

namespace sfsim::cli {

enum ExitStatus { kSuccess = 0, kBlockFailed = 1, kBadInput = 2 };

// "sfsim: MESSAGE" and "sfsim: warning: MESSAGE" on standard error.
void Error(const std::string& message);
void Warning(const std::string& message);

// A number in its shortest exact form ("0.5", "2", "6.25e-05"), as messages give it.
std::string Number(double x);

struct Options {
  std::string model;
  std::string output;
  double stop = 0.0;
  bool hasStop = false;
  std::vector<std::string> sets;
  std::vector<std::string> pluginDirs;
  bool quiet = false;
  std::string format;             // --format, empty when not given
  std::vector<std::string> vars;  // --vars, empty for every variable
  double timeout = 0.0;           // --timeout, 0 for none
  std::string plot;               // --plot FIG, empty for none
  bool timing = false;            // --timing
};

SimOptions SimulationOptions(const Options& o);
ModelDesc LoadModel(const Options& o);

// The array runtime's run mode for the lifetime of this object; the workspace is
// cleared at the end so nothing the run made outlives it.
class RunScope {
 public:
  RunScope();
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

// The subcommands; each returns the exit status.
int Run(const Options& o);
int Check(const Options& o);
int Blocks(const Options& o);

}  // namespace sfsim::cli
