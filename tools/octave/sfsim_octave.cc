// sfsim for GNU Octave: runs a model inside Octave, on Octave's own arrays.
//
//   sfsim('examples/typical_run.json')              % variables land in the caller
//   out = sfsim(model, 'stop', 20, 'set', {'box.2=1'})
//   [out, info] = sfsim(model, 'quiet', true)
//
// The model is a model file name or a struct shaped like the file (see model_struct.h).
// Blocks run through the same Simulink runtime as the sfsim command, but every mx* and
// mex* call they make is served by Octave: "roots" is Octave's, and the variables that
// blocks publish into "caller" land in the workspace of whoever called sfsim. Asked for
// an output, sfsim hands those variables back as fields of a struct instead and leaves
// the caller's workspace as it was. Errors carry the identifiers sfsim:option (the
// call), sfsim:model (the model: what the command line exits 2 for), sfsim:block
// ("block 'NAME' (SFUNCTION): MESSAGE", raised after every started block was
// terminated), sfsim:interrupted (Ctrl-C) and sfsim:timeout ('timeout'). sfsim.m beside
// this file holds the help text.
//
// Names read from a model are data: no text of a model ever becomes Octave code. A
// logged variable name that is not an identifier is refused before the caller's
// workspace is touched, and variables are cleared through a call that takes the name
// as an argument.
#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/builtins/keys.h"
#include "engine/model/model_file.h"
#include "engine/sim/simulation.h"
#include "engine/sim/value_text.h"
#include "host/mx.h"
#include "tools/block_reference.h"
#include "tools/message_text.h"
#include "tools/octave/model_struct.h"
#include "tools/progress_text.h"

#include <octave/quit.h>

// MEX functions only this gateway uses, beyond the blocks' set in host/mx.h; Octave
// provides them.
extern "C" {
mxArray* mexGetVariable(const char* workspace, const char* name);
int mexEvalString(const char* command);
int mxAddField(mxArray* pa, const char* name);
void mexErrMsgIdAndTxt(const char* id, const char* format, ...);
void mexWarnMsgIdAndTxt(const char* id, const char* format, ...);
}

