// sfsim end to end when results cannot be written: a full disk or a file-size limit,
// standard output on a full device, closed or read by nobody, gnuplot's figure cut short;
// and the mistakes found before a run rather than after it. Every failed write is exit
// status 2 with "write failed: REASON", and the file that was there stays as it was.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/sfsim_runner.h"

namespace sfsim::testing {
namespace {

namespace fs = std::filesystem;

// A file that is missing and one that is empty both read as "", so a comparison of contents does
// not show whether the file exists; where that matters the tests use fs::exists or the directory
// listing.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What descriptor 1 of sfsim is: the file stdout.txt, /dev/full (each write fails with "No space
// left on device"), no open descriptor at all, or a pipe whose read ends are both closed. Only
// kFile writes stdout.txt; with the others Finished::out is empty, or what an earlier call in the
// same directory left.
enum class Stdout { kFile, kFull, kClosed, kNoReader };

// How one sfsim process is set up; the defaults give an ordinary run. The tests fill it by
// position, as in {Stdout::kFile, 4096, ""}, so the order of the fields matters.
struct Spawn {
  Stdout out = Stdout::kFile;
  // In bytes, for each file the process writes. RLIM_INFINITY leaves the inherited limit as it is.
  rlim_t fileSizeLimit = RLIM_INFINITY;
  std::string path;  // PATH for sfsim, when not empty
};

// What is left of a finished sfsim. An exitCode of -1 means that it did not exit by itself (a
// signal ended it) or that the pipe for it could not be made, so a crash cannot pass for exit
// status 2.
struct Finished {
  int exitCode = -1;
  std::string out;
  std::string err;
  long peakKiB = 0;  // the largest resident set sfsim had
};

// sfsim with these arguments, its standard output as `how` says.
Finished Sfsim(const TempDir& dir, const std::vector<std::string>& args, const Spawn& how = {}) {
  const std::string outFile = dir.file("stdout.txt");
  const std::string errFile = dir.file("stderr.txt");
  int fds[2] = {-1, -1};
  // The pipe has to exist before the fork, so that parent and child both hold its ends and each
  // can close them.
  if (how.out == Stdout::kNoReader && pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    switch (how.out) {
      case Stdout::kFile:
        dup2(open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        break;
      case Stdout::kFull:
        dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
        break;
      case Stdout::kClosed:
        // The descriptor stays closed across execv, so sfsim starts without descriptor 1. The next
        // file opened gets the lowest free number, which would be 1: the state sfsim has to notice
        // before it writes a result there.
        close(STDOUT_FILENO);
        break;
      case Stdout::kNoReader:
        dup2(fds[1], STDOUT_FILENO);
        // The child's own copy of the read end counts as a reader too. Left open, it would keep
        // the pipe alive, and a large write would block instead of failing with EPIPE.
        close(fds[0]);
        close(fds[1]);
        break;
    }
    if (how.fileSizeLimit != RLIM_INFINITY) {
      // The current limits are read first so that the hard limit is kept and only the soft one
      // changes. A write past the soft limit raises SIGXFSZ and, in a process which that signal
      // does not end, fails with EFBIG, "File too large".
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = how.fileSizeLimit;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // execv takes a path and does not search PATH, so this does not change which sfsim runs, only
    // which programs sfsim finds, such as gnuplot.
    if (!how.path.empty()) setenv("PATH", how.path.c_str(), 1);
    std::vector<std::string> all = {SFSIM_EXE};
    all.insert(all.end(), args.begin(), args.end());
    // execv wants writable char pointers ended by a null. They point into the strings of `all`,
    // which must therefore be complete before the first pointer is taken and must not change
    // afterwards.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(SFSIM_EXE, argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and the buffered output that
    // the fork copied from the test program, which would otherwise run and appear twice.
    _exit(127);
  }
  if (how.out == Stdout::kNoReader) {  // nobody reads: a write gets EPIPE
    // This has to come before the wait: with a read end open here, sfsim could fill the pipe and
    // block while the parent waits for it. If sfsim is already blocked in a write, closing the
    // last read end makes that write fail.
    close(fds[0]);
    close(fds[1]);
  }
  int status = 0;
  rusage usage{};
  // Repeated when a signal interrupts the wait. wait4 gives the usage of this one child, whereas
  // getrusage for the children would give the largest of all those waited for so far, and the
  // memory test compares two runs.
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  Finished f;
  f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  f.out = ReadAll(outFile);
  f.err = ReadAll(errFile);
  f.peakKiB = usage.ru_maxrss;
  return f;
}

// A SineWave logged by ToWorkspace for `steps` steps, written to the directory.
std::string SineModel(const TempDir& dir, long steps, const std::string& extraBlock = "") {
  // The model steps from 0 to steps - 1 with both ends included: 20000 steps give stop 19999.
  // extraBlock has to start with a comma and name its block "more", since the second line leads
  // there. A second call in the same directory overwrites the file.
  const std::string path = dir.file("sine.json");
  // The stream is a temporary, closed at the end of the statement, so the model is complete on
  // disk when the path is returned.
  std::ofstream(path) << R"({"simulation": {"stop": )" << steps - 1 << R"(, "step": 1},
    "blocks": [
      {"name": "sine", "block": "SineWave", "frequency": 0.01},
      {"name": "log", "block": "ToWorkspace", "variable": "y"})"
                      << extraBlock << R"(],
    "lines": [{"from": "sine", "to": "log"})"
                      << (extraBlock.empty() ? "" : R"(, {"from": "sine", "to": "more"})") << "]}";
  return path;
}

TEST(WriteFailures, StandardOutputThatCannotTakeTheDataIsExitStatus2) {
  // The closed descriptor has a message of its own, without "write failed": it is reported as a
  // mistake in the request. The exit status is 2 all the same.
  const struct {
    const char* name;
    Stdout out;
    const char* format;
    const char* message;
  } cases[] = {
      {"full device, json", Stdout::kFull, "json", "write failed: No space left on device"},
      {"full device, csv", Stdout::kFull, "csv", "write failed: No space left on device"},
      {"no reader", Stdout::kNoReader, "json", "write failed: Broken pipe"},
      {"closed", Stdout::kClosed, "json", "-o -: standard output is closed"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // 20000 steps print far more than a pipe's default 64 KiB buffer, so the run without a reader
    // cannot get rid of its whole output before the parent closes the read end.
    const Finished r =
        Sfsim(dir, {"run", SineModel(dir, 20000), "-o", "-", "--format", c.format, "--quiet"},
              {c.out, RLIM_INFINITY, ""});
    EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.name << ": " << r.err;
  }
}

TEST(WriteFailures, AResultCutShortByAFullDiskKeepsThePreviousFile) {
  for (const char* name : {"out.mat", "out.json", "out.csv"}) {
    TempDir dir;
    const std::string model = SineModel(dir, 20000);  // 320 kB of log
    const Finished good = Sfsim(dir, {"run", model, "-o", dir.file(name), "--quiet"});
    ASSERT_EQ(good.exitCode, 0) << good.err;
    const std::string before = ReadAll(dir.file(name));
    // --stop 29999 gives 30000 rows instead of 20000, so a file that had been replaced would
    // differ from `before`. The limit of 100000 bytes is well below the 480 kB those rows take as
    // plain doubles.
    const Finished r =
        Sfsim(dir, {"run", model, "-o", dir.file(name), "--quiet", "--stop", "29999"},
              {Stdout::kFile, 100000, ""});
    EXPECT_EQ(r.exitCode, 2) << name << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, "write failed: File too large")) << name << ": " << r.err;
    EXPECT_EQ(ReadAll(dir.file(name)), before) << name;
    // The exact listing also shows that no temporary file is left next to the result.
    EXPECT_EQ(dir.files(),
              (std::vector<std::string>{name, "sine.json", "stderr.txt", "stdout.txt"}))
        << name;
  }
}

// A stand-in for gnuplot that draws nothing: it writes `figure` (printf format) to the
// file the script names and exits with `status`.
std::string FakeGnuplot(const TempDir& dir, const std::string& figure, int status) {
  // Returns a PATH with the fake's folder first, so that it is found before an installed gnuplot.
  // /usr/bin and /bin follow because the script itself needs sed and head.
  fs::create_directories(dir.file("bin"));
  const std::string path = dir.file("bin/gnuplot");
  // sed is given no file, so it reads the plot script from standard input and takes the path from
  // the first line of the form set output '...'. `figure` becomes the format of the shell's
  // printf, which expands its backslash escapes; a quote or a percent sign in it would change the
  // script's meaning.
  std::ofstream(path) << "#!/bin/sh\n"
                      << "out=$(sed -n \"s/^set output '\\(.*\\)'$/\\1/p\" | head -n 1)\n"
                      << "printf '" << figure << "' > \"$out\"\n"
                      << "exit " << status << "\n";
  // The owner's execute permission is needed for the script to be started as a program.
  fs::permissions(path, fs::perms::owner_all);
  return dir.file("bin") + ":/usr/bin:/bin";
}

TEST(WriteFailures, APlotIsReplacedOnlyByAWholeFigure) {
  // The last two cases both leave an empty figure and differ only in gnuplot's exit status: 0
  // makes it a failed write (2), 1 makes it gnuplot's own failure (1). The exit status therefore
  // has to be judged before the figure.
  const struct {
    const char* name;
    const char* figure;  // what the fake gnuplot writes
    int status;          // and its exit status
    int expected;
    const char* message;
  } cases[] = {
      {"cut short", "\\211PNG\\r\\n\\032\\n", 0, 2,
       "write failed: the figure gnuplot wrote is cut short"},
      {"empty", "", 0, 2, "write failed: gnuplot left the figure empty"},
      {"gnuplot failed", "", 1, 1, "gnuplot could not draw the figure"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_EQ(
        Sfsim(dir, {"run", SineModel(dir, 50), "-o", dir.file("out.mat"), "--quiet"}).exitCode, 0);
    std::ofstream(dir.file("fig.png")) << "the previous figure";
    const Finished r = Sfsim(dir, {"plot", dir.file("out.mat"), "-o", dir.file("fig.png")},
                             {Stdout::kFile, RLIM_INFINITY, FakeGnuplot(dir, c.figure, c.status)});
    EXPECT_EQ(r.exitCode, c.expected) << c.name << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.name << ": " << r.err;
    EXPECT_EQ(ReadAll(dir.file("fig.png")), "the previous figure") << c.name;
    // "bin" comes from FakeGnuplot; any other extra name would be a half-made figure left behind.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"bin", "fig.png", "out.mat", "sine.json",
                                                     "stderr.txt", "stdout.txt"}))
        << c.name;
  }
}

TEST(WriteFailures, AFigureOrTableOntoAFullDeviceIsAFailedWrite) {
  TempDir dir;
  ASSERT_EQ(Sfsim(dir, {"run", SineModel(dir, 50), "-o", dir.file("out.mat"), "--quiet"}).exitCode,
            0);
  // Opening the link for writing leads to the device. Had sfsim put a finished file in the link's
  // place, the write would have succeeded, so the expected error shows that it writes through the
  // link.
  fs::create_symlink("/dev/full", dir.file("fig.png"));
  fs::create_symlink("/dev/full", dir.file("table.csv"));
  // No PATH is given here, so this call uses the gnuplot installed on the machine.
  const Finished plot = Sfsim(dir, {"plot", dir.file("out.mat"), "-o", dir.file("fig.png")});
  EXPECT_EQ(plot.exitCode, 2) << plot.err;
  EXPECT_TRUE(Contains(plot.err, "write failed: No space left on device")) << plot.err;
  const std::string model = dir.file("tf.json");
  std::ofstream(model) << R"({"simulation": {"stop": 1}, "blocks": [{"name": "h",
    "block": "TypedConstant", "type": "TransferFn",
    "fields": {"num": [1, 0.2], "den": [1, -0.9, 0.5]}}], "lines": []})";
  const Finished table = Sfsim(dir, {"response", model + ":h", "-o", dir.file("table.csv")});
  EXPECT_EQ(table.exitCode, 2) << table.err;
  EXPECT_TRUE(Contains(table.err, "write failed: No space left on device")) << table.err;
  // Without -o the table goes to standard output, and the message names that as the target ahead
  // of the reason.
  const Finished printed =
      Sfsim(dir, {"response", model + ":h"}, {Stdout::kFull, RLIM_INFINITY, ""});
  EXPECT_EQ(printed.exitCode, 2) << printed.err;
  EXPECT_TRUE(Contains(printed.err, "cannot write to standard output: write failed: No space"))
      << printed.err;
}

