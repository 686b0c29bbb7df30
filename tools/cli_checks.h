// Checks of command-line values whose refusals say the value as it was typed ("--timeout:
// 0 is not a positive number"), not a range to 309 digits.
#pragma once

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <string>

namespace sfsim::cli {

inline CLI::Validator PositiveNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double x = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(x) || !(x > 0.0))
          return text + " is not a positive number";
        return {};
      },
      "POSITIVE", "positive number");
}

}  // namespace sfsim::cli