namespace {

using sfsim::LoadOptions;
using sfsim::ModelDesc;
using Clock = std::chrono::steady_clock;

const char kUsage[] =
    "usage: [out, info] = sfsim(MODEL, 'stop', T, 'set', {'BLOCK.N=VALUE', ...}, "
    "'plugins', DIR, 'quiet', true, 'progress', SECONDS, 'timeout', SECONDS), MODEL a model "
    "file name or a model struct (see help sfsim)";
const char kStructName[] = "model struct";
// MATLAB's and Octave's namelengthmax.
constexpr std::size_t kMaxNameLength = 63;

// A fault of the call itself: raised as sfsim:option.
class OptionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct Request {
  std::string file;             // a model file, or
  sfsim::ModelText structText;  // a model struct turned into the file's text
  LoadOptions load;
  std::vector<std::string> pluginDirs;
  bool quiet = false;
  double progressAfter = 3.0;  // seconds of running before progress is shown
  double timeout = 0.0;        // seconds; 0: none
};

struct Failure {
  std::string id;
  std::string text;
};

std::string Text(const mxArray* a, const std::string& what) {
  if (a == nullptr || !mxIsChar(a)) throw OptionError(what + " must be text");
  char* text = mxArrayToString(a);
  std::string s = text != nullptr ? text : "";
  mxFree(text);
  return s;
}

double Scalar(const mxArray* a, const std::string& what) {
  if (!(mxIsNumeric(a) || mxIsLogical(a)) || mxIsComplex(a) || mxGetNumberOfElements(a) != 1) {
    throw OptionError(what + " must be a real scalar");
  }
  return mxGetScalar(a);
}

Request ParseArguments(int nrhs, const mxArray* prhs[]) {
  if (nrhs < 1 || nrhs % 2 == 0) throw OptionError(kUsage);
  Request r;
  for (int i = 1; i < nrhs; i += 2) {
    const std::string name = Text(prhs[i], "an option name");
    const mxArray* value = prhs[i + 1];
    if (name == "stop") {
      r.load.stop = Scalar(value, "'stop'");
    } else if (name == "quiet") {
      r.quiet = Scalar(value, "'quiet'") != 0;
    } else if (name == "progress") {
      r.progressAfter = Scalar(value, "'progress'");
    } else if (name == "timeout") {
      r.timeout = Scalar(value, "'timeout'");
      if (!(r.timeout > 0.0) || !std::isfinite(r.timeout)) {
        throw OptionError("'timeout' must be a positive number of seconds");
      }
    } else if (name == "plugins") {
      r.pluginDirs.push_back(Text(value, "'plugins'"));
    } else if (name == "set") {
      if (mxIsCell(value)) {
        for (std::size_t k = 0; k < mxGetNumberOfElements(value); ++k) {
          r.load.sets.push_back(Text(mxGetCell(value, k), "each 'set' entry"));
        }
      } else {
        r.load.sets.push_back(Text(value, "'set'"));
      }
    } else {
      throw OptionError("unknown option '" + name + "'; " + kUsage);
    }
  }
  // The model last: a struct that has no place in a model is a model fault.
  if (mxIsChar(prhs[0])) {
    r.file = Text(prhs[0], "the model file name");
  } else {
    r.structText = sfsim::ModelStructToJson(prhs[0]);
  }
  return r;
}

// ---- Plug-in directories

// Plug-ins are code: they are looked for beside this MEX file (plugins/, or ../plugins/
// in the installed layout LIBDIR/sfsim/octave/sfsim.mex beside LIBDIR/sfsim/plugins) and
// in the directories the caller names, never relative to the current directory.
struct GatewayPlugins {
  std::vector<std::string> dirs;  // absolute
  std::string problem;            // why there are none
};

GatewayPlugins FindGatewayPlugins() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&FindGatewayPlugins), &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return {{}, "cannot tell where sfsim.mex is"};
  }
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::absolute(info.dli_fname, ec);
  if (ec) return {{}, std::string("cannot resolve the path of ") + info.dli_fname};
  const std::filesystem::path dir = self.parent_path();
  return {{(dir / "plugins").lexically_normal().string(),
           (dir.parent_path() / "plugins").lexically_normal().string()},
          ""};
}

// Resolved once, while Octave loads the MEX file: a relative path Octave loaded it by
// still means the directory it was loaded from when the caller later changes directory.
const GatewayPlugins& BesideGateway() {
  static const GatewayPlugins plugins = FindGatewayPlugins();
  return plugins;
}
[[maybe_unused]] const GatewayPlugins& kResolvedAtLoad = BesideGateway();

// ---- Logged variable names

// The name as text when it is one, byte for byte (a NUL kept, to be refused).
std::optional<std::string> CharText(const mxArray* a) {
  if (a == nullptr || !mxIsChar(a)) return std::nullopt;
  char* text = mxArrayToString(a);
  std::string s = text != nullptr ? text : "";
  mxFree(text);
  // A NUL inside the array ends the C string early.
  if (s.size() < mxGetNumberOfElements(a)) s.push_back('\0');
  return s;
}

