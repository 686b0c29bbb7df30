/*
 * Starts sfsim as a child process with its standard output and error sent to files in a fresh
 * temporary directory, and turns its end into an SfsimResult. Files rather than pipes mean that
 * sfsim does not block on output nobody reads, and that a test can poll standard error while it
 * runs. A test constructs a process, may wait for a text or a handler, sends signals and then
 * calls Wait, which reaps the child and reads both files; the destructor kills and reaps a child
 * not yet waited for, then deletes the directory.
 */
#include "tests/e2e/sfsim_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace sfsim::testing {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

SfsimProcess::SfsimProcess(const std::vector<std::string>& args) {
  // mkdtemp replaces the X's in this string itself, so the name of the new directory is read back
  // from it.
  std::string pattern = (std::filesystem::temp_directory_path() / "sfsim-io-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary dir");
  dir_ = pattern;
  outPath_ = dir_ + "/stdout";
  errPath_ = dir_ + "/stderr";
  std::vector<std::string> argv_strings = {SFSIM_EXE};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  // These pointers lead into argv_strings, which must stay unchanged until posix_spawn has
  // returned.
  std::vector<char*> argv;
  for (std::string& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, SFSIM_EXE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + std::string(SFSIM_EXE));
  pid_ = pid;
}

SfsimProcess::~SfsimProcess() {
  if (!done_) {
    // Killed and reaped before the directory goes, so that sfsim no longer writes there and no
    // zombie stays behind.
    kill(pid_, SIGKILL);
    Wait();
  }
  // With an error code remove_all reports a failure without throwing a filesystem error out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

bool SfsimProcess::WaitUntilCatching(int signal) {
  // Signal n is bit n - 1 of the hexadecimal masks in /proc: SIGTERM, 15, gives 0x4000.
  const unsigned long long bit = 1ULL << (signal - 1);
  for (int tries = 0; tries < 6000; ++tries) {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & bit)) {
        return true;
      }
      // An ended child stays a zombie, state Z, until Wait reaps it, so its status can still be
      // read here.
      if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return false;
    }
    usleep(10000);
  }
  return false;
}

bool SfsimProcess::WaitForError(const std::string& text) {
  for (int tries = 0; tries < 6000; ++tries) {
    if (ReadAll(errPath_).find(text) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

void SfsimProcess::Send(int signal) {
  kill(pid_, signal);
  const unsigned long long bit = 1ULL << (signal - 1);
  for (int tries = 0; tries < 6000; ++tries) {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    bool pending = false;
    while (std::getline(status, line)) {
      // A signal sent to the process as a whole shows in ShdPnd, one sent to a single thread in
      // SigPnd.
      if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
          (std::stoull(line.substr(7), nullptr, 16) & bit)) {
        pending = true;
      }
    }
    if (!pending) return;
    usleep(1000);
  }
}

SfsimResult SfsimProcess::Wait() {
  int status = 0;
  // Tries again when a signal to the test itself interrupts the wait. The child is reaped here, so
  // Wait is called once for a process.
  while (waitpid(pid_, &status, 0) < 0) {
  }
  done_ = true;
  SfsimResult result;
  // An exit with 130 gives exitCode 130 and signal 0; a death by SIGKILL gives -1 and 9.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.out = ReadAll(outPath_);
  result.err = ReadAll(errPath_);
  return result;
}

SfsimResult RunSfsim(const std::vector<std::string>& args) {
  // The temporary lives until the result, with both texts in it, has been made; only then are its
  // files deleted.
  return SfsimProcess(args).Wait();
}

std::string ModelPath(const std::string& name) {
  return std::string(SFSIM_MODELS_DIR) + "/" + name;
}

std::string ExamplePath(const std::string& name) {
  return std::string(SFSIM_EXAMPLES_DIR) + "/" + name;
}

std::string TestPluginDir() {
  return SFSIM_TEST_PLUGIN_DIR;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sfsim-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary dir");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order; sorted, the names can be compared with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace sfsim::testing
