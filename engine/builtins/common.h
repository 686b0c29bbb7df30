// Pieces shared by the built-in blocks' callbacks.
#pragma once

#include <cfloat>
#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include "engine/builtins/builtins.h"
#include "host/simstruct.h"

namespace sfsim::builtins::detail {

// A complex double signal element: real and imaginary parts side by side.
struct ComplexElement {
  double re;
  double im;
};

// Sets the block's error status. The text stays valid until the next error of a
// built-in; the host copies it when the callback returns.
void SetError(SimStruct* S, std::string message);

// Declares the dialog parameter count and runs the built-in's parameter check; false,
// with the error status set, when the block cannot run with its parameters.
bool AcceptParams(SimStruct* S, const char* builtin);

// mdlCheckParameters of every built-in: a value tuned while the model runs is checked as
// the dialog was at sizing, so a block never reads a value its check would refuse.
void CheckTunedParams(SimStruct* S);

using builtins::TextOf;

// A problem with `key` unless it is a finite, real, double scalar.
std::optional<ParamProblem> RequireRealScalar(const mxArray* const* params, int key);

// A problem with `key`, saying `problem`, unless it is a nonempty text of the characters
// in `allowed` (Sum's signs, Product's operators: one per input).
std::optional<ParamProblem> RequireOperatorText(const mxArray* const* params, int key,
                                                const char* allowed, const char* problem);

// A problem with `key` unless it is -1 (inherited) or a positive period.
std::optional<ParamProblem> RequireSampleTime(const mxArray* const* params, int key);

// A sample time from a dialog parameter checked by RequireSampleTime, offset 0.
void SetSampleTimeFrom(SimStruct* S, int key);

// One sample time, inherited from the inputs (or the base step for a block without).
void InheritSampleTime(SimStruct* S);

// Declares a sink: one double input of dynamic width with direct feedthrough, no output,
// one sample time and one PWork entry. False when the host refused the ports.
bool DeclareSink(SimStruct* S, int complexity);

// The block's own state, kept in PWork[0] from mdlStart on.
template <typename State>
State* StateOf(SimStruct* S) {
  return static_cast<State*>(ssGetPWork(S)[0]);
}

// Deletes the state of mdlStart, if any; safe when mdlStart never ran or failed.
template <typename State>
void FreeState(SimStruct* S) {
  if (ssGetPWork(S) == nullptr) return;
  delete StateOf<State>(S);
  ssGetPWork(S)[0] = nullptr;
}

// Fills the block's callback table with these (any may be null) and nothing else.
void BindCallbacks(SimStruct* S, void (*sizes)(SimStruct*), void (*sampleTimes)(SimStruct*),
                   void (*start)(SimStruct*), void (*outputs)(SimStruct*, int_T),
                   void (*update)(SimStruct*, int_T), void (*terminate)(SimStruct*));

// Runs a callback body so that no exception reaches the host.
template <typename Body>
void Guarded(SimStruct* S, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    SetError(S, std::string("unexpected error: ") + e.what());
  } catch (...) {
    SetError(S, "unexpected error");
  }
}

// max(|a|, |b|) as std::fmax takes it (a NaN loses to a number), written out because GCC
// calls the library's fmax for it, and the steps of FromFile, Step and Pulse ask at every
// sample.
inline double LargerMagnitude(double a, double b) {
  const double x = std::fabs(a), y = std::fabs(b);
  return x >= y || y != y ? x : y;
}

// Time t_k = start + k * step carries a rounding error of a few ulps; an edge
// within that distance counts as reached, so "time": 0.3 with "step": 0.1 switches
// at the third step as the user means.
inline double TimeTolerance(double a, double b) {
  return 64.0 * DBL_EPSILON * LargerMagnitude(a, b);
}
inline bool AtOrAfter(double t, double edge) {
  return t >= edge - TimeTolerance(t, edge);
}

}  // namespace sfsim::builtins::detail
