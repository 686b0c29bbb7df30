// FromAudio: plays a sound file, one real element per selected channel, scaled to
// [-1, 1] by libsndfile (integer encodings) or as stored (floating-point ones); zero
// after the end. Its sample time is 1/samplerate. The file is read in blocks of frames,
// so a long recording never sits in memory whole.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/builtins/common.h"
#include "engine/builtins/keys.h"
#include "engine/builtins/sound_file.h"

namespace sfsim::builtins {
namespace {

constexpr sf_count_t kBlockFrames = 4096;

struct Player {
  detail::SoundFile file;
  int fileChannels = 0;
  std::vector<int> channels;  // 0-based, one per output element
  std::vector<double> block;  // kBlockFrames frames, interleaved
  sf_count_t frames = 0, frame = 0;
  bool ended = false;
};

std::string FileOf(const SimStruct* S) {
  return detail::TextOf(ssGetSFcnParam(S, kFromAudioFile));
}

// The chosen channels, 0-based; all of them when the list is empty.
std::vector<int> Channels(const mxArray* list, int fileChannels) {
  std::vector<int> out;
  for (std::size_t i = 0; i < mxGetNumberOfElements(list); ++i)
    out.push_back(static_cast<int>(mxGetPr(list)[i]) - 1);
  if (out.empty()) {
    for (int c = 0; c < fileChannels; ++c) out.push_back(c);
  }
  return out;
}

void Sizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "FromAudio")) return;
  SF_INFO info;
  std::string error;
  if (!detail::OpenSound(FileOf(S), info, error)) return detail::SetError(S, error);
  ssSetNumInputPorts(S, 0);
  if (!ssSetNumOutputPorts(S, 1)) return;
  const auto channels = Channels(ssGetSFcnParam(S, kFromAudioChannels), info.channels);
  ssSetOutputPortWidth(S, 0, static_cast<int>(channels.size()));
  ssSetOutputPortDataType(S, 0, SS_DOUBLE);
  ssSetOutputPortComplexSignal(S, 0, COMPLEX_NO);
  ssSetNumSampleTimes(S, 1);
  ssSetNumPWork(S, 1);
}

void SampleTimes(SimStruct* S) {
  SF_INFO info;
  std::string error;
  if (!detail::OpenSound(FileOf(S), info, error)) return detail::SetError(S, error);
  ssSetSampleTime(S, 0, 1.0 / info.samplerate);
  ssSetOffsetTime(S, 0, 0.0);
}

void Start(SimStruct* S) {
  detail::Guarded(S, [S] {
    auto* p = new Player;
    ssGetPWork(S)[0] = p;
    SF_INFO info;
    std::string error;
    p->file = detail::OpenSound(FileOf(S), info, error);
    if (!p->file) return detail::SetError(S, error);
    p->fileChannels = info.channels;
    p->channels = Channels(ssGetSFcnParam(S, kFromAudioChannels), info.channels);
    p->block.resize(static_cast<std::size_t>(kBlockFrames * info.channels));
  });
}

void Outputs(SimStruct* S, int_T) {
  Player& p = *detail::StateOf<Player>(S);
  if (p.frame == p.frames && !p.ended) {
    p.frames = sf_readf_double(p.file.get(), p.block.data(), kBlockFrames);
    p.frame = 0;
    p.ended = p.frames <= 0;
  }
  double* y = ssGetOutputPortRealSignal(S, 0);
  const std::size_t n = p.channels.size();
  if (p.ended) {
    std::memset(y, 0, n * sizeof(double));
    return;
  }
  const double* frame = p.block.data() + p.frame * p.fileChannels;
  for (std::size_t k = 0; k < n; ++k) y[k] = frame[p.channels[k]];
}

void Update(SimStruct* S, int_T) {
  Player& p = *detail::StateOf<Player>(S);
  if (!p.ended) ++p.frame;
}

void Terminate(SimStruct* S) {
  detail::FreeState<Player>(S);
}

}  // namespace

std::optional<ParamProblem> CheckFromAudio(const mxArray* const* params) {
  if (!mxIsChar(params[kFromAudioFile]) || detail::TextOf(params[kFromAudioFile]).empty())
    return ParamProblem{kFromAudioFile, "must be a text"};
  const std::string file = detail::TextOf(params[kFromAudioFile]);
  SF_INFO info;
  std::string error;
  if (!detail::OpenSound(file, info, error)) return ParamProblem{kFromAudioFile, error};
  const mxArray* list = params[kFromAudioChannels];
  if (!mxIsDouble(list) || mxIsComplex(list))
    return ParamProblem{kFromAudioChannels, "must be a list of channel numbers"};
  for (std::size_t i = 0; i < mxGetNumberOfElements(list); ++i) {
    const double c = mxGetPr(list)[i];
    if (!(c >= 1 && c <= info.channels && c == std::floor(c)))
      return ParamProblem{kFromAudioChannels,
                          "channel " + std::to_string(c) + " is not one of 1.." +
                              std::to_string(info.channels) + " of '" + file + "'"};
  }
  if (auto problem = detail::RequireSampleTime(params, kFromAudioSampleTime)) return problem;
  const double period = mxGetScalar(params[kFromAudioSampleTime]);
  if (period > 0.0 && std::fabs(period * info.samplerate - 1.0) > 1e-9)
    return ParamProblem{kFromAudioSampleTime, "the model gives " + std::to_string(period) +
                                                  " s but '" + file + "' has " +
                                                  std::to_string(info.samplerate) +
                                                  " samples per second (sample time 1/" +
                                                  std::to_string(info.samplerate) + ")"};
  return std::nullopt;
}

void BindFromAudio(SimStruct* S) {
  detail::BindCallbacks(S, Sizes, SampleTimes, Start, Outputs, Update, Terminate);
}

}  // namespace sfsim::builtins
