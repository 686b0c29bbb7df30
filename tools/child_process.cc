/*
 * Starts a program with a pipe as its standard input, writes the whole input to it and then waits
 * for it to end. Each side closes the pipe end it does not use, because the end of input and an
 * early exit of the reader are both noticed only through closed ends.
 */
#include "tools/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace sfsim {

int RunWithInput(const std::vector<std::string>& args, const std::string& input) {
  int fds[2];
  if (pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // posix_spawnp takes pointers to mutable characters, so they point into this copy, which has to
  // stay unchanged until the call returns.
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (spawned != 0) {
    close(fds[1]);
    throw std::system_error(spawned, std::generic_category(), "cannot start " + args.front());
  }
  // A program that quits early must make the write fail, not end this process.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  std::size_t done = 0;
  // A pipe may take only part of the text at once, so `done` advances by what was written; an
  // interrupted write is retried.
  while (done < input.size()) {
    const ssize_t n = write(fds[1], input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Closed before waiting: a program that reads to the end of its input would otherwise never
  // finish, nor would waitpid.
  close(fds[1]);
  sigaction(SIGPIPE, &previous, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || done < input.size()) return -1;
  return WEXITSTATUS(status);
}

}  // namespace sfsim
