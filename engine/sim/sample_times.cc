// Each block's sample time, the base step, the number of steps, and inherited rates
// resolved from the blocks that drive them.
#include "engine/sim/simulation_impl.h"
#include "engine/sim/value_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace sfsim {

namespace {

// Relative tolerance for "a multiple of the base step" and "t_k <= stop".
constexpr double kStepTolerance = 1e-9;
// The most steps a run may take: every count up to 2^53 is exact as a double.
constexpr long double kMaxSteps = 9007199254740992.0L;

// The number of time points t_k <= stop. The relative part of the tolerance absorbs the
// rounding of the division and stays below half a step for any count; long double keeps
// the count exact past 2^53, so the limit can be told apart from what lies beyond.
long double stepCount(double start, double stop, double step) {
  const long double n = static_cast<long double>(stop - start) / step;
  return std::floor(n + kStepTolerance + std::min(1e-12L * n, 0.5L)) + 1;
}

std::string countText(long double count) {
  if (!std::isfinite(count)) return "unboundedly many";
  if (count < 1e19L) return std::to_string(static_cast<unsigned long long>(count));
  return numberText(static_cast<double>(count));
}

// Euclid's algorithm on positive reals; remainders within the tolerance count as zero.
double realGcd(double a, double b) {
  const double tol = kStepTolerance * std::max(a, b);
  if (a < b) std::swap(a, b);
  while (b > tol) {
    double r = std::fmod(a, b);
    if (b - r <= tol) r = 0.0;
    a = b;
    b = r;
  }
  return a;
}

// round(value / step) when value is that multiple of step, else -1.
std::int64_t stepsOf(double value, double step) {
  const double ratio = value / step;
  const double n = std::round(ratio);
  if (!(std::fabs(ratio - n) <= kStepTolerance * std::max(1.0, n))) return -1;
  if (n > static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2)) return -1;
  return static_cast<std::int64_t>(n);
}

}  // namespace

void Simulation::Impl::initializeSampleTimes() {
  rates.assign(blocks.size(), Rate{});
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const int b = static_cast<int>(i);
    SimStruct* S = blocks[b]->S();
    if (S->callbacks.mdlInitializeSampleTimes != nullptr) {
      S->callbacks.mdlInitializeSampleTimes(S);
      check(b);
    }
    if (S->numSampleTimes > 1) {
      blockModelError(b, "declares " + std::to_string(S->numSampleTimes) +
                             " sample times; only one is supported");
    }
    Rate& r = rates[b];
    r.period = S->sampleTime[0];
    r.offset = S->offsetTime[0];
    if (r.period == INHERITED_SAMPLE_TIME) {
      r.kind = Rate::kInherited;
    } else if (r.period == 0.0) {
      r.kind = Rate::kContinuous;  // sampled at every step of a discrete run
    } else if (!(r.period > 0.0) || !std::isfinite(r.period)) {
      blockModelError(b, "invalid sample time " + numberText(r.period));
    }
    if (r.kind == Rate::kExplicit) {
      if (!(r.offset >= 0.0 && r.offset < r.period)) {
        blockModelError(
            b, "offset " + numberText(r.offset) + " is not in [0, " + numberText(r.period) + ")");
      }
    } else if (r.offset != 0.0) {
      blockModelError(b, "offset " + numberText(r.offset) + " needs a discrete sample time");
    }
  }
}

