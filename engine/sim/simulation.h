// The Simulink runtime: compiles a ModelDesc (plug-in binding, propagation of port
// attributes, sample times, execution order) and runs it fixed-step discrete.
//
// Error classes map onto the command line's exit statuses: a ModelError is a model the
// runtime cannot compile or run (status 2), every error of compile() included, also a
// block's own; a BlockError is a block that stopped the simulation once it ran (status
// 1). Both carry the complete message, ready to print.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sim/host_hooks.h"
#include "engine/sim/model_desc.h"

namespace sfsim {

// A model the runtime cannot compile or run. The message names the place: the model
// file and line when known, the block, the port or the line between ports.
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A block set an error status (or the array runtime reported one after its callback).
// The message is "PLACE" "block 'NAME' (SFUNCTION): " "DETAIL" "MESSAGE": SFUNCTION is
// the S-function name of a plug-in or the name of a built-in, MESSAGE the block's own
// text, unchanged. The runtime fills PLACE with the model file's place ("model.json:12: ")
// and, for an error while running, the time ("at t = 0.5: "), and DETAIL with the
// dialog parameters the message is about ("parameter 5 (decimation) = 0.5: ").
class BlockError : public std::runtime_error {
 public:
  BlockError(std::string block, std::string sfunction, std::string message,
             const std::string& place = {}, const std::string& detail = {});
  const std::string& block() const { return block_; }
  const std::string& sfunction() const { return sfunction_; }
  const std::string& message() const { return message_; }

 private:
  std::string block_;
  std::string sfunction_;
  std::string message_;
};

// A dialog parameter a block's message is about.
struct BlamedParameter {
  int number = 0;    // from 1
  std::string name;  // "decimation"
};

struct SimOptions {
  // Searched in order for NAME.so; the front end puts its own plug-in directory first
  // (see programPluginDir), then --plugins directories.
  std::vector<std::string> pluginDirs;
  HostHooks hooks;
  std::optional<double> stop;                    // overrides the model's stop time
  std::function<void(const std::string&)> warn;  // compile warnings; ignored when empty
  // Which dialog parameters a block's message is about (empty: none, or not known). A
  // message about parameters, reported while compiling, is a fault of the model: it
  // becomes a ModelError that names them and their values.
  std::function<std::vector<BlamedParameter>(std::string_view sfunction, std::string_view message,
                                             std::span<mxArray* const> params)>
      blameParameters;
  // Read before every step: once it is nonzero the run ends after the step in progress,
  // terminating the blocks as at the end of a run (a signal handler or a timer may set
  // it; the value is the caller's own, the run only tests it).
  const std::atomic<int>* stopRequest = nullptr;
};

// How a run ended when no block stopped it.
struct RunResult {
  std::size_t stepsDone = 0;  // time points t_k run
  double lastTime = 0.0;      // t of the last step run; the start time when there was none
  bool stopped = false;       // ended early by SimOptions::stopRequest
};

struct PortReport {
  int port = 0;
  DTypeId dataTypeId = 0;
  std::string dataType;  // "double", "int8", "ResParam", ...
  bool complex = false;
  int width = 1;
  bool directFeedThrough = false;  // inputs only
  bool connected = false;
};

struct BlockReport {
  std::string name;
  std::string sfunction;  // S-function name, or the built-in's name
  bool builtin = false;
  int line = 0;  // line of the model file, 0 if unknown
  std::vector<PortReport> inputs;
  std::vector<PortReport> outputs;
  bool inheritsSampleTime = false;  // declared INHERITED_SAMPLE_TIME
  double sampleTime = 0.0;          // resolved period
  double offset = 0.0;              // resolved offset
  int order = 0;                    // 0-based place in the execution order
};

// Two blocks joined by a line of a registered type that no data dependency orders,
// whose priorities are equal, so the tie rule (their order in the model) decided which
// runs first. The second reads in its update what the first made in the same step's
// update; had the other run first, one step later.
struct OrderNote {
  std::string first;         // runs first
  std::string second;        // runs second
  std::string line;          // "line design:0 -> bank:1"
  int lineNumber = 0;        // in the model file, 0 if unknown
  bool driverFirst = false;  // the line's driver is `first`
};

class Simulation {
 public:
  // Takes over the model (and so its dialog parameter arrays). Nothing is loaded or
  // called before compile().
  Simulation(ModelDesc model, SimOptions options);
  ~Simulation();
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  // Loads and binds the blocks, calls mdlInitializeSizes, propagates data types,
  // complexity and widths, checks the lines, calls mdlInitializeSampleTimes, resolves
  // sample times and the execution order, and allocates the signal buffers. Throws
  // ModelError. Compiling twice does nothing the second time.
  void compile();

