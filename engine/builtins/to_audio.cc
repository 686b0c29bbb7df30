// ToAudio: writes its real input as a sound file, one channel per element, one frame
// per hit. Its sample time is inherited from the input, and the file's rate is 1/that:
// a `rate` given must agree with it (else the model is refused when it is compiled,
// rather than every other sample silently dropped). Frames are gathered in a block and
// written as it fills: the recording is streamed, never held whole. Samples outside
// [-1, 1] are clipped and counted. The file is closed, and so complete, in mdlTerminate,
// which the host runs also when the run stops early.
//
// PCM samples are converted here, as round(x * 2^(bits-1)) (MATLAB's round: halves away
// from zero) clamped to the range, so that a reader scaling by 1/2^(bits-1) (libsndfile,
// Octave's audioread) gets back exactly the values written when they lie on that grid.
// Float files carry no PEAK chunk, which other readers (SciPy) do not understand.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/builtins/common.h"
#include "engine/builtins/keys.h"
#include "engine/builtins/sound_file.h"
#include "engine/sim/block_instance.h"

namespace sfsim::builtins {
namespace {

constexpr std::size_t kBlockFrames = 4096;
constexpr double kMaxRate = 1e7;

struct Encoding {
  const char* name;
  int subformat;
  int bits;  // PCM bits, 0 for floating point
  bool flac;
};

constexpr Encoding kEncodings[] = {
    {"pcm16", SF_FORMAT_PCM_16, 16, true},
    {"pcm24", SF_FORMAT_PCM_24, 24, true},
    {"float", SF_FORMAT_FLOAT, 0, false},
    {"double", SF_FORMAT_DOUBLE, 0, false},
};

const Encoding* FindEncoding(const std::string& name) {
  for (const Encoding& e : kEncodings) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

struct Recorder {
  detail::SoundFile file;
  std::string path;
  const Encoding* encoding = nullptr;
  std::size_t channels = 0, frames = 0;
  std::vector<int> pcm;        // PCM frames, scaled to the full int range
  std::vector<double> floats;  // floating-point frames
  long long clipped = 0, samples = 0;
};

void CheckRate(SimStruct* S);

void Sizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "ToAudio")) return;
  detail::DeclareSink(S, COMPLEX_NO);
  sfsim::detail::SetSampleTimeCheck(S, CheckRate);
}

// The frames per second of the input's resolved sample time, or 0 when that is not a
// whole number (within rounding).
int InputRate(SimStruct* S) {
  const double rate = 1.0 / ssGetSampleTime(S, 0);
  const double whole = std::round(rate);
  if (!(whole >= 1.0 && whole <= kMaxRate) || std::fabs(rate - whole) > 1e-9 * whole) return 0;
  return static_cast<int>(whole);
}

// With the sample times resolved: the input's rate is a whole number, and `rate` (when
// given) is that one.
void CheckRate(SimStruct* S) {
  const double period = ssGetSampleTime(S, 0);
  const int rate = InputRate(S);
  const mxArray* given = ssGetSFcnParam(S, kToAudioRate);
  char text[320];
  if (!mxIsEmpty(given) && mxGetScalar(given) != rate) {
    std::snprintf(text, sizeof text,
                  "rate %.10g disagrees with the input, whose sample time %.10g gives %.10g "
                  "samples per second; give that rate, or leave rate out to take it",
                  mxGetScalar(given), period, 1.0 / period);
    return detail::SetError(S, text);
  }
  if (rate == 0) {
    std::snprintf(text, sizeof text,
                  "the input's sample time %.10g gives %.10g samples per second, not a whole "
                  "number in 1 .. 10^7",
                  period, 1.0 / period);
    detail::SetError(S, text);
  }
}

