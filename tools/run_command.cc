// sfsim run: compile, run, write the workspace and print its summary.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/builtins/keys.h"
#include "engine/mx/runtime.h"
#include "engine/results/results.h"
#include "tools/block_reference.h"
#include "tools/cli.h"
#include "tools/model_warnings.h"
#include "tools/output_plan.h"
#include "tools/plot_command.h"
#include "tools/progress_bar.h"
#include "tools/run_timing.h"
#include "tools/stop_signals.h"

namespace sfsim::cli {
namespace {

// The variables --vars names, in its order; nullopt after printing which are unknown.
std::optional<std::vector<results::Variable>> Selected(const std::vector<results::Variable>& all,
                                                       const std::vector<std::string>& names) {
  if (names.empty()) return all;
  std::vector<results::Variable> chosen;
  std::string unknown;
  for (const std::string& name : names) {
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const results::Variable& v) { return v.name == name; });
    if (it == all.end()) {
      unknown += (unknown.empty() ? "'" : ", '") + name + "'";
    } else if (std::none_of(chosen.begin(), chosen.end(),
                            [&](const results::Variable& v) { return v.name == name; })) {
      chosen.push_back(*it);
    }
  }
  if (unknown.empty()) return chosen;
  std::string logged;
  for (const results::Variable& v : all) logged += (logged.empty() ? "" : ", ") + v.name;
  Error("--vars: no variable " + unknown + " in the workspace; the run logged " +
        (logged.empty() ? std::string("nothing") : logged));
  return std::nullopt;
}

// The variables the model's sinks will log, as far as compile knows them: each
// ToWorkspace's variable and each varsink's name. `complete` is false when a block may
// log a variable not known now: a plug-in from outside the block set, or a name that is
// not text yet.
struct KnownVariables {
  std::vector<std::string> names;
  bool complete = true;
};

KnownVariables LoggedVariables(const ModelDesc& model) {
  KnownVariables known;
  for (const BlockDesc& b : model.blocks) {
    const mxArray* name = nullptr;
    if (b.builtin == "ToWorkspace") {
      name = b.params.at(builtins::kToWorkspaceVariable);
    } else if (b.sfunction == "varsink") {
      name = b.params.empty() ? nullptr : b.params[0];
    } else {
      if (!b.sfunction.empty() && reference::FindBlock(b.sfunction) == nullptr) {
        known.complete = false;
      }
      continue;
    }
    char* text = name != nullptr && mxIsChar(name) ? mxArrayToString(name) : nullptr;
    if (text == nullptr) {
      known.complete = false;
      continue;
    }
    known.names.emplace_back(text);
    mxFree(text);
  }
  return known;
}

// --vars names no sink of the model logs, found before the run: false after saying which.
// Where some block may log a name unknown until the run, the names are checked after it.
bool VarsLogged(const std::vector<std::string>& vars, const ModelDesc& model) {
  const KnownVariables known = LoggedVariables(model);
  if (!known.complete) return true;
  std::string unknown;
  for (const std::string& name : vars) {
    if (std::find(known.names.begin(), known.names.end(), name) == known.names.end()) {
      unknown += (unknown.empty() ? "'" : ", '") + name + "'";
    }
  }
  if (unknown.empty()) return true;
  std::string logged;
  for (const std::string& name : known.names) logged += (logged.empty() ? "" : ", ") + name;
  Error("--vars: the model logs no variable " + unknown + "; it logs " +
        (logged.empty() ? std::string("nothing") : logged));
  return false;
}

// The sound files the model's ToAudio blocks write, with the blocks' names.
std::vector<std::pair<std::string, std::string>> SoundFiles(const ModelDesc& model) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const BlockDesc& b : model.blocks) {
    if (b.builtin != "ToAudio" || b.params.size() <= builtins::kToAudioFile) continue;
    files.emplace_back(b.name, builtins::TextOf(b.params[builtins::kToAudioFile]));
  }
  return files;
}

