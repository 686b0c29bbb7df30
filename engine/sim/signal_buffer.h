// Storage behind the signal buffers of ports: aligned for any element type, and
// zeroed byte for byte. (std::max_align_t itself will not do: its padding bytes are
// left undefined by the copies that fill a vector, and blocks read them as doubles.)
#pragma once

#include <cstddef>
#include <vector>

namespace sfsim {

struct alignas(std::max_align_t) SignalChunk {
  unsigned char bytes[sizeof(std::max_align_t)];
};

using SignalBuffer = std::vector<SignalChunk>;

// A zeroed buffer of at least `bytes` bytes (never empty, so data() is never null).
inline void ZeroSignalBuffer(SignalBuffer& buffer, std::size_t bytes) {
  buffer.assign(bytes / sizeof(SignalChunk) + 1, SignalChunk{});
}

}  // namespace sfsim
