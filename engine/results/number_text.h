// Numbers as text for the text writers: the shortest form that reads back as the same
// value (std::to_chars); NaN and the infinities as "NaN", "Inf" and "-Inf", which
// MATLAB, GNU Octave, Python and spreadsheet programs all read.
#pragma once

#include <charconv>
#include <cmath>
#include <ostream>
#include <string_view>

namespace sfsim::results {

class NumberText {
 public:
  template <typename Real>
  explicit NumberText(Real x) {
    if (std::isnan(x)) {
      text_ = "NaN";
    } else if (std::isinf(x)) {
      text_ = x > 0 ? "Inf" : "-Inf";
    } else if (x == 0 && std::signbit(x)) {
      text_ = "-0.0";  // JSON readers take "-0" for the integer 0
    } else {
      const auto end = std::to_chars(buf_, buf_ + sizeof buf_, x).ptr;
      text_ = std::string_view(buf_, static_cast<std::size_t>(end - buf_));
    }
  }
  NumberText(const NumberText&) = delete;
  NumberText& operator=(const NumberText&) = delete;

  std::string_view view() const { return text_; }

 private:
  char buf_[32];
  std::string_view text_;
};

inline std::ostream& operator<<(std::ostream& out, const NumberText& n) {
  return out << n.view();
}

}  // namespace sfsim::results
