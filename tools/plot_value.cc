/*
 * Reads a MAT-file through matio into Value trees that own copies of everything they need.
 * ReadMatVariables has the file checked first, then takes one variable at a time and lets
 * FromMatvar copy it recursively, with AppendNumbers converting stored numbers to doubles. Sizes
 * and pointers from matio are tested before data is read through them. A mismatch throws Damaged,
 * which ReadMatVariables reports as an unreadable file, while an element type without a conversion
 * gets its own message.
 */
#include "tools/plot_value.h"

#include <matio.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "engine/matfile/mat_check.h"

namespace sfsim::plot {
namespace {

// What matio handed back does not hold together: the file is damaged.
struct Damaged : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::size_t Product(std::size_t a, std::size_t b) {
  std::size_t out;
  if (__builtin_mul_overflow(a, b, &out)) throw Damaged("an array size overflows");
  return out;
}

// matio hands numbers over in the type they were stored in, which may be narrower than
// their class (MATLAB stores small integers in doubles that way).
void AppendNumbers(const void* data, matio_types type, std::size_t n, std::vector<double>& out) {
  using Append = void (*)(const void*, std::size_t, std::vector<double>&);
  Append append = nullptr;
  // Chosen by storage type, not by class: T must match the width of the bytes at `data`, or
  // AppendAll would step through them wrongly.
  switch (type) {
    case MAT_T_DOUBLE:
      append = detail::AppendAll<double>;
      break;
    case MAT_T_SINGLE:
      append = detail::AppendAll<float>;
      break;
    case MAT_T_INT8:
      append = detail::AppendAll<std::int8_t>;
      break;
    case MAT_T_UINT8:
      append = detail::AppendAll<std::uint8_t>;
      break;
    case MAT_T_INT16:
      append = detail::AppendAll<std::int16_t>;
      break;
    case MAT_T_UINT16:
      append = detail::AppendAll<std::uint16_t>;
      break;
    case MAT_T_INT32:
      append = detail::AppendAll<std::int32_t>;
      break;
    case MAT_T_UINT32:
      append = detail::AppendAll<std::uint32_t>;
      break;
    case MAT_T_INT64:
      append = detail::AppendAll<std::int64_t>;
      break;
    case MAT_T_UINT64:
      append = detail::AppendAll<std::uint64_t>;
      break;
    default:
      throw std::runtime_error("unsupported element type");
  }
  append(data, n, out);
}

Value FromMatvar(matvar_t* v, int depth) {
  Value out;
  if (v == nullptr) return out;  // kOther: nothing to draw
  // Bounds the recursion, so that a deeply nested file cannot exhaust the stack. A variable itself
  // is at depth 0.
  if (depth > matfile::kMaxMatNesting) throw Damaged("cells or structs nested too deeply");
  if (v->rank < 2 || v->dims == nullptr)
    throw Damaged("an array of rank " + std::to_string(v->rank));
  std::size_t n = 1;
  // Multiplying every dimension with an overflow check also guarantees that rows * cols in numel()
  // cannot wrap for the two-dimensional arrays kept below.
  for (int k = 0; k < v->rank; ++k) n = Product(n, v->dims[k]);
  // Arrays of more than two dimensions stay kOther with no size, and so are not drawn.
  if (v->rank != 2) return out;
  out.rows = v->dims[0];
  out.cols = v->dims[1];
  switch (v->class_type) {
    case MAT_C_STRUCT: {
      out.kind = Value::Kind::kStruct;
      const unsigned nf = Mat_VarGetNumberOfFields(v);
      // A struct without fields keeps its size but has no elements; field() finds no name in it
      // and so never indexes them.
      if (nf == 0) return out;
      char* const* names = Mat_VarGetStructFieldnames(v);
      if (names == nullptr) throw Damaged("a struct without field names");
      const std::size_t count = Product(n, nf);
      // Dividing nbytes instead of multiplying count keeps the comparison itself from overflowing.
      if (count > 0 && (v->data == nullptr || v->nbytes / sizeof(matvar_t*) < count))
        throw Damaged("a struct without its fields");
      for (unsigned f = 0; f < nf; ++f) {
        if (names[f] == nullptr) throw Damaged("a struct field without a name");
        out.fields.emplace_back(names[f]);
      }
      auto* const* fields = static_cast<matvar_t* const*>(v->data);
      // matio stores all fields of one struct element together, which is the order Value::elements
      // needs, so the pointers are followed in sequence. With 2 fields, field 1 of element 3 is at
      // 3 * 2 + 1 = 7.
      for (std::size_t k = 0; k < count; ++k)
        out.elements.push_back(FromMatvar(fields[k], depth + 1));
      return out;
    }
    case MAT_C_CELL: {
      out.kind = Value::Kind::kCell;
      if (n > 0 && (v->data == nullptr || v->nbytes / sizeof(matvar_t*) < n))
        throw Damaged("a cell without its elements");
      auto* const* cells = static_cast<matvar_t* const*>(v->data);
      for (std::size_t i = 0; i < n; ++i) out.elements.push_back(FromMatvar(cells[i], depth + 1));
      return out;
    }
    case MAT_C_CHAR:
      out.kind = Value::Kind::kChar;
      return out;
    case MAT_C_DOUBLE:
    case MAT_C_SINGLE:
    case MAT_C_INT8:
    case MAT_C_UINT8:
    case MAT_C_INT16:
    case MAT_C_UINT16:
    case MAT_C_INT32:
    case MAT_C_UINT32:
    case MAT_C_INT64:
    case MAT_C_UINT64:
      break;
    // Other classes, such as sparse matrices and function handles, keep their size but stay
    // kOther.
    default:
      return out;
  }
  out.kind = Value::Kind::kNumeric;
  out.complex = v->isComplex != 0;
  // An empty array may come without a data pointer, so it returns before the check for one.
  if (n == 0) return out;
  // The size of the stored type, not of the class: 1000 doubles stored as int8 need 1000 bytes
  // here, not 8000. An unknown type has size 0, which is tested before the division.
  const std::size_t size = Mat_SizeOf(v->data_type);
  if (v->data == nullptr || size == 0 || v->nbytes / size < n)
    throw Damaged("an array without its data");
  if (out.complex) {
    const auto* split = static_cast<const mat_complex_split_t*>(v->data);
    if (split->Re == nullptr || split->Im == nullptr)
      throw Damaged("a complex array without its parts");
    AppendNumbers(split->Re, v->data_type, n, out.re);
    AppendNumbers(split->Im, v->data_type, n, out.im);
  } else {
    AppendNumbers(v->data, v->data_type, n, out.re);
  }
  return out;
}

struct MatCloser {
  void operator()(mat_t* m) const { Mat_Close(m); }
};
struct MatVarFreer {
  void operator()(matvar_t* v) const { Mat_VarFree(v); }
};

}  // namespace

// The pointer refers into `elements` and is valid only while this Value is neither changed nor
// destroyed.
const Value* Value::field(std::string_view name, std::size_t i) const {
  if (kind != Kind::kStruct || i >= numel()) return nullptr;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (fields[f] == name) return &elements[i * fields.size() + f];
  }
  return nullptr;
}

