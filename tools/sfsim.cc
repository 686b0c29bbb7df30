// sfsim: runs a model file of block plug-ins and built-ins and writes the workspace.
//
//   sfsim run MODEL.json [-o OUT.mat|OUT.json] [--stop T] [--set BLOCK.N=VALUE]...
//                        [--plugins DIR]... [--quiet]
//   sfsim check MODEL.json      compile only: blocks, ports, sample times, order
//   sfsim blocks                the S-functions found and the built-ins
//
// Exit status: 0 success, 1 the simulation stopped on a block's error, 2 a bad command
// line or model file. Messages go to standard error, prefixed "sfsim: ".
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/builtins/builtins.h"
#include "engine/model/model_file.h"
#include "engine/mx/runtime.h"
#include "engine/results/results.h"
#include "engine/sim/simulation.h"
#include "tools/block_help.h"
#include "tools/plot_command.h"
#include "tools/response_command.h"

namespace sfsim::cli {
namespace {

enum ExitStatus { kSuccess = 0, kBlockFailed = 1, kBadInput = 2 };

void Error(const std::string& message) {
  std::cerr << "sfsim: " << message << '\n';
}
void Warning(const std::string& message) {
  std::cerr << "sfsim: warning: " << message << '\n';
}

struct Options {
  std::string model;
  std::string output;
  double stop = 0.0;
  bool hasStop = false;
  std::vector<std::string> sets;
  std::vector<std::string> pluginDirs;
  bool quiet = false;
  std::string plot;
};

SimOptions SimulationOptions(const Options& o) {
  SimOptions sim;
  sim.pluginDirs.push_back(pluginDirBesideExecutable());
  sim.pluginDirs.insert(sim.pluginDirs.end(), o.pluginDirs.begin(), o.pluginDirs.end());
  sim.hooks.afterCallback = mx::AfterCallback;
  sim.warn = Warning;
  sim.blameParameters = reference::BlamedParameters;
  return sim;
}

ModelDesc LoadModel(const Options& o) {
  LoadOptions load;
  load.sets = o.sets;
  if (o.hasStop) load.stop = o.stop;
  return loadModelFile(o.model, load);
}

// The array runtime's run mode for the lifetime of this object; the workspace is
// cleared at the end so nothing the run made outlives it.
class RunScope {
 public:
  RunScope() { mx::BeginRun(); }
  ~RunScope() {
    mx::EndRun();
    mx::ClearWorkspace();
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

// A bar on standard error, redrawn in place; only when that is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { finish(); }
  void update(double fraction) {
    if (!enabled_) return;
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(fraction * kWidth + 0.5);
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), static_cast<int>(fraction * 100 + 0.5));
    std::fflush(stderr);
    drawn_ = true;
  }
  void finish() {
    // Erased, so what follows starts on a clean line.
    if (drawn_) std::fprintf(stderr, "\r%*s\r", 48, "");
    drawn_ = false;
  }

 private:
  bool enabled_;
  bool drawn_ = false;
};

// A missing directory for -o is found before the run, not after it.
bool OutputPathUsable(const std::string& path) {
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
    Error("-o " + path + ": no directory " + dir.string());
    return false;
  }
  if (std::filesystem::is_directory(path, ec)) {
    Error("-o " + path + ": is a directory");
    return false;
  }
  return true;
}

int Run(const Options& o) {
  if (!o.output.empty() && !OutputPathUsable(o.output)) return kBadInput;
  int status = kSuccess;
  RunScope scope;
  try {
    Simulation sim(LoadModel(o), SimulationOptions(o));
    sim.compile();
    ProgressBar bar(!o.quiet && isatty(STDERR_FILENO));
    try {
      sim.run([&bar](double fraction) { bar.update(fraction); });
    } catch (const BlockError& e) {
      bar.finish();
      Error(e.what());
      status = kBlockFailed;
    }
  } catch (const ModelError& e) {
    Error(e.what());
    return kBadInput;
  } catch (const BlockError& e) {  // mdlInitializeSizes and friends, while compiling
    Error(e.what());
    return kBlockFailed;
  }

  // The workspace as the run left it, also after a block's error.
  mx::EndRun();
  std::vector<results::Variable> variables;
  for (const mx::Variable& v : mx::Variables()) variables.push_back({v.name, v.value});
  if (!o.output.empty()) {
    try {
      results::WriteFile(o.output, variables);
    } catch (const std::exception& e) {
      Error(e.what());
      status = std::max<int>(status, kBadInput);
    }
  }
  if (!o.quiet) std::cout << results::Summary(variables) << std::flush;
  if (!o.plot.empty()) status = std::max(status, PlotWorkspace(variables, o.plot));
  return status;
}

std::string Number(double x) {
  std::ostringstream out;
  out << x;
  return out.str();
}