TEST(WriteFailures, AResponseTableCutShortLeavesNoHalfFile) {
  TempDir dir;
  const std::string model = dir.file("tf.json");
  std::ofstream(model) << R"({"simulation": {"stop": 1}, "blocks": [{"name": "h",
    "block": "TypedConstant", "type": "TransferFn",
    "fields": {"num": [1, 0.2], "den": [1, -0.9, 0.5]}}], "lines": []})";
  const Finished r = Sfsim(dir, {"response", model + ":h", "-o", dir.file("h.csv")},
                           {Stdout::kFile, 4096, ""});  // 512 rows of 3 numbers are more
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_TRUE(Contains(r.err, "write failed: File too large")) << r.err;
  // No earlier file existed here, so nothing at all may be left under the name.
  EXPECT_FALSE(fs::exists(dir.file("h.csv")));
}

TEST(WriteFailures, VarsAndTheOutputFolderAreCheckedBeforeTheRun) {
  // The ToAudio block makes its file when the run starts: no file, no run.
  TempDir dir;
  // Begins with a comma and is named "more", as SineModel requires. The file run.wav is the trace
  // by which the test tells whether a run started.
  const std::string audio = R"(, {"name": "more", "block": "ToAudio", "file": ")" +
                            dir.file("run.wav") + R"(", "rate": 1})";
  const std::string model = SineModel(dir, 100, audio);
  // 'y' is logged and 'yy' is not: one valid name does not carry the list.
  const Finished typo = Sfsim(dir, {"run", model, "--vars", "y,yy", "-o", dir.file("out.mat")});
  EXPECT_EQ(typo.exitCode, 2) << typo.err;
  EXPECT_TRUE(Contains(typo.err, "--vars: the model logs no variable 'yy'; it logs y")) << typo.err;
  EXPECT_FALSE(fs::exists(dir.file("run.wav"))) << "the run took place";

  // A folder nobody may write in, root included.
  const std::string unwritable = "/sys/sfsim-out.json";
  // A probe for machines where /sys can be written. O_EXCL keeps it from opening a file that is
  // already there, so the unlink removes just the one made here. The skip ends the test at this
  // point, after the --vars checks.
  if (int fd = open(unwritable.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644); fd >= 0) {
    close(fd);
    unlink(unwritable.c_str());
    GTEST_SKIP() << "/sys can be written here";
  }
  const Finished folder = Sfsim(dir, {"run", model, "-o", unwritable});
  EXPECT_EQ(folder.exitCode, 2) << folder.err;
  EXPECT_TRUE(Contains(folder.err, "the folder '/sys' cannot be written")) << folder.err;
  EXPECT_FALSE(fs::exists(dir.file("run.wav"))) << "the run took place";

  // The counterpart of the two refusals: the same model with valid arguments does make run.wav, so
  // its absence above means that no run took place.
  const Finished fine = Sfsim(dir, {"run", model, "--vars", "y", "--quiet"});
  EXPECT_EQ(fine.exitCode, 0) << fine.err;
  EXPECT_TRUE(fs::exists(dir.file("run.wav")));
}