std::vector<NamedValue> ReadMatVariables(const std::string& path) {
  const std::string unreadable = path + ": not a readable MAT-file: ";
  const matfile::MatCheck check = matfile::CheckMatFile(path);
  if (check.fault) throw std::runtime_error(unreadable + *check.fault);
  std::unique_ptr<mat_t, MatCloser> mat(Mat_Open(path.c_str(), MAT_ACC_RDONLY));
  if (!mat) throw std::runtime_error(unreadable + "matio cannot open it");
  std::vector<NamedValue> out;
  while (true) {
    // matio returns null at the end of the file and also when it fails to read a variable, so the
    // loop alone cannot tell the two apart; the count below does for files that are not HDF5.
    std::unique_ptr<matvar_t, MatVarFreer> v(Mat_VarReadNext(mat.get()));
    if (!v) break;
    const std::string name = v->name ? v->name : "";
    try {
      out.push_back({name, FromMatvar(v.get(), 0)});
    } catch (const Damaged& e) {
      // Damaged derives from std::runtime_error, so its handler has to come first or the general
      // one would catch it.
      throw std::runtime_error(unreadable + "variable '" + name + "': " + e.what());
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(path + ": variable '" + name + "': " + e.what());
    }
  }
  if (!check.layout.hdf5 && out.size() != check.layout.variables) {
    throw std::runtime_error(unreadable + "matio read " + std::to_string(out.size()) + " of its " +
                             std::to_string(check.layout.variables) + " variables");
  }
  return out;
}

}  // namespace sfsim::plot
