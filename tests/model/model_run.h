// Runs a model held in memory through the Simulink runtime and reads back what its
// ToWorkspace blocks logged, for tests of the built-ins inside a model.
#pragma once

#include <complex>
#include <map>
#include <string>
#include <vector>

#include "engine/model/model_file.h"
#include "engine/mx/runtime.h"
#include "engine/sim/simulation.h"

namespace sfsim::testing {

struct LoggedSignal {
  std::vector<double> time;
  std::size_t width = 0;
  bool complex = false;
  // values[row][element]
  std::vector<std::vector<std::complex<double>>> values;
};

// The text of a model: `blocks` and `lines` are the JSON lists' contents.
inline std::string ModelText(const std::string& simulation, const std::string& blocks,
                             const std::string& lines = "") {
  return "{\"simulation\": " + simulation + ", \"blocks\": [" + blocks + "], \"lines\": [" + lines +
         "]}";
}

inline LoggedSignal ReadLogged(const mxArray* v) {
  LoggedSignal out;
  const mxArray* time = mxGetField(v, 0, "time");
  const mxArray* values = mxGetField(mxGetField(v, 0, "signals"), 0, "values");
  out.time.assign(mxGetPr(time), mxGetPr(time) + mxGetNumberOfElements(time));
  const std::size_t rows = mxGetM(values);
  out.width = mxGetN(values);
  out.complex = mxIsComplex(values);
  const double* pi = mxGetPi(values);
  for (std::size_t r = 0; r < rows; ++r) {
    out.values.emplace_back();
    for (std::size_t c = 0; c < out.width; ++c) {
      out.values.back().emplace_back(mxGetPr(values)[c * rows + r], pi ? pi[c * rows + r] : 0.0);
    }
  }
  return out;
}

// Compiles and runs the model; every workspace variable logged, by name. Throws what
// the loader or the runtime throw.
inline std::map<std::string, LoggedSignal> RunModel(const std::string& text) {
  ModelDesc model = loadModelText(text, "m.json");
  SimOptions options;
  options.hooks.afterCallback = mx::AfterCallback;
  options.hooks.pending = mx::CallbackPending();
  Simulation sim(std::move(model), options);
  mx::BeginRun();
  std::map<std::string, LoggedSignal> logged;
  try {
    sim.run();
  } catch (...) {
    mx::EndRun();
    mx::ClearWorkspace();
    throw;
  }
  mx::EndRun();
  for (const auto& v : mx::Variables()) logged[v.name] = ReadLogged(v.value);
  mx::ClearWorkspace();
  return logged;
}

}  // namespace sfsim::testing
