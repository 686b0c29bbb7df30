// ToWorkspace: logs its double input (real or complex, any width) at every sample
// hit and publishes it at mdlTerminate, also when the run stopped on an error, as
// Simulink's "Structure With Time":
//   variable.time              T x 1
//   variable.signals.values    T x width (complex when the input is)
//   variable.signals.dimensions width
//   variable.blockName         the block's name
// The per-step path only appends to buffers reserved at mdlStart for every hit of the
// run (growing geometrically only past a cap); MATLAB arrays are made once, at the end.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/builtins/common.h"
#include "engine/builtins/keys.h"

namespace sfsim::builtins {
namespace {

using detail::ComplexElement;

// MATLAB's namelengthmax.
constexpr std::size_t kMaxNameLength = 63;
// Rows reserved when the block's period is unknown, and the most reserved up front.
constexpr std::size_t kDefaultRows = 1024;
constexpr std::size_t kMaxReservedRows = std::size_t{1} << 22;

struct Log {
  std::string variable;
  std::size_t width = 0;
  bool complex = false;
  std::vector<double> time;
  std::vector<double> re;  // hit by hit, `width` values each
  std::vector<double> im;
};

Log* LogOf(SimStruct* S) {
  return static_cast<Log*>(ssGetPWork(S)[0]);
}

std::string VariableOf(const mxArray* a) {
  char* s = mxArrayToString(a);
  std::string text = s ? s : "";
  mxFree(s);
  return text;
}

void Sizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "ToWorkspace")) return;
  ssSetNumOutputPorts(S, 0);
  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, 0, DYNAMICALLY_SIZED);
  ssSetInputPortDataType(S, 0, SS_DOUBLE);
  ssSetInputPortComplexSignal(S, 0, COMPLEX_INHERITED);
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  ssSetNumSampleTimes(S, 1);
  ssSetNumPWork(S, 1);
}

void SampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

// The hits of the run: the host resolves an inherited sample time before mdlStart, so
// the period and offset here are the ones the block runs at. The tolerance matches the
// host's own count of steps, so a stop time that falls on a hit counts it.
std::size_t ExpectedRows(SimStruct* S) {
  const double period = ssGetSampleTime(S, 0);
  const double offset = ssGetOffsetTime(S, 0);
  const double span = ssGetTFinal(S) - ssGetTStart(S) - (offset > 0.0 ? offset : 0.0);
  if (!(period > 0.0) || !(span >= 0.0)) return kDefaultRows;
  const double periods = span / period;
  const double rows = std::floor(periods + 1e-9 + 1e-12 * periods) + 1.0;
  return rows < static_cast<double>(kMaxReservedRows) ? static_cast<std::size_t>(rows)
                                                      : kMaxReservedRows;
}

void Start(SimStruct* S) {
  detail::Guarded(S, [S] {
    auto* log = new Log;
    ssGetPWork(S)[0] = log;
    log->variable = VariableOf(ssGetSFcnParam(S, kToWorkspaceVariable));
    log->width = static_cast<std::size_t>(ssGetInputPortWidth(S, 0));
    log->complex = ssGetInputPortComplexSignal(S, 0) == COMPLEX_YES;
    const std::size_t rows = ExpectedRows(S);
    log->time.reserve(rows);
    log->re.reserve(rows * log->width);
    if (log->complex) log->im.reserve(rows * log->width);
  });
}

void Outputs(SimStruct* S, int_T) {
  detail::Guarded(S, [S] {
    Log& log = *LogOf(S);
    InputPtrsType u = ssGetInputPortSignalPtrs(S, 0);
    log.time.push_back(ssGetT(S));
    if (log.complex) {
      for (std::size_t k = 0; k < log.width; ++k) {
        const auto* z = static_cast<const ComplexElement*>(u[k]);
        log.re.push_back(z->re);
        log.im.push_back(z->im);
      }
    } else {
      for (std::size_t k = 0; k < log.width; ++k) {
        log.re.push_back(*static_cast<const double*>(u[k]));
      }
    }
  });
}

// values is T x width, column-major; the log holds it hit by hit.
mxArray* Values(const Log& log) {
  const std::size_t rows = log.time.size();
  mxArray* values = mxCreateDoubleMatrix(rows, log.width, log.complex ? mxCOMPLEX : mxREAL);
  double* pr = mxGetPr(values);
  double* pi = log.complex ? mxGetPi(values) : nullptr;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < log.width; ++c) {
      pr[c * rows + r] = log.re[r * log.width + c];
      if (pi) pi[c * rows + r] = log.im[r * log.width + c];
    }
  }
  return values;
}

mxArray* StructureWithTime(const Log& log, const char* blockName) {
  const char* signalFields[] = {"values", "dimensions"};
  mxArray* signals = mxCreateStructMatrix(1, 1, 2, signalFields);
  mxSetFieldByNumber(signals, 0, 0, Values(log));
  mxSetFieldByNumber(signals, 0, 1, mxCreateDoubleScalar(static_cast<double>(log.width)));

  const char* fields[] = {"time", "signals", "blockName"};
  mxArray* result = mxCreateStructMatrix(1, 1, 3, fields);
  mxArray* time = mxCreateDoubleMatrix(log.time.size(), 1, mxREAL);
  if (!log.time.empty()) {
    std::memcpy(mxGetPr(time), log.time.data(), log.time.size() * sizeof(double));
  }
  mxSetFieldByNumber(result, 0, 0, time);
  mxSetFieldByNumber(result, 0, 1, signals);
  mxSetFieldByNumber(result, 0, 2, mxCreateString(blockName ? blockName : ""));
  return result;
}

void Terminate(SimStruct* S) {
  if (ssGetPWork(S) == nullptr || LogOf(S) == nullptr) return;
  Log* log = LogOf(S);
  ssGetPWork(S)[0] = nullptr;
  detail::Guarded(S, [S, log] {
    mxArray* result = StructureWithTime(*log, ssGetPath(S));
    const int status = mexPutVariable("caller", log->variable.c_str(), result);
    mxDestroyArray(result);
    if (status != 0) detail::SetError(S, "cannot store variable '" + log->variable + "'");
  });
  delete log;
}

}  // namespace

std::optional<ParamProblem> CheckToWorkspace(const mxArray* const* params) {
  const mxArray* name = params[kToWorkspaceVariable];
  if (!mxIsChar(name)) return ParamProblem{kToWorkspaceVariable, "must be a variable name"};
  const std::string text = VariableOf(name);
  bool valid = !text.empty() && text.size() <= kMaxNameLength &&
               std::isalpha(static_cast<unsigned char>(text[0]));
  for (char c : text) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!valid) {
    return ParamProblem{kToWorkspaceVariable,
                        "'" + text +
                            "' is not a valid variable name (a letter, then letters, "
                            "digits or underscores, at most 63 characters)"};
  }
  return std::nullopt;
}

void BindToWorkspace(SimStruct* S) {
  S->callbacks = ssCallbacks{};
  S->callbacks.mdlInitializeSizes = Sizes;
  S->callbacks.mdlInitializeSampleTimes = SampleTimes;
  S->callbacks.mdlStart = Start;
  S->callbacks.mdlOutputs = Outputs;
  S->callbacks.mdlTerminate = Terminate;
}

}  // namespace sfsim::builtins