std::string PortText(const PortReport& p) {
  return p.dataType + ", " + (p.complex ? "complex" : "real") + ", width " +
         std::to_string(p.width) + (p.connected ? "" : " (unconnected)");
}

// One row per block in execution order, its ports on the lines below it.
void PrintCheck(const Simulation& sim, std::ostream& out) {
  std::vector<BlockReport> blocks = sim.report();
  std::sort(blocks.begin(), blocks.end(),
            [](const BlockReport& a, const BlockReport& b) { return a.order < b.order; });
  out << sim.model().file << ": " << blocks.size() << " blocks, " << sim.numSteps() << " steps of "
      << Number(sim.baseStep()) << " from " << Number(sim.startTime()) << " to "
      << Number(sim.stopTime()) << "\n\n";

  std::size_t nameWidth = 5;
  std::size_t kindWidth = 5;
  for (const BlockReport& b : blocks) {
    nameWidth = std::max(nameWidth, b.name.size());
    kindWidth = std::max(kindWidth, b.sfunction.size() + (b.builtin ? 11 : 0));
  }
  out << std::left << std::setw(6) << "order" << std::setw(nameWidth + 2) << "block"
      << std::setw(kindWidth + 2) << "kind" << std::setw(6) << "line"
      << "sample time\n";
  for (const BlockReport& b : blocks) {
    std::string rate = Number(b.sampleTime);
    if (b.offset != 0.0) rate += ", offset " + Number(b.offset);
    if (b.inheritsSampleTime) rate += " (inherited)";
    out << std::left << std::setw(6) << (b.order + 1) << std::setw(nameWidth + 2) << b.name
        << std::setw(kindWidth + 2) << (b.sfunction + (b.builtin ? " (built-in)" : ""))
        << std::setw(6) << (b.line > 0 ? std::to_string(b.line) : "-") << rate << '\n';
    const std::string indent(6 + nameWidth + 2, ' ');
    for (const PortReport& p : b.inputs) {
      out << indent << "in  " << p.port << ": " << PortText(p)
          << (p.directFeedThrough ? ", direct feedthrough" : "") << '\n';
    }
    for (const PortReport& p : b.outputs) {
      out << indent << "out " << p.port << ": " << PortText(p) << '\n';
    }
  }
}

int Check(const Options& o) {
  RunScope scope;
  try {
    Simulation sim(LoadModel(o), SimulationOptions(o));
    sim.compile();
    PrintCheck(sim, std::cout);
  } catch (const ModelError& e) {
    Error(e.what());
    return kBadInput;
  } catch (const BlockError& e) {
    Error(e.what());
    return kBlockFailed;
  }
  return kSuccess;
}

void PrintBuiltins(std::ostream& out) {
  out << "Built-in blocks (\"block\": NAME, with these keys; = default):\n";
  for (const builtins::BuiltinSpec& b : builtins::AllBuiltins()) {
    out << "  " << std::left << std::setw(15) << b.name << b.summary << '\n';
    for (const builtins::KeySpec& k : b.keys) {
      std::string key = k.name;
      key += k.defaultValue ? std::string(" = ") + k.defaultValue : " (required)";
      out << "      " << std::setw(24) << key << k.help << '\n';
    }
  }
}

int Blocks(const Options& o) {
  const SimOptions sim = SimulationOptions(o);
  std::vector<PluginInfo> plugins;
  {
    RunScope scope;
    plugins = listPlugins(sim.pluginDirs, sim.hooks);
  }
  if (!o.model.empty()) {  // `sfsim blocks NAME`
    std::string error;
    if (reference::PrintHelp(o.model, plugins, std::cout, error)) return kSuccess;
    Error(error);
    return kBadInput;
  }
  std::cout << "S-functions (\"sfunction\": NAME, \"parameters\": [...] in this order), from";
  for (const std::string& dir : sim.pluginDirs) std::cout << ' ' << dir;
  std::cout << ":\n";
  if (plugins.empty()) std::cout << "  (none found)\n";
  for (const PluginInfo& p : plugins) {
    const reference::Block* known = reference::FindBlock(p.name);
    std::cout << "  " << std::left << std::setw(15) << p.name
              << (known ? known->summary : "(not one of the block set)");
    if (p.numParams >= 0) {
      std::cout << "; " << p.numParams << (p.numParams == 1 ? " parameter" : " parameters");
    }
    std::cout << '\n';
    if (!known) continue;
    for (std::size_t i = 0; i < known->params.size(); ++i) {
      std::cout << "      " << (i + 1) << ". " << known->params[i].name << '\n';
    }
  }
  std::cout << '\n';
  PrintBuiltins(std::cout);
  std::cout << "\nsfsim blocks NAME: one block's parameters, ports, sample time and messages.\n";
  return kSuccess;
}

