// sfsim for GNU Octave: runs a model inside Octave, on Octave's own arrays.
//
//   sfsim('examples/typical_run.json')
//   sfsim(model, 'stop', 20, 'set', {'box.2=1'}, 'quiet', true)
//
// The model is a model file name or a struct shaped like the file (see model_struct.h).
// Blocks run through the same Simulink runtime as the sfsim command, but every mx* and
// mex* call they make is served by Octave: "roots" is Octave's, and the variables that
// blocks publish into "caller" land in the workspace of whoever called sfsim. A block
// error becomes an Octave error with the text "block 'NAME' (SFUNCTION): MESSAGE",
// raised after every started block was terminated.
#include <dlfcn.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/model/model_file.h"
#include "engine/sim/simulation.h"
#include "host/mx.h"
#include "tools/octave/model_struct.h"

namespace {

using sfsim::LoadOptions;
using sfsim::ModelDesc;

const char kUsage[] =
    "usage: sfsim(MODEL) or sfsim(MODEL, 'stop', T, 'set', {'BLOCK.N=VALUE', ...}, "
    "'plugins', DIR, 'quiet', true), MODEL a model file name or a model struct";

struct Request {
  std::string file;  // a model file, or
  std::string json;  // a model struct turned into the file's text
  LoadOptions load;
  std::vector<std::string> pluginDirs;
  bool quiet = false;
};

std::string Text(const mxArray* a, const std::string& what) {
  if (a == nullptr || !mxIsChar(a)) throw std::invalid_argument(what + " must be text");
  char* text = mxArrayToString(a);
  std::string s = text != nullptr ? text : "";
  mxFree(text);
  return s;
}

double Scalar(const mxArray* a, const std::string& what) {
  if (!(mxIsNumeric(a) || mxIsLogical(a)) || mxIsComplex(a) || mxGetNumberOfElements(a) != 1) {
    throw std::invalid_argument(what + " must be a real scalar");
  }
  return mxGetScalar(a);
}

Request ParseArguments(int nrhs, const mxArray* prhs[]) {
  if (nrhs < 1 || nrhs % 2 == 0) throw std::invalid_argument(kUsage);
  Request r;
  if (mxIsChar(prhs[0])) {
    r.file = Text(prhs[0], "the model file name");
  } else {
    r.json = sfsim::ModelStructToJson(prhs[0]);
  }
  for (int i = 1; i < nrhs; i += 2) {
    const std::string name = Text(prhs[i], "an option name");
    const mxArray* value = prhs[i + 1];
    if (name == "stop") {
      r.load.stop = Scalar(value, "'stop'");
    } else if (name == "quiet") {
      r.quiet = Scalar(value, "'quiet'") != 0;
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
      throw std::invalid_argument("unknown option '" + name + "'; " + kUsage);
    }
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

// Runs the request; returns the error text to raise, empty on success.
std::string Run(const Request& r) {
  try {
    ModelDesc model = r.file.empty() ? sfsim::loadModelText(r.json, "model struct", r.load)
                                     : sfsim::loadModelFile(r.file, r.load);
    sfsim::SimOptions options;
    options.pluginDirs.push_back(PluginDirBesideGateway());
    options.pluginDirs.insert(options.pluginDirs.end(), r.pluginDirs.begin(), r.pluginDirs.end());
    options.warn = [](const std::string& text) { mexWarnMsgTxt(text.c_str()); };
    sfsim::Simulation sim(std::move(model), options);
    sim.run();
    if (!r.quiet) {
      mexPrintf("sfsim: %zu steps from t = %g to %g\n", sim.numSteps(), sim.startTime(),
                sim.stopTime());
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray* plhs[],
                                                                   int nrhs,
                                                                   const mxArray* prhs[]) {
  (void)nlhs;
  (void)plhs;
  std::string error;
  try {
    error = Run(ParseArguments(nrhs, prhs));
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Raised only here, after every C++ object of the run is gone: Octave's error does
  // not return.
  if (!error.empty()) mexErrMsgTxt(error.c_str());
}