void Simulation::Impl::resolveSampleTimes() {
  start = model.start;
  stop = options.stop.value_or(model.stop);
  if (!std::isfinite(start) || !std::isfinite(stop)) {
    throw ModelError(where(0) + "start and stop times must be finite");
  }
  if (stop < start) {
    throw ModelError(where(0) + "stop time " + numberText(stop) + " is before start time " +
                     numberText(start));
  }
  if (model.step) {
    step = *model.step;
    if (!(step > 0.0) || !std::isfinite(step)) {
      throw ModelError(where(0) + "step " + numberText(step) + " must be positive");
    }
  } else {
    double g = 0.0;
    for (const Rate& r : rates) {
      if (r.kind != Rate::kExplicit) continue;
      g = g == 0.0 ? r.period : realGcd(g, r.period);
      if (r.offset > 0.0) g = realGcd(g, r.offset);
    }
    // Without any period, Simulink's automatic choice for a fixed-step run.
    step = g > 0.0 ? g : (stop > start ? (stop - start) / 50.0 : 1.0);
  }
  const long double count = stepCount(start, stop, step);
  // Beyond 2^53 neither the count nor the step index k in t_k = start + k * step is
  // exact as a double any more; such a run could not end anyway.
  if (!(count <= kMaxSteps)) {
    throw ModelError(where(0) + "the run from " + numberText(start) + " to " + numberText(stop) +
                     " in steps of " + numberText(step) + " would take " + countText(count) +
                     " steps; at most 2^53 = " + countText(kMaxSteps) + " are possible");
  }
  steps = static_cast<std::size_t>(count);

  for (std::size_t i = 0; i < blocks.size(); ++i) {
    Rate& r = rates[i];
    if (r.kind == Rate::kExplicit) {
      r.periodSteps = stepsOf(r.period, step);
      r.offsetSteps = stepsOf(r.offset, step);
      if (r.periodSteps < 1 || r.offsetSteps < 0) {
        blockModelError(static_cast<int>(i),
                        "sample time [" + numberText(r.period) + ", " + numberText(r.offset) +
                            "] is not a multiple of the base step " + numberText(step));
      }
      r.resolved = true;
    } else if (r.kind == Rate::kContinuous) {
      r.periodSteps = 1, r.offsetSteps = 0, r.resolved = true;
    }
  }

  // Inherited: the fastest of the drivers once all of them are known; blocks in loops
  // of inheriting blocks take the fastest driver known so far; nothing -> base step.
  auto inherit = [&](std::size_t b, bool needAll) {
    const Rate* fastest = nullptr;
    bool driven = false;
    for (int line : inputLine[b]) {
      if (line < 0) continue;
      driven = true;
      const Rate& d = rates[connections[line].src];
      if (!d.resolved) {
        if (needAll) return false;
        continue;
      }
      if (fastest == nullptr || d.periodSteps < fastest->periodSteps ||
          (d.periodSteps == fastest->periodSteps && d.offsetSteps < fastest->offsetSteps)) {
        fastest = &d;
      }
    }
    if (driven && fastest == nullptr) return false;
    Rate& r = rates[b];
    r.periodSteps = fastest ? fastest->periodSteps : 1;
    r.offsetSteps = fastest ? fastest->offsetSteps : 0;
    r.resolved = true;
    return true;
  };
  for (;;) {
    bool changed = false, pending = false;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      if (rates[b].resolved) continue;
      if (inherit(b, true)) {
        changed = true;
      } else {
        pending = true;
      }
    }
    if (!pending) break;
    if (changed) continue;
    bool progressed = false;
    for (std::size_t b = 0; b < blocks.size() && !progressed; ++b) {
      if (!rates[b].resolved) progressed = inherit(b, false);
    }
    if (!progressed) {
      // A loop that nothing outside drives: it runs at the base step.
      for (Rate& r : rates) {
        if (!r.resolved) {
          r.periodSteps = 1, r.offsetSteps = 0, r.resolved = true;
          break;
        }
      }
    }
  }
}

void Simulation::Impl::checkSampleTimes() {
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (const auto sampleTimeCheck = blocks[b]->sampleTimeCheck()) {
      sampleTimeCheck(blocks[b]->S());
      check(static_cast<int>(b));
    }
  }
}

void Simulation::Impl::writeBackSampleTimes() {
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (rates[b].kind != Rate::kInherited) continue;
    SimStruct* S = blocks[b]->S();
    S->sampleTime[0] = static_cast<double>(rates[b].periodSteps) * step;
    S->offsetTime[0] = static_cast<double>(rates[b].offsetSteps) * step;
  }
}

}  // namespace sfsim
