// Char arrays hold UTF-16 code units (mxChar); text leaves the process as UTF-8. Header
// only, so the writers, which read arrays through the public mx* functions alone, share
// it without linking an array runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/mx.h"

namespace sfsim::mx {

inline void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point of unit k of `count` units `stride` apart: a surrogate pair joins with
// the next unit (k then moves onto it), a lone surrogate is U+FFFD.
inline std::uint32_t CodePointAt(const mxChar* c, std::size_t& k, std::size_t count,
                                 std::size_t stride) {
  std::uint32_t cp = c[k * stride];
  if (cp >= 0xD800 && cp < 0xDC00 && k + 1 < count) {
    const std::uint32_t low = c[(k + 1) * stride];
    if (low >= 0xDC00 && low < 0xE000) {
      ++k;
      return 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  return cp >= 0xD800 && cp < 0xE000 ? 0xFFFD : cp;
}

// `count` units `stride` apart (a row of a char matrix: stride = its row count) as UTF-8.
inline std::string Utf16ToUtf8(const mxChar* c, std::size_t count, std::size_t stride = 1) {
  std::string out;
  for (std::size_t k = 0; k < count; ++k) AppendUtf8(out, CodePointAt(c, k, count, stride));
  return out;
}

}  // namespace sfsim::mx
