// SineWave, as Simulink's Sine Wave block, real, each setting a scalar or one value per
// element:
//   sine_type "time":   y = bias + amplitude * sin(frequency * t + phase), frequency in
//                       rad/s and phase in rad; t is the host's t_k = start + k * step, a
//                       product and not a sum, so the wave does not drift over long runs.
//   sine_type "sample": y = bias + amplitude * sin(2 pi (k + offset_samples) /
//                       samples_per_period) at hit k of the block (from 0); k + offset is
//                       kept as a whole number modulo the period, so it never drifts.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "engine/builtins/common.h"
#include "engine/builtins/elementwise.h"
#include "engine/builtins/keys.h"

namespace sfsim::builtins {
namespace {

// The settings that take part in each mode. Those of the other mode do not influence the output
// width.
constexpr int kTimeSettings[] = {kSineAmplitude, kSineBias, kSineFrequency, kSinePhase};
constexpr int kSampleSettings[] = {kSineAmplitude, kSineBias, kSineSamplesPerPeriod,
                                   kSineOffsetSamples};
constexpr int kNumericSettings[] = {kSineAmplitude,        kSineBias,
                                    kSineFrequency,        kSinePhase,
                                    kSineSamplesPerPeriod, kSineOffsetSamples};

bool SampleBased(const mxArray* const* params) {
  return detail::TextOf(params[kSineType]) == "sample";
}

// The span points at one of the two constant arrays above, so it stays valid after the return.
std::span<const int> Settings(const mxArray* const* params) {
  if (SampleBased(params)) return kSampleSettings;
  return kTimeSettings;
}

// The largest element count among the settings of the chosen mode, at least 1. Three amplitudes
// with scalars elsewhere give 3. In "sample" mode a vector frequency is ignored.
int WidthOf(const mxArray* const* params) {
  std::size_t width = 1;
  for (int key : Settings(params)) width = std::max(width, mxGetNumberOfElements(params[key]));
  return static_cast<int>(width);
}

// Reads a setting for element k, with a scalar standing for all elements. A vector must have an
// entry at k, which CheckSineWave ensures by allowing only a count of 1 or the full width.
double At(const SimStruct* S, int key, int k) {
  const mxArray* a = ssGetSFcnParam(S, key);
  return mxGetPr(a)[mxGetNumberOfElements(a) == 1 ? 0 : k];
}

// Sample-based: per element, k + offset modulo the period.
struct Counters {
  // One entry per output element in both vectors. Each phase stays in 0 to period - 1, which Start
  // sets up and Update keeps.
  std::vector<long long> phase, period;
};

void Sizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "SineWave")) return;
  ssSetNumInputPorts(S, 0);
  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, WidthOf(S->sfcnParams));
  ssSetOutputPortDataType(S, 0, SS_DOUBLE);
  ssSetOutputPortComplexSignal(S, 0, COMPLEX_NO);
  ssSetNumSampleTimes(S, 1);
  // The one pointer slot holds the Counters of a sample-based block. A time-based block allocates
  // none.
  ssSetNumPWork(S, 1);
}

void Start(SimStruct* S) {
  // Without Counters, Outputs takes the time formula and Update does nothing, so this early return
  // is what selects the mode for the run.
  if (!SampleBased(S->sfcnParams)) return;
  detail::Guarded(S, [S] {
    auto* c = new Counters;
    // Stored before the vectors are filled, so that Terminate can still reach and free the record
    // if a push_back throws.
    ssGetPWork(S)[0] = c;
    const int n = ssGetOutputPortWidth(S, 0);
    for (int k = 0; k < n; ++k) {
      const auto period = static_cast<long long>(At(S, kSineSamplesPerPeriod, k));
      const auto offset = static_cast<long long>(At(S, kSineOffsetSamples, k));
      c->period.push_back(period);
      // In C++ the remainder takes the sign of the offset, so the period is added and the
      // remainder taken again. Offset -1 with period 4 gives -1, then 3, then 3; offset 9 gives 1,
      // then 5, then 1.
      c->phase.push_back(((offset % period) + period) % period);
    }
  });
}

