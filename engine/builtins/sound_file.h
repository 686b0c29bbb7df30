// libsndfile handles for FromAudio and ToAudio: opened files that close themselves.
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

namespace sfsim::builtins::detail {

struct CloseSound {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using SoundFile = std::unique_ptr<SNDFILE, CloseSound>;

}  // namespace sfsim::builtins::detail