bool IsIdentifier(const std::string& name) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (name.empty() || name.size() > kMaxNameLength || !letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

// The workspace variables the model's sinks write: varsink's first dialog parameter,
// ToWorkspace's variable. Text that is not an identifier is a model fault, found before
// anything touches the caller's workspace (Octave itself would store any text as a
// variable name). A name that is not text is varsink's to refuse when it records.
std::vector<std::string> PublishedNames(const ModelDesc& model) {
  std::vector<std::string> names;
  for (const sfsim::BlockDesc& b : model.blocks) {
    const mxArray* name = nullptr;
    if (b.sfunction == "varsink" && !b.params.empty()) name = b.params[0];
    if (b.builtin == "ToWorkspace") name = b.params[sfsim::builtins::kToWorkspaceVariable];
    const std::optional<std::string> text = CharText(name);
    if (!text) continue;
    if (!IsIdentifier(*text)) {
      const std::string place =
          b.line > 0 ? model.file + ":" + std::to_string(b.line) + ": " : std::string();
      throw sfsim::ModelError(place + "block '" + b.name + "' (" +
                              (b.sfunction.empty() ? b.builtin : b.sfunction) + "): parameter 1 " +
                              "(variable name) = " + sfsim::dialogValueText(name) +
                              ": Invalid variable name (a letter, then letters, digits or "
                              "underscores, at most 63 characters)");
    }
    if (std::find(names.begin(), names.end(), *text) == names.end()) names.push_back(*text);
  }
  return names;
}

// ---- Interrupts and the timeout

// Why the run was asked to stop: SIGINT (Ctrl-C), SIGALRM (the timeout), or 0.
std::atomic<int> gStop{0};

void RequestStop(int why) {
  int none = 0;
  gStop.compare_exchange_strong(none, why);
}

// Octave takes Ctrl-C on a thread of its own and records it; the interpreter acts on the
// record at its next check by throwing its interrupt from whatever Octave function runs
// then, which must not unwind through a block or the run. So, in the run's thread, before
// calling into Octave from this gateway, the record is taken here: Octave's own check
// runs and its interrupt is caught, Octave's state is left as its prompt leaves it, and
// the run is asked to stop. Any interrupt a block's call into Octave met became that
// block's error; it is taken here too.
bool gInterrupted = false;

void AbsorbInterrupt() noexcept {
  if (!octave_signal_caught && octave_interrupt_state <= 0) return;
  try {
    octave_quit();
  } catch (const octave::interrupt_exception&) {
    // Recorded below.
  } catch (...) {
    // Other signals do not throw; nothing else to do.
  }
  if (octave_interrupt_state > 0) {
    gInterrupted = true;
    RequestStop(SIGINT);
  }
  octave_interrupt_state = 0;
}

// While a run is on, a thread asks it to stop after the step in progress once Octave has
// recorded Ctrl-C or the timeout has passed (the run loop tests the request before every
// step; Octave's record is taken in the run's thread afterwards, see AbsorbInterrupt).
class RunWatch {
 public:
  explicit RunWatch(double timeout) {
    gStop.store(0);
    gInterrupted = false;
    thread_ = std::thread([this, timeout] {
      const auto deadline =
          Clock::now() + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(timeout > 0.0 ? timeout : 1e9));
      std::unique_lock<std::mutex> lock(mutex_);
      while (
          !done_changed_.wait_for(lock, std::chrono::milliseconds(5), [this] { return done_; })) {
        if (octave_signal_caught) RequestStop(SIGINT);
        if (timeout > 0.0 && Clock::now() >= deadline) RequestStop(SIGALRM);
      }
    });
  }
  ~RunWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }
  RunWatch(const RunWatch&) = delete;
  RunWatch& operator=(const RunWatch&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

// Removes a variable of the caller by its name, given as data to Octave's clear (a
// name checked to be an identifier, so no pattern either).
// Called from a destructor: an error Octave raises instead of returning stays here.
void ClearCallerVariable(const std::string& name) noexcept {
  mxArray* arg = mxCreateString(name.c_str());
  try {
    mexCallMATLAB(0, nullptr, 1, &arg, "clear");
  } catch (...) {
    // Nothing better to do: the variable stays.
  }
  mxDestroyArray(arg);
}

// The caller's variables of these names, put back as they were when this object was
// made (removed when they did not exist) once `collect` took the run's values.
class CallerVariables {
 public:
  explicit CallerVariables(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string& n : names_) saved_.push_back(mexGetVariable("caller", n.c_str()));
  }
  ~CallerVariables() {
    AbsorbInterrupt();
    for (std::size_t k = 0; k < names_.size(); ++k) {
      if (saved_[k] != nullptr) {
        try {
          mexPutVariable("caller", names_[k].c_str(), saved_[k]);
        } catch (...) {
          // An error Octave raises in place of returning must not leave a destructor.
        }
        mxDestroyArray(saved_[k]);
      } else {
        ClearCallerVariable(names_[k]);
      }
    }
  }
  CallerVariables(const CallerVariables&) = delete;
  CallerVariables& operator=(const CallerVariables&) = delete;

  // A struct with one field per variable the run left.
  mxArray* collect() const {
    mxArray* out = mxCreateStructMatrix(1, 1, 0, nullptr);
    for (const std::string& n : names_) {
      mxArray* v = mexGetVariable("caller", n.c_str());
      if (v == nullptr) continue;
      mxSetFieldByNumber(out, 0, mxAddField(out, n.c_str()), v);
    }
    return out;
  }

 private:
  std::vector<std::string> names_;
  std::vector<mxArray*> saved_;
};

