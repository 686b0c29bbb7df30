// FromAudio: plays a sound file, one real element per selected channel, scaled to
// [-1, 1] by libsndfile (integer encodings) or as stored (floating-point ones); zero
// after the end. Its sample time is 1/samplerate. The file is read in blocks of frames,
// so a long recording never sits in memory whole.
//
// A run opens the file once: the model's check opens it (refusing anything that is not
// a regular file, so a FIFO or a device cannot stall the load), sizing and sample times
// read its header from the opened file, and mdlStart takes the handle over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/builtins/common.h"
#include "engine/builtins/file_stamp.h"
#include "engine/builtins/keys.h"
#include "engine/builtins/sound_file.h"
#include "engine/sim/value_text.h"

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

// A sound file opened for reading, with what identifies the file it was opened from.
struct OpenedSound {
  std::string path;
  detail::FileStamp stamp;
  SF_INFO info{};
  detail::SoundFile file;
};

// Files opened by a check or a sizing and not yet taken by a start; a few at most, the
// oldest closed first.
constexpr std::size_t kKeptOpen = 8;
std::mutex gOpenedLock;
std::vector<OpenedSound> gOpened;

// Opens `path` for reading without blocking on a FIFO or a device: those are refused.
bool OpenFresh(const std::string& path, OpenedSound& out, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open '" + path + "' as a sound file: " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = "cannot open '" + path + "' as a sound file: it is not a regular file";
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  out.path = path;
  out.stamp = detail::FileStamp::Of(st);
  out.info = SF_INFO{};
  out.file.reset(sf_open_fd(fd, SFM_READ, &out.info, SF_TRUE));
  if (!out.file) {
    // libsndfile has closed the descriptor it was given, also on failure: closing it again
    // could close another thread's file that took its number.
    error = "cannot open '" + path + "' as a sound file: " + sf_strerror(nullptr);
    return false;
  }
  return true;
}

// The opened file at `path`, opened now unless one opened earlier is still that file.
// With `take`, the caller gets the handle and the file is no longer kept.
bool Opened(const std::string& path, bool take, OpenedSound& out, std::string& error) {
  const std::lock_guard<std::mutex> lock(gOpenedLock);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = "cannot open '" + path + "' as a sound file: " + std::strerror(errno);
    return false;
  }
  // Kept are regular files only: anything else is opened afresh, and refused there.
  for (auto it = gOpened.begin(); it != gOpened.end(); ++it) {
    if (it->path != path) continue;
    if (!(it->stamp == detail::FileStamp::Of(st))) {
      gOpened.erase(it);
      break;
    }
    if (!take) {
      out.info = it->info;
      return true;
    }
    out = std::move(*it);
    gOpened.erase(it);
    return true;
  }
  OpenedSound fresh;
  if (!OpenFresh(path, fresh, error)) return false;
  if (take) {
    out = std::move(fresh);
    return true;
  }
  out.info = fresh.info;
  if (gOpened.size() == kKeptOpen) gOpened.erase(gOpened.begin());
  gOpened.push_back(std::move(fresh));
  return true;
}

// The header of the file at `path`; false with `error` when it cannot be played.
bool SoundInfo(const std::string& path, SF_INFO& info, std::string& error) {
  OpenedSound opened;
  if (!Opened(path, false, opened, error)) return false;
  info = opened.info;
  return true;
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
  if (!SoundInfo(FileOf(S), info, error)) return detail::SetError(S, error);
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
  if (!SoundInfo(FileOf(S), info, error)) return detail::SetError(S, error);
  ssSetSampleTime(S, 0, 1.0 / info.samplerate);
  ssSetOffsetTime(S, 0, 0.0);
}

void Start(SimStruct* S) {
  detail::Guarded(S, [S] {
    auto* p = new Player;
    ssGetPWork(S)[0] = p;
    OpenedSound opened;
    std::string error;
    if (!Opened(FileOf(S), true, opened, error)) return detail::SetError(S, error);
    const SF_INFO& info = opened.info;
    p->file = std::move(opened.file);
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
  if (!SoundInfo(file, info, error)) return ParamProblem{kFromAudioFile, error};
  const mxArray* list = params[kFromAudioChannels];
  if (!mxIsDouble(list) || mxIsComplex(list))
    return ParamProblem{kFromAudioChannels, "must be a list of channel numbers"};
  for (std::size_t i = 0; i < mxGetNumberOfElements(list); ++i) {
    const double c = mxGetPr(list)[i];
    if (!(c >= 1 && c <= info.channels && c == std::floor(c)))
      return ParamProblem{kFromAudioChannels, "channel " + numberText(c) + " is not one of 1.." +
                                                  std::to_string(info.channels) + " of '" + file +
                                                  "'"};
  }
  if (auto problem = detail::RequireSampleTime(params, kFromAudioSampleTime)) return problem;
  const double period = mxGetScalar(params[kFromAudioSampleTime]);
  if (period > 0.0 && std::fabs(period * info.samplerate - 1.0) > 1e-9)
    return ParamProblem{kFromAudioSampleTime, "the model gives " + numberText(period) + " s but '" +
                                                  file + "' has " +
                                                  std::to_string(info.samplerate) +
                                                  " samples per second (sample time 1/" +
                                                  std::to_string(info.samplerate) + ")"};
  return std::nullopt;
}

void BindFromAudio(SimStruct* S) {
  detail::BindCallbacks(S, Sizes, SampleTimes, Start, Outputs, Update, Terminate);
}

}  // namespace sfsim::builtins
