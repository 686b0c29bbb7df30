/*
 * Fills a uniquely named temporary beside the target through the caller's function and renames it
 * over the target, so readers see either the old file or the complete new one.
 */
#include "engine/results/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/results/results.h"

namespace sfsim::results::detail {

void WriteAtomically(const std::string& path,
                     const std::function<void(const std::string&)>& write) {
  std::string pattern = path + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) throw WriteError("cannot write '" + path + "': " + std::strerror(errno));
  // mkstemp makes the file private; give it the permissions of an ordinary new file.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so the old value goes straight back; with 022 the
  // file gets 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  const std::string temp(name.data());
  try {
    write(temp);
  } catch (const std::exception& e) {
    std::remove(temp.c_str());
    throw WriteError("cannot write '" + path + "': " + e.what());
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    // std::remove may overwrite errno, so the reason for the failed rename is kept first.
    const int err = errno;
    std::remove(temp.c_str());
    throw WriteError("cannot write '" + path + "': " + std::strerror(err));
  }
}

}  // namespace sfsim::results::detail