// ---- Progress and the summary

// Progress lines through Octave's output, once a run has taken `after` seconds, at most
// one a second.
class Progress {
 public:
  Progress(bool enabled, double after, std::size_t steps)
      : enabled_(enabled), after_(after), steps_(steps), start_(Clock::now()) {}
  void operator()(double fraction) {
    if (!enabled_) return;
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    if (elapsed < after_ || (shown_ && now - last_ < std::chrono::seconds(1))) return;
    last_ = now;
    shown_ = true;
    // The same words as the progress bar of the sfsim command.
    AbsorbInterrupt();
    mexPrintf("sfsim: %3.0f%% of %zu steps, %s\n", 100 * fraction, steps_,
              sfsim::cli::ProgressText(fraction, elapsed, steps_).c_str());
    mexEvalString("fflush(stdout);");
  }

 private:
  bool enabled_;
  double after_;
  std::size_t steps_;
  Clock::time_point start_;
  Clock::time_point last_{};
  bool shown_ = false;
};

mxArray* Info(const sfsim::Simulation& sim, double elapsed,
              const std::vector<std::string>& warnings) {
  const char* fields[] = {"steps", "start", "stop", "step", "elapsed", "warnings"};
  mxArray* info = mxCreateStructMatrix(1, 1, 6, fields);
  const double numbers[] = {static_cast<double>(sim.numSteps()), sim.startTime(), sim.stopTime(),
                            sim.baseStep(), elapsed};
  for (int f = 0; f < 5; ++f) mxSetFieldByNumber(info, 0, f, mxCreateDoubleScalar(numbers[f]));
  mxArray* texts = mxCreateCellMatrix(warnings.size(), 1);
  for (std::size_t k = 0; k < warnings.size(); ++k)
    mxSetCell(texts, k, mxCreateString(warnings[k].c_str()));
  mxSetFieldByNumber(info, 0, 5, texts);
  return info;
}

// ---- Failures

// A message with a model struct's places as its field paths.
std::string InPlace(const std::string& text, const Request& r) {
  return r.file.empty() ? r.structText.placesAsFields(text, kStructName) : text;
}

// A model fault; the loader names --set and --stop as the command line does, and a
// model struct's places are its field paths.
Failure ModelFailure(const std::string& text, const Request& r) {
  for (const char* option : {"--set", "--stop"}) {
    if (text.rfind(option, 0) == 0) {
      std::string message = "'";
      message.append(option + 2).append("'").append(text, std::strlen(option));
      return {"sfsim:option", message};
    }
  }
  return {"sfsim:model", InPlace(text, r)};
}

// Why a run ended early, as the failure to raise.
Failure StopFailure(const Request& r, const sfsim::RunResult& run) {
  const std::string at = "at t = " + sfsim::numberText(run.lastTime);
  if (gStop.load() == SIGALRM) {
    return {"sfsim:timeout",
            "stopped after " + sfsim::numberText(r.timeout) + " s ('timeout') " + at};
  }
  return {"sfsim:interrupted", "interrupted " + at};
}

