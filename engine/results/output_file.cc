#include "engine/results/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/results/fd_output.h"
#include "engine/results/results.h"

namespace sfsim::results {
namespace {

namespace fs = std::filesystem;

// The temporary file being written, for RemoveTemporaryNow. The path is complete before
// the flag is raised, and the flag is lowered only once the file is renamed or removed.
char gTemporary[4096];
volatile std::sig_atomic_t gHaveTemporary = 0;

class PendingTemporary {
 public:
  explicit PendingTemporary(const std::string& path) {
    if (path.size() >= sizeof gTemporary) return;
    std::memcpy(gTemporary, path.c_str(), path.size() + 1);
    gHaveTemporary = 1;
  }
  ~PendingTemporary() { gHaveTemporary = 0; }
  PendingTemporary(const PendingTemporary&) = delete;
  PendingTemporary& operator=(const PendingTemporary&) = delete;
};

// `path` "-" is standard output.
[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw WriteError((path == "-" ? std::string("cannot write to standard output")
                                : "cannot write '" + path + "'") +
                   ": " + why);
}

// /proc/self/fd/N and its kind name an open file rather than a place in a directory.
bool OpenFileLink(const fs::path& p) {
  return p.string().rfind("/proc/", 0) == 0;
}

// The final target of a chain of links (the path itself when it is no link), or empty
// when the chain passes through /proc.
fs::path FollowLinks(const std::string& path) {
  fs::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (OpenFileLink(p)) return {};
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) Fail(path, ec.message());
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  Fail(path, "too many levels of symbolic links");
}

// A file made by mkstemp from `pattern` (which ends in XXXXXX), with the permissions of
// an ordinary new file (mkstemp makes it private) or of the file it will replace. Its
// name goes to `name`; the open descriptor is returned.
int MakeTemporary(const std::string& pattern, const std::string& path, const struct stat* replaced,
                  std::string& name) {
  std::vector<char> chars(pattern.begin(), pattern.end());
  chars.push_back('\0');
  const int fd = mkostemp(chars.data(), O_CLOEXEC);
  if (fd < 0) Fail(path, std::strerror(errno));
  mode_t mode = 0;
  if (replaced != nullptr) {
    mode = replaced->st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  name = chars.data();
  return fd;
}

// Makes what was written to `fd` durable, where the file can be synced at all (a pipe, a
// terminal or a read-only file system cannot); throws naming `path` when that fails.
void SyncData(int fd, const std::string& path) {
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
    Fail(path, WriteFailed(errno));
  }
}

// An open descriptor, closed once whatever happens.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }
  // Makes the data durable (where the file can be synced at all) and closes the file;
  // throws naming `path` when either fails.
  void syncAndClose(const std::string& path) {
    SyncData(fd_, path);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) Fail(path, WriteFailed(errno));
  }

 private:
  int fd_;
};

// The directory entry of a renamed file made durable too; only advice where refused.
void SyncDirectoryOf(const std::string& file) {
  const std::string dir = fs::path(file).parent_path().string();
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Temporaries of `target` whose writer is gone (killed before it could clean up).
void RemoveStaleTemporaries(const fs::path& target) {
  const std::string prefix = target.filename().string() + ".tmp-";
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const char* rest = name.c_str() + prefix.size();
    char* end = nullptr;
    const long pid = std::strtol(rest, &end, 10);
    if (end == rest || *end != '-' || std::strlen(end + 1) != 6 || pid <= 0) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      fs::remove(entry.path(), ec);
    }
  }
}

template <typename Write, typename... Args>
void CallWriter(const std::string& path, const Write& write, Args&&... args) {
  try {
    write(std::forward<Args>(args)...);
  } catch (const WriteError&) {
    throw;
  } catch (const std::exception& e) {
    Fail(path, e.what());
  }
}

