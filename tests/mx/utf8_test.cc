// UTF-16 code units of char arrays to UTF-8, as the array runtime and the writers use it.
#include "engine/mx/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Utf16ToUtf8, EncodesEachLengthJoinsPairsAndReplacesLoneSurrogates) {
  struct Case {
    const char* name;
    std::vector<mxChar> units;
    std::size_t stride;
    std::string utf8;
  };
  const Case cases[] = {
      {"ascii", {0x41, 0x7F}, 1, "A\x7F"},
      {"two_bytes", {0xE9, 0x7FF}, 1, "\xC3\xA9\xDF\xBF"},
      {"three_bytes", {0x800, 0x20AC, 0xFFFF}, 1, "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
      {"pair", {0xD83D, 0xDE00}, 1, "\xF0\x9F\x98\x80"},
      {"highest_pair", {0xDBFF, 0xDFFF}, 1, "\xF4\x8F\xBF\xBF"},
      {"lone_high_at_end", {0x41, 0xD83D}, 1, "A\xEF\xBF\xBD"},
      {"high_before_other",
       {0xD83D, 0x41},
       1,
       "\xEF\xBF\xBD"
       "A"},
      {"lone_low", {0xDE00, 0xD83D, 0xDE00}, 1, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      // A row of a 2-row char matrix: every other unit, the pair joined across the stride.
      {"strided_row", {0x41, 0x78, 0xD83D, 0x78, 0xDE00, 0x78}, 2, "A\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t count = (c.units.size() + c.stride - 1) / c.stride;
    EXPECT_EQ(sfsim::mx::Utf16ToUtf8(c.units.data(), count, c.stride), c.utf8);
  }
}

}  // namespace
