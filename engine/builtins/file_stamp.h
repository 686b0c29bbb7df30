// What tells one state of a file from another without reading it: the file it is (device
// and inode), its size and its modification time. A file read or opened earlier is still
// good while its stamp is the same.
#pragma once

#include <sys/stat.h>

#include <string>

namespace sfsim::builtins::detail {

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  static FileStamp Of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  }
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

// The stamp of `file` as it is now; false when it cannot be looked at.
inline bool StampOf(const std::string& file, FileStamp& stamp) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  stamp = FileStamp::Of(st);
  return true;
}

}  // namespace sfsim::builtins::detail
