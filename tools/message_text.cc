/*
 * Copies text byte by byte, writing control bytes as \x and two hex digits, so byte 27 becomes
 * \x1b.
 */
#include "tools/message_text.h"

namespace sfsim::cli {

std::string PrintableMessage(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // A signed char would make UTF-8 bytes negative, and they would be escaped below.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace sfsim::cli
