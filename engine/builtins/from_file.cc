// FromFile: plays back a MAT-file variable as Simulink's From File does: between samples
// the straight line through them (`interpolation` "linear") or the earlier one ("zoh");
// before the first and after the last the line through the first (last) two, that sample
// held, or zero (`before`, `after`: "linear", "hold", "zero"). The file is read once, at
// load (to check it); sizing and mdlStart take that read (see ReadTimedSamples), the
// steps only move a cursor.
#include <memory>
#include <string>

#include "engine/builtins/common.h"
#include "engine/builtins/keys.h"
#include "engine/builtins/playback_rule.h"
#include "engine/builtins/timed_samples.h"

namespace sfsim::builtins {
namespace {

using detail::TimedSamples;

constexpr detail::PlaybackKeys kPlaybackKeys{kFromFileInterpolation, kFromFileBefore,
                                             kFromFileAfter};

struct Playback {
  std::shared_ptr<const TimedSamples> samples;
  detail::PlaybackRule rule;
  std::size_t cursor = 0;
};

std::shared_ptr<const TimedSamples> Read(const SimStruct* S) {
  return detail::ReadTimedSamples(detail::TextOf(ssGetSFcnParam(S, kFromFileFile)),
                                  detail::TextOf(ssGetSFcnParam(S, kFromFileVariable)));
}

void Sizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "FromFile")) return;
  detail::Guarded(S, [S] {
    const std::shared_ptr<const TimedSamples> samples = Read(S);
    ssSetNumInputPorts(S, 0);
    if (!ssSetNumOutputPorts(S, 1)) return;
    ssSetOutputPortWidth(S, 0, static_cast<int>(samples->width));
    ssSetOutputPortDataType(S, 0, SS_DOUBLE);
    ssSetOutputPortComplexSignal(S, 0, samples->complex ? COMPLEX_YES : COMPLEX_NO);
    ssSetNumSampleTimes(S, 1);
    ssSetNumPWork(S, 1);
  });
}

void Start(SimStruct* S) {
  detail::Guarded(S, [S] {
    auto* p = new Playback;
    ssGetPWork(S)[0] = p;
    p->samples = Read(S);
    p->rule = detail::PlaybackRuleOf(S, kPlaybackKeys);
  });
}

void Outputs(SimStruct* S, int_T) {
  Playback& p = *detail::StateOf<Playback>(S);
  detail::SampleAt(*p.samples, p.rule, ssGetT(S), p.cursor,
                   static_cast<double*>(ssGetOutputPortSignal(S, 0)));
}

void Terminate(SimStruct* S) {
  if (ssGetPWork(S) == nullptr) return;
  if (const Playback* p = detail::StateOf<Playback>(S)) detail::ForgetTimedSamples(p->samples);
  detail::FreeState<Playback>(S);
}

void SampleTimes(SimStruct* S) {
  detail::SetSampleTimeFrom(S, kFromFileSampleTime);
}

}  // namespace

std::optional<ParamProblem> CheckFromFile(const mxArray* const* params) {
  for (int key : {kFromFileFile, kFromFileVariable}) {
    if (!mxIsChar(params[key]) || detail::TextOf(params[key]).empty())
      return ParamProblem{key, "must be a text"};
  }
  if (auto problem = detail::CheckPlaybackRule(params, kPlaybackKeys)) return problem;
  if (auto problem = detail::RequireSampleTime(params, kFromFileSampleTime)) return problem;
  try {
    detail::ReadTimedSamples(detail::TextOf(params[kFromFileFile]),
                             detail::TextOf(params[kFromFileVariable]));
  } catch (const detail::SampleFileError& e) {
    return ParamProblem{e.inFile ? kFromFileFile : kFromFileVariable, e.what()};
  }
  return std::nullopt;
}

void BindFromFile(SimStruct* S) {
  detail::BindCallbacks(S, Sizes, SampleTimes, Start, Outputs, nullptr, Terminate);
}

}  // namespace sfsim::builtins
