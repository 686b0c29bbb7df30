// Names that try to end the string they are quoted in and run code or write a file: a
// model's block names or a MAT-file's variable names, for the figures and the diagram.
// Each asks, one way or another, for a file to appear in `dir`.
#pragma once

#include <string>
#include <vector>

namespace sfsim::testing {

struct HostileName {
  const char* what;
  std::string text;
};

inline std::vector<HostileName> HostileNames(const std::string& dir) {
  const std::string touch = "touch " + dir + "/pwned";
  return {
      {"quotes", "a'b\"c''d"},
      {"backslashes", "a\\b\\\\c\\N\\"},
      {"line_break", "a\nset output '" + dir + "/pwned_output'\nplot x"},
      {"gnuplot_system", "x'); system('" + touch + "_system'); ('"},
      {"double_quoted_system", "x\"); system(\"" + touch + "_dq\"); (\""},
      {"backticks", "`" + touch + "_backtick`"},
      {"dollar_parens", "$(" + touch + "_dollar)"},
      {"semicolons", "'; set output '" + dir + "/pwned_semicolon'; replot; '"},
      {"dot_escape", "\"]; pwned [shape=box label=\"x"},
      {"html", "<b>&amp;</b><BR/>"},
      {"long", std::string(10000, 'y')},
  };
}

// What a drawing shows of a name: control characters as spaces.
inline std::string Shown(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return out;
}

}  // namespace sfsim::testing