constexpr const char* kDescription =
    "sfsim runs Simulink-style models of S-function block plug-ins and built-in sources\n"
    "and sinks, fixed-step discrete, and writes the resulting workspace.";

constexpr const char* kFooter = R"(
A model file is JSON:
  {
    "simulation": {"start": 0, "stop": 10, "step": 1},
    "blocks": [
      {"name": "u",   "block": "Step", "time": 3, "after": 2},
      {"name": "log", "block": "ToWorkspace", "variable": "y"}
    ],
    "lines": [{"from": "u", "to": "log"}]
  }
Plug-in blocks are {"name": ..., "sfunction": NAME, "parameters": [...]}. Lines
connect "BLOCK" (port 0) or "BLOCK:K" (port K, from 0). Dialog values: 3, "text",
[1, 2], [[1, 2], [3, 4]], [], "NaN"/"Inf"/"-Inf" inside lists, {"re": x, "im": y},
{"class": "int8", "value": v}. `sfsim blocks` lists the blocks and their parameters.

Examples:
  sfsim run model.json -o out.mat            run, write every variable to out.mat
  sfsim run model.json -o out.json --quiet   the same as JSON, no summary
  sfsim run model.json --set log.variable=z --set box.2=5 --stop 20
  sfsim check model.json                     ports, sample times, execution order

Exit status: 0 success, 1 a block stopped the simulation with an error (the
variables gathered so far are still written), 2 a bad command line or model file
(nothing is written).)";

void AddModelOptions(CLI::App* cmd, Options& o) {
  cmd->add_option("model", o.model, "the model file (JSON)")->required()->type_name("MODEL.json");
  cmd->add_option("--set", o.sets,
                  "replace dialog parameter N (from 1) of a plug-in block, or a built-in's "
                  "key; VALUE in the model's value syntax (a bare word is a text)")
      ->type_name("BLOCK.N=VALUE")
      ->allow_extra_args(false);
  cmd->add_option("--plugins", o.pluginDirs,
                  "also look for plug-ins in DIR (after the plugins directory beside sfsim)")
      ->type_name("DIR")
      ->allow_extra_args(false);
  cmd->add_option("--stop", o.stop, "stop time, replacing the model's")->type_name("T");
}

int Main(int argc, char** argv) {
  Options o;
  CLI::App app(kDescription, "sfsim");
  app.footer(kFooter);
  app.require_subcommand(1);

  CLI::App* run = app.add_subcommand("run", "run a model and print (or write) the workspace");
  AddModelOptions(run, o);
  run->add_option("-o,--output", o.output,
                  "write every workspace variable to a MAT-file (version 5), or to JSON when "
                  "the name ends in .json")
      ->type_name("OUT.mat|OUT.json");
  run->add_flag("-q,--quiet", o.quiet, "no workspace summary and no progress bar");
  run->add_option("--plot", o.plot, "draw every logged signal at the end (see sfsim plot)")
      ->type_name("FIG.png|FIG.svg|FIG.pdf");

  CLI::App* check =
      app.add_subcommand("check", "compile only: blocks, port types, sample times, order");
  AddModelOptions(check, o);

  CLI::App* blocks =
      app.add_subcommand("blocks", "the S-functions found and the built-ins, with parameters");
  blocks->add_option("name", o.model, "one block's reference")->type_name("NAME");
  blocks->add_option("--plugins", o.pluginDirs, "also look for plug-ins in DIR")
      ->type_name("DIR")
      ->allow_extra_args(false);
  const Subcommand plot = AddPlotCommand(app);
  const Subcommand response = AddResponseCommand(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return kSuccess;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return kSuccess;
  } catch (const CLI::ParseError& e) {
    // `sfsim run --help` reaches here as the subcommand's CallForHelp.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      for (CLI::App* sub : {run, check, blocks, plot.app, response.app}) {
        if (sub->parsed()) {
          std::cout << sub->help();
          return kSuccess;
        }
      }
      std::cout << app.help();
      return kSuccess;
    }
    Error(std::string(e.what()) + " (see sfsim --help)");
    return kBadInput;
  }
  if (run->parsed()) {
    o.hasStop = run->count("--stop") > 0;
    return Run(o);
  }
  if (check->parsed()) {
    o.hasStop = check->count("--stop") > 0;
    return Check(o);
  }
  if (plot.app->parsed()) return plot.run();
  if (response.app->parsed()) return response.run();
  return Blocks(o);
}

}  // namespace
}  // namespace sfsim::cli

int main(int argc, char** argv) {
  try {
    return sfsim::cli::Main(argc, argv);
  } catch (const std::exception& e) {
    sfsim::cli::Error(e.what());
    return sfsim::cli::kBlockFailed;
  }
}