void Outputs(SimStruct* S, int_T) {
  double* y = ssGetOutputPortRealSignal(S, 0);
  const int n = ssGetOutputPortWidth(S, 0);
  if (const Counters* c = detail::StateOf<Counters>(S)) {
    for (int k = 0; k < n; ++k) {
      // The counter is whole and below the period, so the angle stays under one turn however long
      // the run. Phase 1 of period 4 gives pi/2, and the output is bias + amplitude.
      const double angle = 2.0 * std::numbers::pi * static_cast<double>(c->phase[k]) /
                           static_cast<double>(c->period[k]);
      y[k] = At(S, kSineBias, k) + At(S, kSineAmplitude, k) * std::sin(angle);
    }
    return;
  }
  const double t = ssGetT(S);
  for (int k = 0; k < n; ++k) {
    // The angle is computed afresh from t, with nothing carried over from earlier steps.
    const double angle = At(S, kSineFrequency, k) * t + At(S, kSinePhase, k);
    y[k] = At(S, kSineBias, k) + At(S, kSineAmplitude, k) * std::sin(angle);
  }
}

// Advances the counters apart from Outputs, so computing the outputs again at the same hit gives
// the same values, and the first hit uses the offset itself.
void Update(SimStruct* S, int_T) {
  Counters* c = detail::StateOf<Counters>(S);
  if (c == nullptr) return;
  for (std::size_t k = 0; k < c->phase.size(); ++k) {
    // Testing for equality is enough, because a phase starts below its period and grows by one.
    if (++c->phase[k] == c->period[k]) c->phase[k] = 0;
  }
}

void Terminate(SimStruct* S) {
  detail::FreeState<Counters>(S);
}

void SampleTimes(SimStruct* S) {
  detail::SetSampleTimeFrom(S, kSineSampleTime);
}

bool IsWhole(double x) {
  // Below 9e15, which is under 2^53, a double holds whole numbers exactly and the cast to long
  // long in Start cannot overflow. NaN fails the first test and infinity the second.
  return std::floor(x) == x && std::fabs(x) < 9e15;
}

}  // namespace

std::optional<ParamProblem> CheckSineWave(const mxArray* const* params) {
  const std::string type = detail::TextOf(params[kSineType]);
  if (type != "time" && type != "sample")
    return ParamProblem{kSineType, "must be \"time\" or \"sample\", not \"" + type + "\""};
  // All six settings must be real operands, including those the chosen mode does not use.
  for (int key : kNumericSettings) {
    if (auto problem = detail::RequireOperand(params, key)) return problem;
    if (mxIsComplex(params[key])) return ParamProblem{key, "must be real"};
  }
  const std::size_t width = static_cast<std::size_t>(WidthOf(params));
  // Counts are compared within the chosen mode only: 3 amplitudes and 2 biases are refused, while
  // 3 amplitudes and 2 phases pass in "sample" mode.
  for (int key : Settings(params)) {
    const std::size_t n = mxGetNumberOfElements(params[key]);
    if (n != 1 && n != width)
      return ParamProblem{key, "has " + std::to_string(n) + " elements but another setting has " +
                                   std::to_string(width) + "; give a scalar or " +
                                   std::to_string(width) + " values"};
  }
  for (std::size_t i = 0; i < mxGetNumberOfElements(params[kSineSamplesPerPeriod]); ++i) {
    const double p = mxGetPr(params[kSineSamplesPerPeriod])[i];
    // Start takes remainders by the period, so a period of 0 must be refused here.
    if (!IsWhole(p) || p < 1)
      return ParamProblem{kSineSamplesPerPeriod, "must be whole numbers >= 1"};
  }
  for (std::size_t i = 0; i < mxGetNumberOfElements(params[kSineOffsetSamples]); ++i) {
    if (!IsWhole(mxGetPr(params[kSineOffsetSamples])[i]))
      return ParamProblem{kSineOffsetSamples, "must be whole numbers"};
  }
  return detail::RequireSampleTime(params, kSineSampleTime);
}

void BindSineWave(SimStruct* S) {
  detail::BindCallbacks(S, Sizes, SampleTimes, Start, Outputs, Update, Terminate);
}

}  // namespace sfsim::builtins
