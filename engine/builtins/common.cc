/*
 * Common ground for the built-ins' callbacks. BindCallbacks installs a block's functions and adds
 * CheckTunedParams on its own. During sizing, AcceptParams looks up the block's BuiltinSpec,
 * compares the parameter count and runs the spec's check, which can be composed of the Require
 * functions here; a tuned value takes the same path. A Require function returns a ParamProblem,
 * and AcceptParams turns it into error text naming the key. DeclareSink and the sample time
 * helpers cover the remaining sizing steps.
 */
#include "engine/builtins/common.h"

#include <utility>

#include "engine/builtins/numeric_class.h"

namespace sfsim::builtins::detail {

void SetError(SimStruct* S, std::string message) {
  // ssSetErrorStatus is handed a bare pointer, so the text must outlive this call; one buffer per
  // thread keeps blocks on different threads from overwriting each other's message.
  thread_local std::string text;
  text = std::move(message);
  ssSetErrorStatus(S, text.c_str());
}

// `builtin` must be a name FindBuiltin knows, as the result is dereferenced untested.
bool AcceptParams(SimStruct* S, const char* builtin) {
  const BuiltinSpec* spec = FindBuiltin(builtin);
  const int count = static_cast<int>(spec->keys.size());
  ssSetNumSFcnParams(S, count);
  // Comes before the check, which indexes the parameters by key and is never told how many there
  // are.
  if (ssGetSFcnParamsCount(S) != count) {
    SetError(S, std::string(builtin) + " expects " + std::to_string(count) +
                    " dialog parameters, got " + std::to_string(ssGetSFcnParamsCount(S)));
    return false;
  }
  if (auto problem = spec->check(S->sfcnParams)) {
    SetError(S,
             std::string("parameter '") + spec->keys[problem->key].name + "': " + problem->message);
    return false;
  }
  return true;
}

std::optional<ParamProblem> RequireOperatorText(const mxArray* const* params, int key,
                                                const char* allowed, const char* problem) {
  const std::string text = TextOf(params[key]);
  if (!mxIsChar(params[key]) || text.empty() ||
      text.find_first_not_of(allowed) != std::string::npos)
    return ParamProblem{key, problem};
  return std::nullopt;
}

std::optional<ParamProblem> RequireRealScalar(const mxArray* const* params, int key) {
  if (!IsRealDoubleScalar(params[key])) return ParamProblem{key, "must be a real number"};
  if (!std::isfinite(mxGetScalar(params[key]))) return ParamProblem{key, "must be finite"};
  return std::nullopt;
}

std::optional<ParamProblem> RequireSampleTime(const mxArray* const* params, int key) {
  // Must run first: a NaN period would pass the comparison below, since NaN <= 0 is false. Of the
  // finite values, 0.1 and -1 pass, while 0 and -0.5 are refused.
  if (auto problem = RequireRealScalar(params, key)) return problem;
  const double period = mxGetScalar(params[key]);
  if (period != INHERITED_SAMPLE_TIME && period <= 0.0)
    return ParamProblem{key, "must be greater than 0, or -1 to inherit"};
  return std::nullopt;
}

bool DeclareSink(SimStruct* S, int complexity) {
  ssSetNumOutputPorts(S, 0);
  if (!ssSetNumInputPorts(S, 1)) return false;
  ssSetInputPortWidth(S, 0, DYNAMICALLY_SIZED);
  ssSetInputPortDataType(S, 0, SS_DOUBLE);
  ssSetInputPortComplexSignal(S, 0, complexity);
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  ssSetNumSampleTimes(S, 1);
  ssSetNumPWork(S, 1);
  return true;
}

// An unknown name skips the check, because AcceptParams would dereference a null spec.
void CheckTunedParams(SimStruct* S) {
  // The block's name in the host is the built-in's, unless a test bound it under another.
  if (FindBuiltin(S->sfunctionName) != nullptr) AcceptParams(S, S->sfunctionName);
}

void BindCallbacks(SimStruct* S, void (*sizes)(SimStruct*), void (*sampleTimes)(SimStruct*),
                   void (*start)(SimStruct*), void (*outputs)(SimStruct*, int_T),
                   void (*update)(SimStruct*, int_T), void (*terminate)(SimStruct*)) {
  // Clears the whole table, so no callback of an earlier binding survives.
  S->callbacks = ssCallbacks{};
  S->callbacks.mdlInitializeSizes = sizes;
  S->callbacks.mdlInitializeSampleTimes = sampleTimes;
  S->callbacks.mdlCheckParameters = CheckTunedParams;
  S->callbacks.mdlStart = start;
  S->callbacks.mdlOutputs = outputs;
  S->callbacks.mdlUpdate = update;
  S->callbacks.mdlTerminate = terminate;
}

void InheritSampleTime(SimStruct* S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

void SetSampleTimeFrom(SimStruct* S, int key) {
  const double period = mxGetScalar(ssGetSFcnParam(S, key));
  // After RequireSampleTime only -1 can reach the second branch.
  ssSetSampleTime(S, 0, period > 0.0 ? period : INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

}  // namespace sfsim::builtins::detail

namespace sfsim::builtins {

std::string TextOf(const mxArray* a) {
  char* s = mxArrayToString(a);
  // Copied before the buffer is freed; a null must not reach the std::string constructor.
  std::string text = s ? s : "";
  mxFree(s);
  return text;
}

}  // namespace sfsim::builtins
