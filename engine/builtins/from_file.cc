// FromFile: plays back a MAT-file variable. At each hit the output is the last sample
// whose time has come (the first sample before that); after the last sample it holds
// it or outputs zero, as `after` says. The file is read once, at load (to check it);
// sizing and mdlStart take that read (see ReadTimedSamples), the steps only move a cursor.
#include <cstring>
#include <memory>
#include <string>

#include "engine/builtins/common.h"
#include "engine/builtins/keys.h"
#include "engine/builtins/timed_samples.h"

namespace sfsim::builtins {
namespace {

using detail::TimedSamples;

struct Playback {
  std::shared_ptr<const TimedSamples> samples;
  std::size_t next = 0;  // samples before this one have been reached
  std::size_t bytes = 0;
  bool zeroAfter = false;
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
    p->bytes = p->samples->width * (p->samples->complex ? 2 : 1) * sizeof(double);
    p->zeroAfter = detail::TextOf(ssGetSFcnParam(S, kFromFileAfter)) == "zero";
  });
}

void Outputs(SimStruct* S, int_T) {
  Playback& p = *detail::StateOf<Playback>(S);
  const std::vector<double>& time = p.samples->time;
  const double t = ssGetT(S);
  while (p.next < time.size() && detail::AtOrAfter(t, time[p.next])) ++p.next;
  void* y = ssGetOutputPortSignal(S, 0);
  const bool past = p.next == time.size() && !detail::AtOrAfter(time.back(), t);
  if (past && p.zeroAfter) {
    std::memset(y, 0, p.bytes);
    return;
  }
  const std::size_t row = p.next == 0 ? 0 : p.next - 1;
  std::memcpy(y, reinterpret_cast<const char*>(p.samples->values.data()) + row * p.bytes, p.bytes);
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
  const std::string after = detail::TextOf(params[kFromFileAfter]);
  if (after != "hold" && after != "zero")
    return ParamProblem{kFromFileAfter, "must be \"hold\" or \"zero\", not \"" + after + "\""};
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