// Why the run ended early, as a message and an exit status; kSuccess when it did not.
int ReportStop(const Options& o, const RunResult& run) {
  if (!run.stopped) return kSuccess;
  const int signal = StopRequest().load();
  if (signal == SIGALRM) {
    Error("stopped after " + Number(o.timeout) + " s at t = " + Number(run.lastTime));
    return kBlockFailed;
  }
  // The terminal echoed ^C where the cursor was: the message starts the line afresh.
  if (signal == SIGINT && isatty(STDERR_FILENO)) std::cerr << "\r\033[K";
  Error(std::string(signal == SIGTERM ? "terminated" : "interrupted") +
        " at t = " + Number(run.lastTime));
  return 128 + signal;
}

// A SIGINT or SIGTERM that came after the last step (while the results were written, say)
// did not stop the run, but the exit status still tells that sfsim was interrupted.
int ReportLateStop(int status) {
  const int signal = StopRequest().load();
  if ((signal != SIGINT && signal != SIGTERM) || status == 128 + signal) return status;
  Error(std::string(signal == SIGTERM ? "terminated" : "interrupted") + " after the run had ended" +
        (status == kSuccess ? "; its results are complete" : ""));
  return std::max(status, 128 + signal);
}

// The workspace as the run left it, written and summarised; the exit status after it.
int WriteResults(const Options& o, const OutputPlan& plan, int status,
                 const std::vector<std::pair<std::string, std::string>>& sounds) {
  mx::EndRun();
  std::vector<results::Variable> all;
  for (const mx::Variable& v : mx::Variables()) all.push_back({v.name, v.value});
  const std::optional<std::vector<results::Variable>> variables = Selected(all, o.vars);
  if (!variables) return std::max(status, static_cast<int>(kBadInput));
  try {
    if (plan.toStdout()) {
      std::cout.flush();
      results::WriteToStdout(plan.format, *variables, Warning);
    } else if (!plan.path.empty()) {
      results::WriteFile(plan.path, plan.format, *variables, Warning);
    }
  } catch (const std::exception& e) {
    Error(e.what());
    status = std::max(status, static_cast<int>(kBadInput));
  }
  // With -o - standard output holds the data, so the summary goes with the messages.
  if (!o.quiet) {
    std::ostream& summary = plan.toStdout() ? std::cerr : std::cout;
    summary << results::Summary(*variables);
    std::error_code ec;
    for (const auto& [block, path] : sounds) {
      if (std::filesystem::is_regular_file(path, ec))
        summary << "Sound file written by '" << block << "': " << path << '\n';
    }
  }
  std::cout.flush();
  if (!o.plot.empty()) status = std::max(status, PlotWorkspace(*variables, o.plot));
  return status;
}

}  // namespace

int Run(const Options& o) {
  const std::optional<OutputPlan> plan = PlanOutput(o.output, o.format);
  if (!plan) return kBadInput;
  KeepStandardStreamsOpen();
  InstallStopHandlers();
  if (o.timeout > 0.0) ArmTimeout(o.timeout);
  int status = kSuccess;
  RunTiming timing;
  RunScope scope;
  std::vector<std::pair<std::string, std::string>> sounds;
  try {
    SimOptions options = SimulationOptions(o);
    options.stopRequest = &StopRequest();
    Simulation sim(LoadModel(o), std::move(options));
    timing.endPhase("load");
    sim.compile();
    for (const std::string& w : ModelWarnings(sim)) Warning(w);
    sounds = SoundFiles(sim.model());
    timing.endPhase("compile");
    if (!VarsLogged(o.vars, sim.model())) return kBadInput;
    // Only on a terminal, and not beside data going to standard output (`-o - | less`).
    ProgressBar bar(!o.quiet && !plan->toStdout() && isatty(STDERR_FILENO), sim.numSteps());
    EnterRunPhase();
    try {
      sim.run([&bar](double fraction) { bar.update(fraction); });
    } catch (const BlockError& e) {
      bar.finish();
      Error(e.what());
      status = kBlockFailed;
    }
    bar.finish();
    timing.endPhase("run", sim.lastRun().stepsDone);
    EnterWritePhase();
    status = std::max(status, ReportStop(o, sim.lastRun()));
  } catch (const ModelError& e) {  // also every fault found while compiling
    Error(e.what());
    return kBadInput;
  }
  status = ReportLateStop(WriteResults(o, *plan, status, sounds));
  timing.endPhase("write");
  if (o.timing) std::cerr << timing.report();
  return status;
}

}  // namespace sfsim::cli