int Format(const std::string& format, const Encoding& e) {
  return (format == "flac" ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | e.subformat;
}

void Start(SimStruct* S) {
  detail::Guarded(S, [S] {
    auto* r = new Recorder;
    ssGetPWork(S)[0] = r;
    r->path = detail::TextOf(ssGetSFcnParam(S, kToAudioFile));
    r->encoding = FindEncoding(detail::TextOf(ssGetSFcnParam(S, kToAudioEncoding)));
    r->channels = static_cast<std::size_t>(ssGetInputPortWidth(S, 0));
    SF_INFO info{};
    info.samplerate = InputRate(S);
    info.channels = static_cast<int>(r->channels);
    info.format = Format(detail::TextOf(ssGetSFcnParam(S, kToAudioFormat)), *r->encoding);
    r->file.reset(sf_open(r->path.c_str(), SFM_WRITE, &info));
    if (!r->file) {
      return detail::SetError(S, "cannot write '" + r->path + "': " + sf_strerror(nullptr));
    }
    // The header is rewritten after each block, so even a killed run leaves a readable file.
    sf_command(r->file.get(), SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    sf_command(r->file.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (r->encoding->bits) {
      r->pcm.resize(kBlockFrames * r->channels);
    } else {
      r->floats.resize(kBlockFrames * r->channels);
    }
  });
}

bool Flush(SimStruct* S, Recorder& r) {
  if (r.frames == 0) return true;
  const auto n = static_cast<sf_count_t>(r.frames);
  const sf_count_t written = r.encoding->bits ? sf_writef_int(r.file.get(), r.pcm.data(), n)
                                              : sf_writef_double(r.file.get(), r.floats.data(), n);
  r.frames = 0;
  if (written == n) return true;
  detail::SetError(S, "writing '" + r.path + "' failed: " + sf_strerror(r.file.get()));
  return false;
}

void Outputs(SimStruct* S, int_T) {
  Recorder& r = *detail::StateOf<Recorder>(S);
  InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, 0);
  const std::size_t base = r.frames * r.channels;
  const int bits = r.encoding->bits;
  for (std::size_t k = 0; k < r.channels; ++k) {
    double x = *u[k];
    if (!(std::fabs(x) <= 1.0)) {
      x = std::isnan(x) ? 0.0 : std::copysign(1.0, x);
      ++r.clipped;
    }
    if (bits) {
      const double full = std::ldexp(1.0, bits - 1);
      const double q = std::fmin(std::round(x * full), full - 1.0);
      r.pcm[base + k] = static_cast<int>(q) * (1 << (32 - bits));
    } else {
      r.floats[base + k] = x;
    }
  }
  r.samples += static_cast<long long>(r.channels);
  if (++r.frames == kBlockFrames) Flush(S, r);
}

void Terminate(SimStruct* S) {
  if (ssGetPWork(S) == nullptr || detail::StateOf<Recorder>(S) == nullptr) return;
  Recorder* r = detail::StateOf<Recorder>(S);
  ssGetPWork(S)[0] = nullptr;
  if (r->file) Flush(S, *r);
  if (r->clipped > 0) {
    const std::string text =
        std::string("block '") + ssGetPath(S) + "' (ToAudio): " + std::to_string(r->clipped) +
        " of " + std::to_string(r->samples) + " samples were outside [-1, 1] and were clipped";
    mexWarnMsgTxt(text.c_str());
  }
  delete r;
}

}  // namespace

std::optional<ParamProblem> CheckToAudio(const mxArray* const* params) {
  if (!mxIsChar(params[kToAudioFile]) || detail::TextOf(params[kToAudioFile]).empty())
    return ParamProblem{kToAudioFile, "must be a text"};
  double rate = 8000;  // for the format check alone, when the input decides it
  if (!mxIsEmpty(params[kToAudioRate]) || !mxIsDouble(params[kToAudioRate])) {
    if (auto problem = detail::RequireRealScalar(params, kToAudioRate)) return problem;
    rate = mxGetScalar(params[kToAudioRate]);
    if (!(rate >= 1.0 && rate <= kMaxRate && rate == std::floor(rate)))
      return ParamProblem{kToAudioRate, "must be a whole number of samples per second"};
  }
  const std::string format = detail::TextOf(params[kToAudioFormat]);
  if (format != "wav" && format != "flac")
    return ParamProblem{kToAudioFormat, "must be \"wav\" or \"flac\", not \"" + format + "\""};
  const std::string name = detail::TextOf(params[kToAudioEncoding]);
  const Encoding* e = FindEncoding(name);
  if (!e || (format == "flac" && !e->flac))
    return ParamProblem{kToAudioEncoding,
                        "\"" + name + "\" is not an encoding of " + format + " (" +
                            (format == "flac" ? "pcm16, pcm24" : "pcm16, pcm24, float, double") +
                            ")"};
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 1;
  info.format = Format(format, *e);
  if (!sf_format_check(&info))
    return ParamProblem{kToAudioFormat, "this libsndfile cannot write " + format + " " + name};
  return std::nullopt;
}

void BindToAudio(SimStruct* S) {
  detail::BindCallbacks(S, Sizes, detail::InheritSampleTime, Start, Outputs, nullptr, Terminate);
}

}  // namespace sfsim::builtins
