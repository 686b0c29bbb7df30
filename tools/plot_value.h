// A workspace variable as a plain tree of doubles, whatever it was read from (a MAT-file
// through matio, or the arrays a run left in the workspace), so that plots and responses
// are drawn from one form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct mxArray_tag;

namespace sfsim::plot {

struct Value {
  enum class Kind { kNumeric, kChar, kStruct, kCell, kOther };
  Kind kind = Kind::kOther;
  std::size_t rows = 0;
  std::size_t cols = 0;
  bool complex = false;
  std::vector<double> re;  // numeric and logical elements as doubles, column-major
  std::vector<double> im;  // imaginary parts, only when complex
  std::vector<std::string> fields;
  // struct: element i's field f at i * fields.size() + f; cell: the elements.
  std::vector<Value> elements;

  std::size_t numel() const { return rows * cols; }
  bool isNumeric() const { return kind == Kind::kNumeric; }
  // Field `name` of struct element i; null when there is no such field or element.
  const Value* field(std::string_view name, std::size_t i = 0) const;
};

struct NamedValue {
  std::string name;
  Value value;
};

// Every variable of a MAT-file, in file order. Throws std::runtime_error naming the file
// when it cannot be opened or a variable not be read.
std::vector<NamedValue> ReadMatVariables(const std::string& path);

namespace detail {
// Appends n elements of type T at `data` to `out` as doubles.
template <typename T>
void AppendAll(const void* data, std::size_t n, std::vector<double>& out) {
  const T* p = static_cast<const T*>(data);
  out.insert(out.end(), p, p + n);
}
}  // namespace detail

// An array of the running workspace, read through the public mx* functions.
Value FromMxArray(const mxArray_tag* array);

}  // namespace sfsim::plot