// Copies a finished file to `to`, every read and write checked.
void CopyFile(const std::string& from, int to, const std::string& path) {
  OpenFile in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd() < 0) Fail(path, std::strerror(errno));
  FdBuffer out(to);
  std::vector<char> chunk(std::size_t{1} << 16);
  for (;;) {
    const ssize_t n = read(in.fd(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      Fail(path, std::string("cannot read back the temporary file: ") + std::strerror(errno));
    if (n == 0) break;
    out.put(chunk.data(), static_cast<std::size_t>(n));
    if (out.error() != 0) break;
  }
  if (out.flush() != 0) Fail(path, WriteFailed(out.error()));
}

// Opens a target that is not a regular file for writing in place.
int OpenDirect(const OutputTarget& out) {
  const int fd = open(out.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail(out.path, std::strerror(errno));
  return fd;
}

// The name of a temporary file beside `target`, for mkostemp.
std::string TemporaryPattern(const std::string& target) {
  return target + ".tmp-" + std::to_string(getpid()) + "-XXXXXX";
}

// A temporary file beside a regular target (replacing it keeps its permissions).
int TemporaryBeside(const OutputTarget& out, std::string& temp) {
  RemoveStaleTemporaries(out.target);
  struct stat st {};
  const bool replaces = stat(out.target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return MakeTemporary(TemporaryPattern(out.target), out.path, replaces ? &st : nullptr, temp);
}

// The complete temporary file takes the target's place.
void Replace(const OutputTarget& out, const std::string& temp) {
  if (std::rename(temp.c_str(), out.target.c_str()) != 0) Fail(out.path, std::strerror(errno));
  SyncDirectoryOf(out.target);
}

}  // namespace

OutputTarget ResolveOutput(const std::string& path) {
  OutputTarget out{path, path, false};
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) Fail(path, "it is a directory");
    if (!S_ISREG(st.st_mode)) {
      out.direct = true;
      return out;
    }
  } else if (errno != ENOENT) {
    Fail(path, std::strerror(errno));
  }
  const fs::path target = FollowLinks(path);
  if (target.empty()) {  // an open file's link: written in place
    out.direct = true;
    return out;
  }
  const fs::path dir = target.parent_path();
  std::error_code ec;
  if (!dir.empty() && !fs::is_directory(dir, ec)) Fail(path, "no directory '" + dir.string() + "'");
  out.target = target.string();
  // The temporary file must be possible there: found now rather than after a long run.
  std::string probe = TemporaryPattern(out.target);
  const int fd = mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) {
    Fail(path, "the folder '" + (dir.empty() ? std::string(".") : dir.string()) +
                   "' cannot be written: " + std::strerror(errno));
  }
  close(fd);
  unlink(probe.c_str());
  return out;
}

void WriteStream(const OutputTarget& out, const std::function<void(int fd)>& write) {
  ReportFileSizeLimitAsError();
  if (out.direct) {
    OpenFile file(OpenDirect(out));
    CallWriter(out.path, write, file.fd());
    file.syncAndClose(out.path);
    return;
  }
  std::string temp;
  OpenFile file(TemporaryBeside(out, temp));
  PendingTemporary pending(temp);
  try {
    CallWriter(out.path, write, file.fd());
    file.syncAndClose(out.path);
    Replace(out, temp);
  } catch (...) {
    std::remove(temp.c_str());
    throw;
  }
}

void WriteByName(const OutputTarget& out,
                 const std::function<void(const std::string& file)>& write) {
  ReportFileSizeLimitAsError();
  std::string temp;
  // A target that is not a regular file gets the data through a temporary file in the
  // temporary directory, then copied.
  OpenFile file(out.direct ? MakeTemporary((fs::temp_directory_path() / "sfsim-XXXXXX").string(),
                                           out.path, nullptr, temp)
                           : TemporaryBeside(out, temp));
  PendingTemporary pending(temp);
  try {
    CallWriter(out.path, write, temp);
    // The writer had the file by name: its data is made durable through our own descriptor.
    SyncData(file.fd(), out.path);
    if (out.direct) {
      OpenFile target(OpenDirect(out));
      CopyFile(temp, target.fd(), out.path);
      target.syncAndClose(out.path);
      std::remove(temp.c_str());
    } else {
      Replace(out, temp);
    }
  } catch (...) {
    std::remove(temp.c_str());
    throw;
  }
}

void WriteStandardOutput(const std::function<void(int fd)>& write) {
  // A reader that has gone (EPIPE) is a failed write like any other, not the end of sfsim.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  ReportFileSizeLimitAsError();
  try {
    CallWriter("-", write, STDOUT_FILENO);
  } catch (...) {
    sigaction(SIGPIPE, &previous, nullptr);
    throw;
  }
  sigaction(SIGPIPE, &previous, nullptr);
  struct stat st {};
  if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) SyncData(STDOUT_FILENO, "-");
}

void RemoveTemporaryNow() noexcept {
  if (gHaveTemporary) unlink(gTemporary);
}

}  // namespace sfsim::results
