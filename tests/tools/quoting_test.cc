// Names from model and data files quoted for gnuplot and Graphviz: each language's
// special characters come out as data, never as the end of the string or an escape.
#include "tools/quoting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One text and the exact output expected for each language. For gnuplot the text is cut at each
// single quote and the pieces joined with the dot operator, so a'b becomes 'a', "'" and 'b' in a
// row.
struct QuoteCase {
  const char* name;
  std::string text;
  std::string gnuplot;
  std::string dot;
  std::string html;
};

void PrintTo(const QuoteCase& c, std::ostream* out) {
  *out << c.name;
}

class Quoting : public ::testing::TestWithParam<QuoteCase> {};

// Compares the quoted strings themselves; neither gnuplot nor Graphviz is run.
TEST_P(Quoting, EachLanguageReadsTheTextBack) {
  const QuoteCase& c = GetParam();
  EXPECT_EQ(sfsim::quoting::Gnuplot(c.text), c.gnuplot);
  EXPECT_EQ(sfsim::quoting::Dot(c.text), c.dot);
  EXPECT_EQ(sfsim::quoting::Html(c.text), c.html);
}

// Line breaks differ by language: Dot writes one as \n, while gnuplot and Html turn it into a
// space, as all three do with a tab. Html also escapes the ampersand of an entity already in the
// text, so &amp; is shown literally.
INSTANTIATE_TEST_SUITE_P(
    Cases, Quoting,
    ::testing::Values(
        QuoteCase{"plain", "y_1", "'y_1'", "\"y_1\"", "y_1"},
        QuoteCase{"single_quote", "a'b", R"('a'."'".'b')", "\"a'b\"", "a&#39;b"},
        QuoteCase{"quotes_in_a_row", "''", R"(''."'".''."'".'')", "\"''\"", "&#39;&#39;"},
        QuoteCase{"double_quote", "a\"b", "'a\"b'", "\"a\\\"b\"", "a&quot;b"},
        QuoteCase{"backslashes", "a\\N\\", "'a\\N\\'", "\"a\\\\N\\\\\"", "a\\\\N\\\\"},
        QuoteCase{"line_break", "a\nb\tc", "'a b c'", "\"a\\nb c\"", "a b c"},
        QuoteCase{"markup", "<b>&amp;", "'<b>&amp;'", "\"<b>&amp;\"", "&lt;b&gt;&amp;amp;"},
        QuoteCase{"gnuplot_code", "x'); system('touch p'); ('",
                  R"('x'."'".'); system('."'".'touch p'."'".'); ('."'".'')",
                  "\"x'); system('touch p'); ('\"", "x&#39;); system(&#39;touch p&#39;); (&#39;"},
        QuoteCase{"shell_code", "`touch p` $(touch q);", "'`touch p` $(touch q);'",
                  "\"`touch p` $(touch q);\"", "`touch p` $(touch q);"},
        QuoteCase{"empty", "", "''", "\"\"", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
