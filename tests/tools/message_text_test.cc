// Messages as they reach a terminal: control characters from a model's names are written
// as \xNN; line breaks, tabs and every other byte (UTF-8 included) stay as they are.
#include "tools/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace sfsim::cli {
namespace {

TEST(PrintableMessage, WritesControlCharactersAsHexAndKeepsTheRest) {
  const struct {
    std::string text;
    std::string printed;
  } cases[] = {
      {"block 'log': plain", "block 'log': plain"},
      {"two\nlines\tand a tab", "two\nlines\tand a tab"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
      {std::string("nul\0cr\r", 7), "nul\\x00cr\\x0d"},
      {"del\x7f", "del\\x7f"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
      {"'quotes' \"both\" \\ $(x) `y`", "'quotes' \"both\" \\ $(x) `y`"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableMessage(c.text), c.printed) << c.printed;
}

}  // namespace
}  // namespace sfsim::cli
