// Reading a MAT-file back (with matio) into a plain tree, for tests that check what a
// run wrote.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sfsim::testing {

struct MatValue {
  enum class Kind { kNumeric, kLogical, kChar, kStruct, kCell };
  Kind kind = Kind::kNumeric;
  std::string className;  // "double", "single", "int8", ..., "logical", "char", "struct", "cell"
  std::size_t rows = 0;
  std::size_t cols = 0;
  bool complex = false;
  std::vector<double> re;           // numeric and logical elements, column-major, as doubles
  std::vector<double> im;           // imaginary parts when complex
  std::string text;                 // char: the characters in column-major order, UTF-8
  std::vector<std::string> fields;  // struct field names in order
  // struct: element i's field f at i * fields.size() + f; cell: the elements.
  std::vector<MatValue> elements;

  std::size_t numel() const { return rows * cols; }
  // Field `name` of struct element i; null when there is no such field or element.
  const MatValue* field(std::string_view name, std::size_t i = 0) const;
};

struct MatFile {
  std::vector<std::pair<std::string, MatValue>> variables;  // in file order
  const MatValue* find(std::string_view name) const;
};

// Throws std::runtime_error when the file cannot be opened or a variable not be read.
MatFile ReadMatFile(const std::string& path);

}  // namespace sfsim::testing
