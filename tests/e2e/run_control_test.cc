// sfsim end to end: ending a run early (timeout, SIGINT, SIGTERM) keeps the workspace
// gathered so far and leaves no temporary file; runs that cannot end are refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/sfsim_runner.h"
#include "tests/support/matread.h"

namespace sfsim::testing {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The log of long_run.json (and long_run_running.json): a Sequence 1, 2, 3 at hits 1e9
// apart, read back.
void ExpectPartOfTheLog(const std::string& mat) {
  const MatFile file = ReadMatFile(mat);
  const MatValue* y = file.find("y");
  ASSERT_NE(y, nullptr) << "the workspace gathered so far is written";
  const MatValue* time = y->field("time");
  ASSERT_NE(time, nullptr);
  ASSERT_LE(time->re.size(), 3u);
  for (std::size_t k = 0; k < time->re.size(); ++k) EXPECT_EQ(time->re[k], 1e9 * k);
}

TEST(Timeout, StopsTheRunWithStatus1AndWritesTheWorkspace) {
  TempDir dir;
  const SfsimResult r =
      RunSfsim({"run", ModelPath("long_run.json"), "-o", dir.file("out.mat"), "--timeout", "0.3"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err.rfind("sfsim: stopped after 0.3 s at t = ", 0), 0u) << r.err;
  EXPECT_TRUE(Contains(r.out, "y ")) << "the summary still comes: " << r.out;
  EXPECT_EQ(dir.files(), std::vector<std::string>{"out.mat"});
  ExpectPartOfTheLog(dir.file("out.mat"));
}

// A block that never returns from its step cannot be stopped between steps: the timeout
// ends sfsim a grace period later, with nothing written.
TEST(Timeout, BoundsARunWhoseBlockNeverReturns) {
  TempDir dir;
  const SfsimResult r = RunSfsim({"run", ModelPath("stuck_block.json"), "-o", dir.file("out.mat"),
                                  "--plugins", TestPluginDir(), "--timeout", "0.2"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "sfsim: stopped after 0.2 s: a block did not return")) << r.err;
  EXPECT_TRUE(dir.files().empty());
}

// A load that does not end is bounded by the timeout as a step is, at once: nothing has
// been gathered that could be written.
TEST(Timeout, BoundsALoadThatDoesNotEnd) {
  TempDir dir;
  const SfsimResult r = RunSfsim({"run", ModelPath("slow_load.json"), "-o", dir.file("out.mat"),
                                  "--plugins", TestPluginDir(), "--timeout", "0.2"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("sfsim: stopped after 0.2 s while loading the model; nothing was written"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(dir.files().empty());
}

struct Interrupt {
  int signal;
  int status;
  const char* message;
};

void PrintTo(const Interrupt& c, std::ostream* os) {
  *os << c.message;
}

class Interrupted : public ::testing::TestWithParam<Interrupt> {};

TEST_P(Interrupted, StopsAfterTheStepWritesTheWorkspaceAndExits128PlusSignal) {
  TempDir dir;
  // long_run.json with a block that says when the run is under way: a signal while the
  // model still loads ends sfsim at once (see below).
  SfsimProcess sfsim({"run", ModelPath("long_run_running.json"), "-o", dir.file("out.mat"),
                      "--plugins", TestPluginDir()});
  ASSERT_TRUE(sfsim.WaitForError("e2e_running: running"));
  sfsim.Send(GetParam().signal);
  const SfsimResult r = sfsim.Wait();
  EXPECT_EQ(r.exitCode, GetParam().status) << r.err;
  EXPECT_EQ(r.err.rfind(
                std::string("e2e_running: running\nsfsim: ") + GetParam().message + " at t = ", 0),
            0u)
      << r.err;
  EXPECT_EQ(dir.files(), std::vector<std::string>{"out.mat"});
  ExpectPartOfTheLog(dir.file("out.mat"));
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(Interrupt{SIGINT, 130, "interrupted"},
                                           Interrupt{SIGTERM, 143, "terminated"}));

// While the model is still being loaded nothing has been gathered: the signal ends sfsim
// at once, without waiting for the load to finish (here it never would).
TEST_P(Interrupted, WhileLoadingEndsSfsimAtOnce) {
  TempDir dir;
  SfsimProcess sfsim({"run", ModelPath("slow_load.json"), "-o", dir.file("out.mat"), "--plugins",
                      TestPluginDir()});
  ASSERT_TRUE(sfsim.WaitForError("e2e_slow_load: loading"));
  sfsim.Send(GetParam().signal);
  const SfsimResult r = sfsim.Wait();
  EXPECT_EQ(r.exitCode, GetParam().status) << r.err;
  EXPECT_NE(r.err.find(std::string("sfsim: ") + GetParam().message +
                       " while loading the model; nothing was written"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(dir.files().empty());
}

// A signal while the results are written lets the writing finish, then says so in the
// exit status. The results go to a FIFO that the test reads only after the signal, so
// sfsim is caught writing.
TEST_P(Interrupted, WhileWritingFinishesTheFileThenExits128PlusSignal) {
  TempDir dir;
  const std::string fifo = dir.file("out.json");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SfsimProcess sfsim({"run", ModelPath("sources.json"), "--stop", "2000", "-o", fifo, "--quiet"});
  const int in = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);  // returns once sfsim writes
  ASSERT_GE(in, 0);
  sfsim.Send(GetParam().signal);
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(in);
  const SfsimResult r = sfsim.Wait();
  EXPECT_EQ(r.exitCode, GetParam().status) << r.err;
  EXPECT_NE(r.err.find(std::string("sfsim: ") + GetParam().message +
                       " after the run had ended; its results are complete"),
            std::string::npos)
      << r.err;
  ASSERT_GT(text.size(), std::size_t{1} << 16)
      << "more than a pipe holds, so sfsim waited on the test";
  const nlohmann::json results = nlohmann::json::parse(text);
  EXPECT_EQ(results.at("ystep").at("time").size(), 20001u);
}

// The first SIGINT waits for a step that never ends; the second ends sfsim at once.
TEST(Interrupted, ASecondSigintAbortsAtOnce) {
  TempDir dir;
  SfsimProcess sfsim({"run", ModelPath("stuck_block.json"), "-o", dir.file("out.mat"), "--plugins",
                      TestPluginDir()});
  ASSERT_TRUE(sfsim.WaitForError("e2e_stuck: stuck"));
  sfsim.Send(SIGINT);
  sfsim.Send(SIGINT);
  const SfsimResult r = sfsim.Wait();
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_TRUE(dir.files().empty());
}

TEST(StepCount, BeyondTwoToThe53IsAModelErrorSayingHowManySteps) {
  for (const char* command : {"run", "check"}) {
    const SfsimResult r = RunSfsim({command, ModelPath("sources.json"), "--stop", "1e20"});
    EXPECT_EQ(r.exitCode, 2) << command << ": " << r.err;
    EXPECT_TRUE(Contains(r.err,
                         "sources.json: the run from 0 to 1e+20 in steps of 0.1 would "
                         "take 1e+21 steps; at most 2^53"))
        << r.err;
  }
}

}  // namespace
}  // namespace sfsim::testing
