// sfsim end to end on the file and audio built-ins: a logged signal played back by
// FromFile, a sound file closed properly when the run stops early, and the example that
// filters a tone through a resonator bank into a WAV file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/sfsim_runner.h"
#include "tests/support/matread.h"
#include "tests/support/sound_read.h"

namespace sfsim::testing {
namespace {

const MatValue& Field(const MatFile& mat, const std::string& var, const char* field) {
  const MatValue* v = mat.find(var);
  if (v == nullptr) throw std::runtime_error("no variable " + var);
  const MatValue* f = v->field(field);
  if (f == nullptr) throw std::runtime_error(var + " has no field " + field);
  return *f;
}
const MatValue& Values(const MatFile& mat, const std::string& var) {
  const MatValue* values = Field(mat, var, "signals").field("values");
  if (values == nullptr) throw std::runtime_error(var + " has no signals.values");
  return *values;
}

// x as 16-bit PCM reads back: round(x * 2^15) / 2^15 (halves away from zero), clipped
// to the range.
double Pcm16(double x) {
  return std::min(std::round(std::clamp(x, -1.0, 1.0) * 32768.0), 32767.0) / 32768.0;
}

// The model's own stop time (21 hits), and a run long enough that each part of the log
// takes more than 2 MiB: the storage the array runtime places on huge-page boundaries.
TEST(FromFile, PlaysBackALoggedSignalExactly) {
  struct Case {
    const char* stop;
    std::size_t hits;
  };
  for (const Case& c : {Case{"2", 21}, Case{"30000", 300001}}) {
    SCOPED_TRACE(std::string("stop ") + c.stop);
    TempDir dir;
    const std::string recorded = dir.file("recorded.mat");
    SfsimResult r = RunSfsim(
        {"run", ModelPath("builtins/record.json"), "--stop", c.stop, "-o", recorded, "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunSfsim({"run", ModelPath("builtins/playback.json"), "--stop", c.stop, "--set",
                  "src.file=" + recorded, "-o", dir.file("played.mat"), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const MatFile a = ReadMatFile(recorded);
    const MatFile b = ReadMatFile(dir.file("played.mat"));
    const MatValue& va = Values(a, "y");
    const MatValue& vb = Values(b, "y");
    // Complex, two elements: the recording is not trivial.
    ASSERT_TRUE(va.complex);
    ASSERT_EQ(va.rows, c.hits);
    ASSERT_EQ(va.cols, 2u);
    EXPECT_EQ(Field(b, "y", "time").re, Field(a, "y", "time").re);
    EXPECT_TRUE(vb.complex);
    EXPECT_EQ(vb.rows, va.rows);
    EXPECT_EQ(vb.cols, va.cols);
    EXPECT_EQ(vb.re, va.re);
    EXPECT_EQ(vb.im, va.im);
  }
}

TEST(CompileFault, IsAModelErrorWithStatus2FromCheckAndRunInTheBlocksWords) {
  for (const char* command : {"check", "run"}) {
    const SfsimResult r = RunSfsim({command, ModelPath("builtins/sum_widths.json"), "--quiet"});
    EXPECT_EQ(r.exitCode, 2) << command << ": " << r.err;
    EXPECT_EQ(r.err, "sfsim: " + ModelPath("builtins/sum_widths.json") +
                         ":6: block 's' (Sum): input port 1 has width 3 but the output has width "
                         "2; each input is a scalar or as wide as the output\n")
        << command;
  }
}

// Ringset listed before the polecast that feeds it: nothing but the tie rule orders them.
TEST(BlockOrder, CheckNotesATieOnATypedLineAndPriorityDecidesIt) {
  const std::string model = ModelPath("builtins/tie_order.json");
  SfsimResult r = RunSfsim({"check", model});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("note: 'bank' runs before 'design' only because it is listed first: no "
                       "data dependency orders them, though line design:0 -> bank:1 (model "
                       "line 16) joins them. So 'bank' sees what 'design' makes in its update "
                       "one step later."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("give it a lower \"priority\" than 'bank'"), std::string::npos) << r.out;
  EXPECT_LT(r.out.find("\n2     bank "), r.out.find("\n4     design ")) << r.out;

  r = RunSfsim({"check", model, "--set", "design.priority=-1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find("note:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n1     design "), std::string::npos) << r.out;

  // The bank takes the converted parameters at the first step's update when polecast
  // runs first, one step later when it runs second: its output at t = 1 tells.
  TempDir dir;
  for (const bool designFirst : {false, true}) {
    std::vector<std::string> args = {"run", model, "-o", dir.file("y.mat"), "--quiet"};
    if (designFirst) args.insert(args.end(), {"--set", "design.priority=-1"});
    r = RunSfsim(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const MatFile mat = ReadMatFile(dir.file("y.mat"));
    const MatValue& y = Values(mat, "y");
    ASSERT_EQ(y.rows, 4u);
    EXPECT_EQ(y.re[1] != 0.0, designFirst) << y.re[1];
  }
}

TEST(ToAudio, FileIsCompleteWhenTheRunStopsOnAnError) {
  TempDir dir;
  const std::string wav = dir.file("stopped.wav");
  const SfsimResult r = RunSfsim({"run", ModelPath("builtins/audio_stopped.json"), "--plugins",
                                  TestPluginDir(), "--set", "speaker.file=" + wav, "--quiet"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("failing as told"), std::string::npos) << r.err;
  // Hits at 0 .. 0.5 s were written before the failer stopped the run at 0.5 s; from
  // 0.3 s on the level 1.5 was clipped.
  EXPECT_NE(r.err.find("block 'speaker' (ToAudio): 3 of 6 samples were outside [-1, 1]"),
            std::string::npos)
      << r.err;
  const SoundRead s = ReadSound(wav);
  EXPECT_EQ(s.info.samplerate, 10);
  EXPECT_EQ(s.frames, (std::vector<double>{0.5, 0.5, 0.5, Pcm16(1), Pcm16(1), Pcm16(1)}));
}

TEST(ToAudio, SoundFileHoldsTheLoggedSignal) {
  TempDir dir;
  const std::string wav = dir.file("tone.wav");
  const SfsimResult r = RunSfsim({"run", ModelPath("builtins/audio_out.json"), "--set",
                                  "speaker.file=" + wav, "-o", dir.file("out.mat"), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  const MatValue& y = Values(mat, "y");
  const SoundRead s = ReadSound(wav);
  ASSERT_EQ(s.info.channels, 2);
  ASSERT_EQ(static_cast<std::size_t>(s.info.frames), y.rows);
  for (std::size_t f = 0; f < y.rows; ++f) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(s.frames[2 * f + ch], Pcm16(y.re[ch * y.rows + f])) << f << ", " << ch;
    }
  }
}

TEST(Examples, FilterCompareDiscreteTransferFcnAndTheBankAgree) {
  TempDir dir;
  const std::string model = ExamplePath("filter_compare.json");
  const std::string sound = "sound.file=" + ExamplePath("noisy_tone.wav");
  const SfsimResult r =
      RunSfsim({"run", model, "--set", sound, "-o", dir.file("out.mat"), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no unconnected port, no tie
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  const MatValue& filter = Values(mat, "y_filter");
  const MatValue& bank = Values(mat, "y_bank");
  ASSERT_EQ(filter.rows, 2000u);  // 0.25 s at 8000 Hz
  ASSERT_EQ(bank.rows, filter.rows);
  ASSERT_TRUE(bank.complex);
  double largest = 0, apart = 0;
  for (std::size_t k = 1; k < filter.rows; ++k) {
    largest = std::max(largest, std::fabs(filter.re[k]));
    apart = std::max({apart, std::fabs(bank.re[k] - filter.re[k]), std::fabs(bank.im[k])});
  }
  EXPECT_GT(largest, 0.1);  // the 440 Hz tone comes through
  EXPECT_LE(apart, 1e-10 * largest);
  EXPECT_EQ(bank.re[0], 0.0);  // the parameters are taken in the first update
  // Listed before the design and without its priority, the bank takes them a step later.
  const SfsimResult tie = RunSfsim({"check", model, "--set", "design.priority=0", "--set", sound});
  EXPECT_NE(tie.out.find("note: 'bank' runs before 'design'"), std::string::npos) << tie.out;
}

TEST(Examples, AudioResonatorWritesTheMagnitudeAsSound) {
  TempDir dir;
  const std::string wav = dir.file("resonator.wav");
  const SfsimResult r = RunSfsim({"run", ExamplePath("audio_resonator.json"), "--set",
                                  "speaker.file=" + wav, "-o", dir.file("out.mat")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("clipped"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\nSound file written by 'speaker': " + wav + "\n"), std::string::npos)
      << r.out;
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  const MatValue& magnitude = Values(mat, "magnitude");
  const MatValue& u = Values(mat, "u");
  ASSERT_EQ(magnitude.rows, 4001u);  // 0.5 s at 8000 Hz
  ASSERT_EQ(u.rows, magnitude.rows);
  EXPECT_FALSE(magnitude.complex);
  // Over the last 0.1 s (the bank's transient, 1 / (1 - 0.99) samples, long gone) the
  // peak is the 440 Hz half of the input (amplitude 0.5) times the gain there,
  // 0.005 / |den(exp(j 2 pi 440 / 8000))| = 0.7417, plus at most 0.0014 from the 2000 Hz half.
  double peak = 0;
  for (std::size_t k = magnitude.rows - 800; k < magnitude.rows; ++k)
    peak = std::max(peak, magnitude.re[k]);
  EXPECT_NEAR(peak, 0.5 * 0.7417, 0.002);
  const SoundRead s = ReadSound(wav);
  EXPECT_EQ(s.info.samplerate, 8000);
  ASSERT_EQ(s.info.channels, 1);
  ASSERT_EQ(static_cast<std::size_t>(s.info.frames), magnitude.rows);
  for (std::size_t k = 0; k < magnitude.rows; k += 97) {
    EXPECT_EQ(s.frames[k], Pcm16(magnitude.re[k])) << k;
  }
}

// The README's walkthrough: a recording filtered through a transfer function realised as a
// resonator bank. Once the bank's start (it takes its parameters one step late) has died
// away, its output is the direct recursion of num/den over the recording, and the WAV file
// it writes holds that output.
TEST(Examples, WavFilterIsTheTransferFunctionOverTheRecording) {
  TempDir dir;
  const std::string wav = dir.file("filtered.wav");
  const SfsimResult r = RunSfsim({"run", ExamplePath("wav_filter.json"), "--set",
                                  "mic.file=" + ExamplePath("noisy_tone.wav"), "--set",
                                  "speaker.file=" + wav, "-o", dir.file("out.mat"), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  const MatValue& u = Values(mat, "recording");
  const MatValue& y = Values(mat, "filtered");
  ASSERT_EQ(u.rows, 2000u);  // the whole recording: 0.25 s at 8000 Hz
  ASSERT_EQ(y.rows, u.rows);
  const double b0 = 0.005, a1 = -1.8629439225293665, a2 = 0.9801;
  std::vector<double> direct(u.rows);
  for (std::size_t k = 0; k < u.rows; ++k) {
    direct[k] =
        b0 * u.re[k] - (k >= 1 ? a1 * direct[k - 1] : 0) - (k >= 2 ? a2 * direct[k - 2] : 0);
  }
  // 0.99^1000 leaves 4e-5 of the start's difference, well under the output's 0.2.
  double peak = 0;
  for (std::size_t k = 1000; k < u.rows; ++k) {
    EXPECT_NEAR(y.re[k], direct[k], 1e-5) << k;
    peak = std::max(peak, std::abs(y.re[k]));
  }
  // The 440 Hz tone (0.3) passes at the gain 0.7417; the 2 kHz tone and the hiss do not.
  EXPECT_NEAR(peak, 0.3 * 0.7417, 0.03);
  const SoundRead s = ReadSound(wav);
  EXPECT_EQ(s.info.samplerate, 8000);
  ASSERT_EQ(static_cast<std::size_t>(s.info.frames), y.rows);
  for (std::size_t k = 0; k < y.rows; k += 37) EXPECT_EQ(s.frames[k], Pcm16(y.re[k])) << k;
}

// Two sinks of one variable or one file: the run would keep one and lose the other (or
// interleave two sound files into one), so the model is refused naming both blocks.
TEST(Sinks, TwoWritingOneVariableOrOneFileAreAModelError) {
  struct Case {
    const char* name;
    std::string a, b;   // the two sinks, DIR standing for the test's directory
    std::string error;  // after "MODEL:5: block 'b': "
  };
  const std::string toWorkspace = R"({"name": "a", "block": "ToWorkspace", "variable": "y"})";
  const std::vector<Case> cases = {
      {"two_to_workspace", toWorkspace, R"({"name": "b", "block": "ToWorkspace", "variable": "y"})",
       "variable 'y' is written also by block 'a' (line 4)"},
      {"to_workspace_and_varsink", toWorkspace,
       R"({"name": "b", "sfunction": "varsink", "parameters": ["y", 1, 0, 10, 1, -1]})",
       "variable 'y' is written also by block 'a' (line 4)"},
      {"two_varsinks",
       R"({"name": "a", "sfunction": "varsink", "parameters": ["P", 1, 0, 10, 1, -1]})",
       R"({"name": "b", "sfunction": "varsink", "parameters": ["P", 3, 0, 10, 1, -1]})",
       "variable 'P' is written also by block 'a' (line 4)"},
      {"two_to_audio", R"({"name": "a", "block": "ToAudio", "file": "DIR/real/x.wav", "rate": 8})",
       R"({"name": "b", "block": "ToAudio", "file": "DIR/link/x.wav", "rate": 8})",
       "file 'DIR/link/x.wav' is written also by block 'a' (line 4) as 'DIR/real/x.wav'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
    ASSERT_EQ(symlink(dir.file("real").c_str(), dir.file("link").c_str()), 0);
    auto expand = [&](std::string text) {
      for (std::size_t at; (at = text.find("DIR")) != std::string::npos;)
        text.replace(at, 3, dir.path());
      return text;
    };
    const std::string model = dir.file("m.json");
    std::ofstream(model) << "{\"simulation\": {\"stop\": 1, \"step\": 1},\n\"blocks\": [\n"
                         << R"({"name": "u", "block": "Step", "time": 0},)"
                         << "\n"
                         << expand(c.a) << ",\n"
                         << expand(c.b) << "],\n"
                         << R"("lines": [{"from": "u", "to": "a"}, {"from": "u", "to": "b"}]})";
    const SfsimResult r = RunSfsim({"run", model, "-o", dir.file("out.mat")});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(model + ":5: block 'b': " + expand(c.error)), std::string::npos) << r.err;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"link", "m.json", "real"}));
  }
}

// A FIFO as FromAudio's file would block the load until a writer came: it is refused.
TEST(FromAudio, AFifoIsRefusedAtOnce) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("in.wav").c_str(), 0600), 0);
  const std::string model = dir.file("m.json");
  std::ofstream(model)
      << R"({"simulation": {"stop": 1}, "blocks": [{"name": "a", "block": "FromAudio", "file": ")"
      << dir.file("in.wav") << R"("}]})";
  const SfsimResult r = RunSfsim({"run", model});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("it is not a regular file"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace sfsim::testing
