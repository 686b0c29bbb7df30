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
#include <fstream>
#include <vector>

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

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw WriteError("cannot write '" + path + "': " + why);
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

// A name made by mkstemp from `pattern` (which ends in XXXXXX), with the permissions of
// an ordinary new file (mkstemp makes it private) or of the file it will replace.
std::string MakeTemporary(const std::string& pattern, const std::string& path,
                          const struct stat* replaced) {
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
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
  close(fd);
  return name.data();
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

void CallWriter(const std::string& path, const std::string& file,
                const std::function<void(const std::string&)>& write) {
  try {
    write(file);
  } catch (const WriteError&) {
    throw;
  } catch (const std::exception& e) {
    Fail(path, e.what());
  }
}

// A writer that needs a regular file, onto a target that is not one: through a
// temporary file that is then copied.
void WriteThroughCopy(const OutputTarget& out,
                      const std::function<void(const std::string&)>& write) {
  const std::string temp =
      MakeTemporary((fs::temp_directory_path() / "sfsim-XXXXXX").string(), out.path, nullptr);
  PendingTemporary pending(temp);
  try {
    CallWriter(out.path, temp, write);
    std::ifstream in(temp, std::ios::binary);
    std::ofstream copy(out.target, std::ios::binary);
    copy << in.rdbuf();
    copy.close();
    if (!in || !copy) Fail(out.path, "the copy failed");
  } catch (...) {
    std::remove(temp.c_str());
    throw;
  }
  std::remove(temp.c_str());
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
  return out;
}

void WriteOutput(const OutputTarget& out, bool seekable,
                 const std::function<void(const std::string& file)>& write) {
  if (out.direct) {
    if (seekable) return WriteThroughCopy(out, write);
    return CallWriter(out.path, out.target, write);
  }
  RemoveStaleTemporaries(out.target);
  struct stat st {};
  const bool replaces = stat(out.target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const std::string temp =
      MakeTemporary(out.target + ".tmp-" + std::to_string(getpid()) + "-XXXXXX", out.path,
                    replaces ? &st : nullptr);
  PendingTemporary pending(temp);
  try {
    CallWriter(out.path, temp, write);
    if (std::rename(temp.c_str(), out.target.c_str()) != 0) Fail(out.path, std::strerror(errno));
  } catch (...) {
    std::remove(temp.c_str());
    throw;
  }
}

void RemoveTemporaryNow() noexcept {
  if (gHaveTemporary) unlink(gTemporary);
}

}  // namespace sfsim::results
