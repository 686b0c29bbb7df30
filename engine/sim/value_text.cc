#include "engine/sim/value_text.h"

#include <charconv>

namespace sfsim {
namespace {

// Arrays with more elements are named by class and size: a message is one line.
constexpr std::size_t kMaxElements = 8;

// The shortest text that reads back as v; NaN and Inf as the model file writes them.
std::string number(double v) {
  if (v != v) return "\"NaN\"";
  if (v > 1.7976931348623157e308) return "\"Inf\"";
  if (v < -1.7976931348623157e308) return "\"-Inf\"";
  return numberText(v);
}

// A real double array as a number, a row or a list of rows.
std::string numbers(const double* x, std::size_t rows, std::size_t cols) {
  if (rows * cols == 1) return number(x[0]);
  auto row = [&](std::size_t r) {
    std::string text = "[";
    for (std::size_t c = 0; c < cols; ++c) text += (c ? ", " : "") + number(x[c * rows + r]);
    return text + "]";
  };
  if (rows == 1) return row(0);
  std::string text = "[";
  for (std::size_t r = 0; r < rows; ++r) text += (r ? ", " : "") + row(r);
  return text + "]";
}

}  // namespace

std::string numberText(double v) {
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, result.ptr);
}

std::string dialogValueText(const mxArray* value) {
  if (value == nullptr) return "(none)";
  const std::size_t rows = mxGetM(value), cols = mxGetN(value);
  if (mxIsChar(value) && rows <= 1) {
    char* s = mxArrayToString(value);
    std::string text = std::string("\"") + (s ? s : "") + "\"";
    mxFree(s);
    return text;
  }
  const std::size_t n = mxGetNumberOfElements(value);
  if (mxIsDouble(value) && mxGetNumberOfDimensions(value) == 2 && n <= kMaxElements) {
    if (n == 0) return "[]";
    const std::string re = numbers(mxGetPr(value), rows, cols);
    if (!mxIsComplex(value)) return re;
    return "{\"re\": " + re + ", \"im\": " + numbers(mxGetPi(value), rows, cols) + "}";
  }
  std::string size;
  const mwSize* dims = mxGetDimensions(value);
  for (mwSize d = 0; d < mxGetNumberOfDimensions(value); ++d) {
    if (d) size += 'x';
    size += std::to_string(dims[d]);
  }
  return "a " + size + (mxIsComplex(value) ? " complex " : " ") + mxGetClassName(value);
}

}  // namespace sfsim