  // Per block in model order, after compile().
  std::vector<BlockReport> report() const;
  // The orders the tie rule decided between blocks joined by a typed line, after
  // compile(), in the order of the model's lines.
  const std::vector<OrderNote>& orderNotes() const;

  // Runs from start to stop (compiles first when needed): mdlStart, the steps,
  // mdlTerminate. On a block error every started block is terminated before the
  // BlockError is thrown. `progress`, when given, receives the fraction of steps done
  // (0 .. 1) about a hundred times per run and 1 at the end. lastRun() then tells how
  // far the run got, also after a BlockError.
  void run(const std::function<void(double)>& progress = {});
  const RunResult& lastRun() const;

  // Tunes dialog parameter `index` (from 0) of block `block` between steps, as Simulink
  // tunes a dialog value while a simulation runs: the run takes over `value` and, at the
  // top of its next step (or of the first step of the next run), replaces the parameter
  // and calls the block's mdlCheckParameters and then mdlProcessParameters. A value the
  // block refuses stops the run with the block's message (BlockError) and the old value
  // stays. Call it on the simulation's thread, from code the run calls (such as the
  // progress callback) or between runs. The value must outlive the run as the model's own
  // dialog values do: with sfsim's array runtime, made outside a run (an array made inside
  // one is reclaimed with the run). Throws ModelError, and destroys `value`, when the
  // model has no such block or parameter.
  void tuneParameter(const std::string& block, int index, mxArray* value);

  // Valid after compile().
  double startTime() const;
  double stopTime() const;
  double baseStep() const;
  std::size_t numSteps() const;  // number of time points t_k

  const ModelDesc& model() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- Plug-ins

// True when `name` may name a plug-in: letters, digits and underscores only.
bool isPluginName(std::string_view name);

// The path of NAME.so in the first directory holding it, or empty when there is none
// (or the name is not a plug-in name).
std::string findPlugin(std::string_view name, const std::vector<std::string>& dirs);

// The plug-in directory of the program at `exe` (absolute): `installed`, the installed
// plug-in directory relative to the program's (bin/ to lib/sfsim/plugins), when that is a
// directory, else plugins/ beside the program, as in a build tree.
std::string pluginDirForExecutable(const std::filesystem::path& exe, std::string_view installed);

struct ProgramPluginDir {
  std::string dir;    // empty when the program's own path could not be read
  std::string error;  // why, then
};

// The plug-in directory of the running program, found through `exeLink` (the link to the
// program's file) and the installed layout this build was configured for. When the link
// cannot be read, no directory is assumed: a front end then says so and searches only the
// directories it is given.
ProgramPluginDir programPluginDir(const std::filesystem::path& exeLink = "/proc/self/exe");

// The names of the plug-ins of the directories, sorted, without loading them.
std::vector<std::string> pluginNames(const std::vector<std::string>& dirs);

struct PluginInfo {
  std::string name;  // S-function name (the file name without .so)
  std::string path;
  int numParams = -1;  // dialog parameters the block declares, -1 when it could not say
};

// Every plug-in of the directories (the first of a name wins), sorted by name. Each is
// loaded and asked for its dialog parameter count by an mdlInitializeSizes without
// parameters; files that fail to load are left out.
std::vector<PluginInfo> listPlugins(const std::vector<std::string>& dirs,
                                    const HostHooks& hooks = {});

}  // namespace sfsim
