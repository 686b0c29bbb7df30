// The workspace as JSON, streamed: each element goes to the stream as it is read, so a
// large log costs no document in memory. Strings are escaped by nlohmann-json.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "engine/mx/utf8.h"
#include "engine/results/number_text.h"
#include "engine/results/results.h"

namespace sfsim::results {
namespace {

// Walks an array recursively: value picks the JSON form by class, and shaped and record call back
// into value for nested cells and fields. Nothing is held back, so when value throws on a class it
// cannot write, the text before it is already in the stream.
class JsonStream {
 public:
  explicit JsonStream(std::ostream& out) : out_(out) {}

  void value(const mxArray* a) {
    // A null pointer, as from a cell or field that was never set, reads like an empty array.
    if (a == nullptr) {
      out_ << "[]";
      return;
    }
    switch (mxGetClassID(a)) {
      case mxCHAR_CLASS:
        return chars(a);
      case mxCELL_CLASS:
        return shaped(a, [this, a](std::size_t k) { value(mxGetCell(a, k)); });
      case mxSTRUCT_CLASS:
        // A single struct becomes a bare object, while a struct array of any other size, even an
        // empty one, becomes a list.
        if (mxGetNumberOfElements(a) == 1) return record(a, 0);
        return shaped(a, [this, a](std::size_t k) { record(a, k); });
      default:
        if (!mxIsNumeric(a) && !mxIsLogical(a)) {
          throw std::runtime_error(std::string("variable of class '") + mxGetClassName(a) +
                                   "' cannot be written as JSON");
        }
        return shaped(a, [this, a](std::size_t k) { element(a, k); });
    }
  }

  void string(const std::string& text) {
    // With the replace handler, invalid UTF-8 in the text becomes U+FFFD where dump would
    // otherwise throw; other non-ASCII characters are written as they are.
    out_ << nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

 private:
  // One shape whatever the number of rows, so a log of one record reads like a longer
  // one: a column (n == 1) is a list of its elements, anything else a list of rows.
  template <typename ElementFn>
  void shaped(const mxArray* a, ElementFn element) {
    const std::size_t m = mxGetM(a);
    const std::size_t n = mxGetN(a);
    out_ << '[';
    // A scalar is a column of one and gives [x], a 1 x 3 row gives [[a, b, c]], and an array
    // without rows or columns gives [].
    if (m > 0 && n == 1) {
      for (std::size_t i = 0; i < m; ++i) {
        if (i > 0) out_ << ", ";
        element(i);
      }
    } else if (m > 0 && n > 0) {
      for (std::size_t i = 0; i < m; ++i) {
        out_ << (i > 0 ? ", [" : "[");
        for (std::size_t j = 0; j < n; ++j) {
          if (j > 0) out_ << ", ";
          // Storage is column-major but the output goes row by row: in a 2 x 3 array, row 1,
          // column 2 is element 2 * 2 + 1 = 5.
          element(j * m + i);
        }
        out_ << ']';
      }
    }
    out_ << ']';
  }

  void record(const mxArray* a, std::size_t k) {
    out_ << '{';
    for (int f = 0; f < mxGetNumberOfFields(a); ++f) {
      if (f > 0) out_ << ", ";
      string(mxGetFieldNameByNumber(a, f));
      out_ << ": ";
      value(mxGetFieldByNumber(a, k, f));
    }
    out_ << '}';
  }

  // One row gives a plain string, and so does an empty array without rows; several rows give a
  // list of strings, one per row.
  void chars(const mxArray* a) {
    const std::size_t m = mxGetM(a);
    const std::size_t n = mxGetN(a);
    const mxChar* c = mxGetChars(a);
    if (m <= 1) return string(m == 0 || n == 0 ? std::string() : mx::Utf16ToUtf8(c, n));
    out_ << '[';
    for (std::size_t i = 0; i < m; ++i) {
      if (i > 0) out_ << ", ";
      // The characters of a row lie m units apart. For the rows "abc" and "def", stored as a d b e
      // c f, row 1 starts at unit 1 and takes units 1, 3 and 5.
      string(mx::Utf16ToUtf8(c + i, n, m));
    }
    out_ << ']';
  }

  // Element k of a numeric or logical array (integers stay exact).
  void element(const mxArray* a, std::size_t k) {
    // Only complex arrays have imaginary data; their elements become objects with both parts, read
    // by the same index and class.
    const void* im = mxGetImagData(a);
    if (im == nullptr) return part(a, mxGetData(a), k);
    out_ << "{\"re\": ";
    part(a, mxGetData(a), k);
    out_ << ", \"im\": ";
    part(a, im, k);
    out_ << '}';
  }

  // The class of the array decides how the untyped pointer is read, so p must be the real or
  // imaginary data of a itself.
  void part(const mxArray* a, const void* p, std::size_t k) {
    switch (mxGetClassID(a)) {
      case mxDOUBLE_CLASS:
        return real(static_cast<const double*>(p)[k]);
      case mxSINGLE_CLASS:
        return real(static_cast<const float*>(p)[k]);
      case mxINT8_CLASS:
        return integer(static_cast<const std::int8_t*>(p)[k]);
      case mxUINT8_CLASS:
        return integer(static_cast<const std::uint8_t*>(p)[k]);
      case mxINT16_CLASS:
        return integer(static_cast<const std::int16_t*>(p)[k]);
      case mxUINT16_CLASS:
        return integer(static_cast<const std::uint16_t*>(p)[k]);
      case mxINT32_CLASS:
        return integer(static_cast<const std::int32_t*>(p)[k]);
      case mxUINT32_CLASS:
        return integer(static_cast<const std::uint32_t*>(p)[k]);
      case mxINT64_CLASS:
        return integer(static_cast<const std::int64_t*>(p)[k]);
      case mxUINT64_CLASS:
        return integer(static_cast<const std::uint64_t*>(p)[k]);
      case mxLOGICAL_CLASS:
        out_ << (static_cast<const mxLogical*>(p)[k] != 0 ? "true" : "false");
        return;
      default:
        out_ << "null";
    }
  }

  // NaN and the infinities have no JSON number: they are the strings "NaN", "Inf", "-Inf".
  template <typename Real>
  void real(Real x) {
    if (!std::isfinite(x)) {
      out_ << '"' << NumberText(x) << '"';
    } else {
      out_ << NumberText(x);
    }
  }

  template <typename Int>
  void integer(Int x) {
    // The longest 64-bit values take 20 characters, so 24 suffice. std::to_chars writes 8-bit
    // types as digits, where a stream would print them as characters, and adds no terminator,
    // hence the explicit length.
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, x).ptr;
    out_.write(buf, end - buf);
  }

  std::ostream& out_;
};

}  // namespace

// Writes one object with the variables as keys in the order given, each on a line of its own;
// without variables the result is {} and a line break.
void WriteJson(std::ostream& out, std::span<const Variable> variables) {
  JsonStream json(out);
  out << '{';
  bool first = true;
  for (const Variable& v : variables) {
    out << (first ? "" : ",\n ");
    first = false;
    json.string(v.name);
    out << ": ";
    json.value(v.value);
  }
  out << "}\n";
}

std::string JsonText(std::span<const Variable> variables) {
  std::ostringstream out;
  WriteJson(out, variables);
  return out.str();
}

}  // namespace sfsim::results
