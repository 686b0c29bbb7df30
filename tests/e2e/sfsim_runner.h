// Runs the built sfsim executable for end-to-end tests. Adding a test of a block is a
// model file in tests/models plus a few lines:
//
//   TempDir dir;
//   SfsimResult r = RunSfsim({"run", ModelPath("my_model.json"), "-o", dir.file("out.mat")});
//   ASSERT_EQ(r.exitCode, 0) << r.err;
//   MatFile mat = ReadMatFile(dir.file("out.mat"));
#pragma once

#include <string>
#include <vector>

namespace sfsim::testing {

struct SfsimResult {
  int exitCode = -1;  // -1 when sfsim did not exit normally
  int signal = 0;     // the signal that ended it, if one did
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs sfsim with these arguments (not including the program name) and waits for it.
SfsimResult RunSfsim(const std::vector<std::string>& args);

// sfsim running beside the test, for signals. Killed at destruction if still running.
class SfsimProcess {
 public:
  explicit SfsimProcess(const std::vector<std::string>& args);
  ~SfsimProcess();
  SfsimProcess(const SfsimProcess&) = delete;
  SfsimProcess& operator=(const SfsimProcess&) = delete;

  // Waits (up to a minute) until sfsim has a handler for `signal`, read from
  // /proc/PID/status; false if it never did or ended first.
  bool WaitUntilCatching(int signal);
  // Waits (up to a minute) until `text` appears on sfsim's standard error.
  bool WaitForError(const std::string& text);
  // Sends `signal` and waits (up to a minute) until it is no longer pending, so that a
  // second one of the kind is not merged into it.
  void Send(int signal);
  SfsimResult Wait();

 private:
  int pid_ = -1;
  bool done_ = false;
  std::string outPath_, errPath_;
  std::string dir_;
};

// A model file of tests/models, and one of examples/.
std::string ModelPath(const std::string& name);
std::string ExamplePath(const std::string& name);

// The directory of the test plug-ins built with the end-to-end tests.
std::string TestPluginDir();

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // The names of the files in the directory, sorted.
  std::vector<std::string> files() const;

 private:
  std::string path_;
};

}  // namespace sfsim::testing