// The log is reserved for the whole run at its start, never copied to grow: the run's
// memory peaks near the log's size, not twice it (the run's own base measured apart).
TEST(WriteFailures, ALongLogIsHeldOnceInMemory) {
  TempDir dir;
  constexpr long kSteps = 6'000'000;  // time and value: 96 MB
  const long logKiB = kSteps * 16 / 1024;
  // This run has to finish before the next SineModel call, which overwrites the same sine.json.
  // Its 10 steps measure what the program takes with hardly any log.
  const Finished base = Sfsim(dir, {"run", SineModel(dir, 10), "--quiet"});
  ASSERT_EQ(base.exitCode, 0) << base.err;
  const Finished r = Sfsim(dir, {"run", SineModel(dir, kSteps), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 6,000,000 * 16 / 1024 is 93750 KiB, so the growth over the base may be at most 112500 KiB and
  // at least 84375 KiB. A log copied to a larger buffer would hold two copies for a while and pass
  // the upper bound.
  EXPECT_LE(r.peakKiB - base.peakKiB, logKiB * 12 / 10)
      << "peak " << r.peakKiB << " KiB, base " << base.peakKiB << " KiB, log " << logKiB << " KiB";
  EXPECT_GE(r.peakKiB - base.peakKiB, logKiB * 9 / 10) << "the log must be in memory once";
}

}  // namespace
}  // namespace sfsim::testing
