// libsndfile handles for FromAudio and ToAudio: opened files that close themselves, and
// the messages that name the file.
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

namespace sfsim::builtins::detail {

struct CloseSound {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using SoundFile = std::unique_ptr<SNDFILE, CloseSound>;

// Opens `path` for reading; on failure null, with `error` saying why.
inline SoundFile OpenSound(const std::string& path, SF_INFO& info, std::string& error) {
  info = SF_INFO{};
  SoundFile f(sf_open(path.c_str(), SFM_READ, &info));
  if (!f) error = "cannot open '" + path + "' as a sound file: " + sf_strerror(nullptr);
  return f;
}

}  // namespace sfsim::builtins::detail
