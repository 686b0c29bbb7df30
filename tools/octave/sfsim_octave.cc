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
// call), sfsim:model (the model) and sfsim:block ("block 'NAME' (SFUNCTION): MESSAGE",
// raised after every started block was terminated). sfsim.m beside this file holds the
// help text.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/builtins/keys.h"
#include "engine/model/model_file.h"
#include "engine/sim/simulation.h"
#include "host/mx.h"
#include "tools/octave/model_struct.h"
#include "tools/progress_text.h"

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
    "'plugins', DIR, 'quiet', true, 'progress', SECONDS), MODEL a model file name or a "
    "model struct (see help sfsim)";
const char kStructName[] = "model struct";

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

// The block plug-ins live in "plugins" beside this MEX file.
std::string PluginDirBesideGateway() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PluginDirBesideGateway), &info) == 0 ||
      info.dli_fname == nullptr) {
    return "plugins";
  }
  return (std::filesystem::path(info.dli_fname).parent_path() / "plugins").string();
}

// The workspace variables the model's sinks write: varsink's first dialog parameter,
// ToWorkspace's variable.
std::vector<std::string> PublishedNames(const ModelDesc& model) {
  std::vector<std::string> names;
  for (const sfsim::BlockDesc& b : model.blocks) {
    const mxArray* name = nullptr;
    if (b.sfunction == "varsink" && !b.params.empty()) name = b.params[0];
    if (b.builtin == "ToWorkspace") name = b.params[sfsim::builtins::kToWorkspaceVariable];
    if (name == nullptr || !mxIsChar(name)) continue;
    char* text = mxArrayToString(name);
    if (text != nullptr && std::find(names.begin(), names.end(), text) == names.end())
      names.emplace_back(text);
    mxFree(text);
  }
  return names;
}

// The caller's variables of these names, put back as they were when this object was
// made (removed when they did not exist) once `collect` took the run's values.
class CallerVariables {
 public:
  explicit CallerVariables(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string& n : names_) saved_.push_back(mexGetVariable("caller", n.c_str()));
  }
  ~CallerVariables() {
    for (std::size_t k = 0; k < names_.size(); ++k) {
      if (saved_[k] != nullptr) {
        mexPutVariable("caller", names_[k].c_str(), saved_[k]);
        mxDestroyArray(saved_[k]);
      } else {
        mexEvalString(("clear('" + names_[k] + "');").c_str());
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
  return {"sfsim:model", r.file.empty() ? r.structText.placesAsFields(text, kStructName) : text};
}

// Runs the request, filling plhs as asked; the failure to raise, if any.
std::optional<Failure> Run(const Request& r, int nlhs, mxArray* plhs[]) {
  try {
    ModelDesc model = r.file.empty() ? sfsim::loadModelText(r.structText.json, kStructName, r.load)
                                     : sfsim::loadModelFile(r.file, r.load);
    std::optional<CallerVariables> caller;
    if (nlhs >= 1) caller.emplace(PublishedNames(model));
    std::vector<std::string> warnings;
    sfsim::SimOptions options;
    options.pluginDirs.push_back(PluginDirBesideGateway());
    options.pluginDirs.insert(options.pluginDirs.end(), r.pluginDirs.begin(), r.pluginDirs.end());
    options.warn = [&warnings](const std::string& text) {
      warnings.push_back(text);
      mexWarnMsgIdAndTxt("sfsim:warning", "%s", text.c_str());
    };
    const auto start = Clock::now();
    sfsim::Simulation sim(std::move(model), options);
    sim.compile();
    Progress progress(!r.quiet, r.progressAfter, sim.numSteps());
    sim.run([&progress](double fraction) { progress(fraction); });
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (caller) plhs[0] = caller->collect();
    if (nlhs >= 2) plhs[1] = Info(sim, elapsed, warnings);
    if (!r.quiet && nlhs == 0) {
      mexPrintf("sfsim: %zu steps from t = %g to %g\n", sim.numSteps(), sim.startTime(),
                sim.stopTime());
    }
  } catch (const sfsim::BlockError& e) {
    // A run-time error names the block's place too: in a model struct, its field path.
    return Failure{"sfsim:block", r.file.empty()
                                      ? r.structText.placesAsFields(e.what(), kStructName)
                                      : std::string(e.what())};
  } catch (const sfsim::ModelError& e) {
    return ModelFailure(e.what(), r);
  } catch (const std::exception& e) {
    return Failure{"sfsim:model", e.what()};
  }
  return std::nullopt;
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
  } catch (const std::exception& e) {  // a model struct with a value of no place
    failure = Failure{"sfsim:model", std::string(kStructName) + ", " + e.what()};
  }
  // Raised only here, after every C++ object of the run is gone: Octave's error does
  // not return.
  if (failure) mexErrMsgIdAndTxt(failure->id.c_str(), "%s", failure->text.c_str());
}
