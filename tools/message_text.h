// Messages as they reach a terminal or Octave's console. A message quotes names and
// values from a model file, and a terminal acts on control characters (escape sequences
// set colours, titles, and worse): those other than line breaks and tabs are written as
// \xNN, so text from a model never drives the terminal.
#pragma once

#include <string>
#include <string_view>

namespace sfsim::cli {

std::string PrintableMessage(std::string_view text);

}  // namespace sfsim::cli
