// Reads a whole sound file back with libsndfile, for the tests of the audio built-ins.
// Link PkgConfig::SNDFILE.
#pragma once

#include <sndfile.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace sfsim::testing {

struct SoundRead {
  SF_INFO info{};
  std::vector<double> frames;  // interleaved
};

// Throws (which fails the test) when the file cannot be opened or reads back short.
inline SoundRead ReadSound(const std::string& path) {
  SoundRead r;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
  if (f == nullptr) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
  r.frames.resize(static_cast<std::size_t>(r.info.frames * r.info.channels));
  const sf_count_t read = sf_readf_double(f, r.frames.data(), r.info.frames);
  sf_close(f);
  if (read != r.info.frames) throw std::runtime_error(path + ": read back short");
  return r;
}

}  // namespace sfsim::testing
