// The progress bar of sfsim run as a terminal sees it: standard error on a pseudo
// terminal. Drawn in place and erased at the end; never with --quiet, never beside
// `-o -`, never when standard error is not a terminal.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/e2e/sfsim_runner.h"

extern char** environ;

namespace sfsim::testing {
namespace {

// What sfsim wrote to its standard error, a pseudo terminal; standard output is dropped.
// With `signal`, that signal is sent to sfsim once it has written something; `status` is
// the exit status expected.
std::string StandardErrorOnATerminal(const std::vector<std::string>& args, int signal = 0,
                                     int status = 0) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
  const std::string slaveName = ptsname(master);
  // Held open until sfsim has its own, so that the end of sfsim is the end of the text.
  const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::vector<std::string> words = {SFSIM_EXE};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, slaveName.c_str(), O_RDWR | O_NOCTTY,
                                   0);
  posix_spawn_file_actions_addclose(&actions, master);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, SFSIM_EXE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  std::string text;
  if (spawned == 0) {
    char buf[4096];
    bool signalled = signal == 0;
    for (;;) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        text.append(buf, static_cast<std::size_t>(n));
        if (!signalled) signalled = kill(pid, signal) == 0;
      } else if (n == 0 || errno != EINTR) {
        break;  // EIO: sfsim has closed the terminal
      }
    }
    int ended = 0;
    waitpid(pid, &ended, 0);
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == status) << text;
  }
  close(master);
  return text;
}

TEST(ProgressOnATerminal, IsDrawnInPlaceAndErasedAtTheEnd) {
  const std::string err = StandardErrorOnATerminal({"run", ModelPath("sources.json")});
  EXPECT_EQ(err.rfind("\r[", 0), 0u) << err;
  EXPECT_NE(err.find("100% 0:00 elapsed, 0:00 left, "), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), std::string::npos) << "one line, redrawn: " << err;
  const std::size_t blank = err.rfind('\r', err.size() - 2);
  ASSERT_NE(blank, std::string::npos) << err;
  // The last drawing blanked: spaces between two carriage returns.
  EXPECT_EQ(err.back(), '\r');
  EXPECT_EQ(err.find_first_not_of(' ', blank + 1), err.size() - 1) << err;
  EXPECT_GT(err.size() - blank, std::string("[] 100%").size()) << err;
}

TEST(ProgressOnATerminal, AnInterruptClearsTheLineBeforeItsMessage) {
  // Where the terminal echoed ^C, after the bar, the message starts on a cleared line.
  const std::string err =
      StandardErrorOnATerminal({"run", ModelPath("long_run.json")}, SIGINT, 128 + SIGINT);
  EXPECT_NE(err.find("\r\033[Ksfsim: interrupted at t = "), std::string::npos) << err;
}

TEST(ProgressOnATerminal, IsLeftOutWhenQuietOrBesideDataOnStandardOutput) {
  for (const char* option : {"--quiet", "-o"}) {
    std::vector<std::string> args = {"run", ModelPath("sources.json"), option};
    if (std::string(option) == "-o") args.push_back("-");
    const std::string err = StandardErrorOnATerminal(args);
    EXPECT_EQ(err.find('['), std::string::npos) << option << ": " << err;
    EXPECT_EQ(err.find("elapsed"), std::string::npos) << option << ": " << err;
  }
}

TEST(Progress, IsNotDrawnWhenStandardErrorIsAFile) {
  const SfsimResult r = RunSfsim({"run", ModelPath("sources.json")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace sfsim::testing