// Runs the model of the request, filling plhs as asked; the failure to raise, if any.
std::optional<Failure> RunModel(const Request& r, int nlhs, mxArray* plhs[]) {
  try {
    ModelDesc model = r.file.empty() ? sfsim::loadModelText(r.structText.json, kStructName, r.load)
                                     : sfsim::loadModelFile(r.file, r.load);
    const std::vector<std::string> published = PublishedNames(model);
    std::optional<CallerVariables> caller;
    if (nlhs >= 1) caller.emplace(published);
    std::vector<std::string> warnings;
    sfsim::SimOptions options;
    const GatewayPlugins& beside = BesideGateway();
    if (!beside.problem.empty()) {
      mexWarnMsgIdAndTxt("sfsim:plugins", "%s; block plug-ins only from the 'plugins' given",
                         beside.problem.c_str());
    }
    options.pluginDirs = beside.dirs;
    options.pluginDirs.insert(options.pluginDirs.end(), r.pluginDirs.begin(), r.pluginDirs.end());
    options.warn = [&warnings](const std::string& text) {
      warnings.push_back(text);
      AbsorbInterrupt();
      mexWarnMsgIdAndTxt("sfsim:warning", "%s", sfsim::cli::PrintableMessage(text).c_str());
    };
    options.blameParameters = sfsim::reference::BlamedParameters;
    options.stopRequest = &gStop;
    const auto start = Clock::now();
    sfsim::Simulation sim(std::move(model), options);
    sim.compile();
    Progress progress(!r.quiet, r.progressAfter, sim.numSteps());
    sim.run([&progress](double fraction) { progress(fraction); });
    AbsorbInterrupt();
    if (sim.lastRun().stopped) return StopFailure(r, sim.lastRun());
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (caller) plhs[0] = caller->collect();
    if (nlhs >= 2) plhs[1] = Info(sim, elapsed, warnings);
    if (!r.quiet && nlhs == 0) {
      mexPrintf("sfsim: %zu steps from t = %g to %g\n", sim.numSteps(), sim.startTime(),
                sim.stopTime());
    }
  } catch (const sfsim::BlockError& e) {
    // A block whose call into Octave met Ctrl-C failed with Octave's interrupt.
    AbsorbInterrupt();
    if (gInterrupted) return Failure{"sfsim:interrupted", "interrupted: " + InPlace(e.what(), r)};
    // A run-time error names the block's place too: in a model struct, its field path.
    return Failure{"sfsim:block", InPlace(e.what(), r)};
  } catch (const sfsim::ModelError& e) {
    return ModelFailure(e.what(), r);
  } catch (const octave::interrupt_exception&) {
    return Failure{"sfsim:interrupted", "interrupted"};
  } catch (const std::exception& e) {
    return Failure{"sfsim:model", e.what()};
  }
  return std::nullopt;
}

std::optional<Failure> Run(const Request& r, int nlhs, mxArray* plhs[]) {
  std::optional<Failure> failure;
  {
    const RunWatch watch(r.timeout);  // the timeout counted from the call, as the command line's
    failure = RunModel(r, nlhs, plhs);
  }
  AbsorbInterrupt();  // one that came while the run ended
  return failure;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray* plhs[],
                                                                   int nrhs,
                                                                   const mxArray* prhs[]) {
  std::optional<Failure> failure;
  try {
    if (nlhs > 2) throw OptionError("at most two outputs: [out, info]");
    failure = Run(ParseArguments(nrhs, prhs), nlhs, plhs);
  } catch (const OptionError& e) {
    failure = Failure{"sfsim:option", e.what()};
  } catch (const octave::interrupt_exception&) {
    failure = Failure{"sfsim:interrupted", "interrupted"};
  } catch (const std::exception& e) {  // a model struct with a value of no place
    failure = Failure{"sfsim:model", std::string(kStructName) + ", " + e.what()};
  }
  // Raised only here, after every C++ object of the run is gone: Octave's error does
  // not return.
  if (failure) {
    mexErrMsgIdAndTxt(failure->id.c_str(), "%s",
                      sfsim::cli::PrintableMessage(failure->text).c_str());
  }
}
