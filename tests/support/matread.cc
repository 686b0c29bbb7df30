/*
 * Turns a MAT-file into a tree of plain values that no longer depends on matio. ReadMatFile takes
 * the variables one at a time and passes each to Convert, which calls itself for struct fields and
 * cell elements and copies the data out before the matio variable is freed. Errors are thrown as
 * std::runtime_error, and the unique_ptr deleters release the file and current variable on that
 * path too. MatFile::find and MatValue::field then search the finished tree.
 */
#include "tests/support/matread.h"

#include <matio.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace sfsim::testing {
namespace {

struct MatCloser {
  void operator()(mat_t* m) const { Mat_Close(m); }
};
struct VarFreer {
  void operator()(matvar_t* v) const { Mat_VarFree(v); }
};

// "unsupported" doubles as a marker: Convert compares against it and throws, so sparse arrays, for
// example, are rejected.
const char* ClassName(matio_classes c) {
  switch (c) {
    case MAT_C_DOUBLE:
      return "double";
    case MAT_C_SINGLE:
      return "single";
    case MAT_C_INT8:
      return "int8";
    case MAT_C_UINT8:
      return "uint8";
    case MAT_C_INT16:
      return "int16";
    case MAT_C_UINT16:
      return "uint16";
    case MAT_C_INT32:
      return "int32";
    case MAT_C_UINT32:
      return "uint32";
    case MAT_C_INT64:
      return "int64";
    case MAT_C_UINT64:
      return "uint64";
    case MAT_C_CHAR:
      return "char";
    case MAT_C_STRUCT:
      return "struct";
    case MAT_C_CELL:
      return "cell";
    default:
      return "unsupported";
  }
}

// matio reads numbers in the type they were stored in, which may be narrower than the class.
double At(const void* data, matio_types type, std::size_t k) {
  // `type` must be the storage type, not the class: a double array stored as int8 has to be
  // stepped through byte by byte.
  switch (type) {
    case MAT_T_DOUBLE:
      return static_cast<const double*>(data)[k];
    case MAT_T_SINGLE:
      return static_cast<const float*>(data)[k];
    case MAT_T_INT8:
      return static_cast<const std::int8_t*>(data)[k];
    case MAT_T_UINT8:
      return static_cast<const std::uint8_t*>(data)[k];
    case MAT_T_INT16:
      return static_cast<const std::int16_t*>(data)[k];
    case MAT_T_UINT16:
      return static_cast<const std::uint16_t*>(data)[k];
    case MAT_T_INT32:
      return static_cast<const std::int32_t*>(data)[k];
    case MAT_T_UINT32:
      return static_cast<const std::uint32_t*>(data)[k];
    case MAT_T_INT64:
      // Integers beyond 2^53 in magnitude may be rounded by the conversion to double.
      return static_cast<double>(static_cast<const std::int64_t*>(data)[k]);
    case MAT_T_UINT64:
      return static_cast<double>(static_cast<const std::uint64_t*>(data)[k]);
    default:
      throw std::runtime_error("matread: unsupported element type");
  }
}

// Appends one code point in one to three bytes: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
// Three bytes carry 16 bits, so `cp` must not exceed 0xFFFF; the caller reads 16-bit units.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Copies `v` and everything below it, leaving ownership with the caller. A null field or cell
// throws, so one missing element fails the whole read.
MatValue Convert(matvar_t* v) {
  if (v == nullptr) throw std::runtime_error("matread: missing element");
  if (v->rank != 2) throw std::runtime_error("matread: only 2-D variables are supported");
  MatValue out;
  out.rows = v->dims[0];
  out.cols = v->dims[1];
  out.className = ClassName(v->class_type);
  const std::size_t n = out.numel();
  switch (v->class_type) {
    case MAT_C_STRUCT: {
      out.kind = MatValue::Kind::kStruct;
      const unsigned nf = Mat_VarGetNumberOfFields(v);
      char* const* names = Mat_VarGetStructFieldnames(v);
      for (unsigned f = 0; f < nf; ++f) out.fields.emplace_back(names[f]);
      // Elements form the outer loop and fields the inner, the layout that MatValue::field
      // indexes. Two elements with fields a and b are stored as a0, b0, a1, b1. The pointers
      // returned by matio belong to `v` and are not freed here.
      for (std::size_t i = 0; i < n; ++i) {
        for (unsigned f = 0; f < nf; ++f)
          out.elements.push_back(Convert(Mat_VarGetStructFieldByIndex(v, f, i)));
      }
      return out;
    }
    case MAT_C_CELL:
      out.kind = MatValue::Kind::kCell;
      for (std::size_t i = 0; i < n; ++i)
        out.elements.push_back(Convert(Mat_VarGetCell(v, static_cast<int>(i))));
      return out;
    case MAT_C_CHAR:
      out.kind = MatValue::Kind::kChar;
      for (std::size_t k = 0; k < n; ++k) {
        if (v->data_type == MAT_T_UINT8 || v->data_type == MAT_T_UTF8) {
          out.text += static_cast<const char*>(v->data)[k];
        } else {
          // Elements in other storage types are read as 16-bit units, then encoded.
          AppendUtf8(out.text, static_cast<std::uint32_t>(At(v->data, MAT_T_UINT16, k)));
        }
      }
      return out;
    default:
      break;
  }
  if (out.className == std::string("unsupported"))
    throw std::runtime_error("matread: unsupported class");
  out.kind = v->isLogical ? MatValue::Kind::kLogical : MatValue::Kind::kNumeric;
  if (v->isLogical) out.className = "logical";
  out.complex = v->isComplex != 0;
  // An empty array keeps its size, class and complex flag, and returns before the data pointer is
  // used.
  if (n == 0) return out;
  const void* re = v->data;
  const void* im = nullptr;
  if (out.complex) {
    // For complex variables, matio's data points to a pair of pointers, one per part, rather than
    // to the elements.
    const auto* split = static_cast<const mat_complex_split_t*>(v->data);
    re = split->Re;
    im = split->Im;
  }
  for (std::size_t k = 0; k < n; ++k) {
    out.re.push_back(At(re, v->data_type, k));
    if (im) out.im.push_back(At(im, v->data_type, k));
  }
  return out;
}

}  // namespace

const MatValue* MatValue::field(std::string_view name, std::size_t i) const {
  // The bound on i keeps the index below inside `elements`. With three fields, field 1 of element
  // 2 is at 2 * 3 + 1 = 7.
  if (kind != Kind::kStruct || i >= numel()) return nullptr;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (fields[f] == name) return &elements[i * fields.size() + f];
  }
  return nullptr;
}

// Returns the first variable of that name. The pointer refers into `variables`, so it is valid
// only while this MatFile lives and the vector is unchanged.
const MatValue* MatFile::find(std::string_view name) const {
  for (const auto& [n, v] : variables) {
    if (n == name) return &v;
  }
  return nullptr;
}

MatFile ReadMatFile(const std::string& path) {
  std::unique_ptr<mat_t, MatCloser> mat(Mat_Open(path.c_str(), MAT_ACC_RDONLY));
  if (!mat) throw std::runtime_error("matread: cannot open '" + path + "'");
  MatFile file;
  while (true) {
    // Each variable is freed at the end of its pass, so only one is held in matio's form at a
    // time.
    std::unique_ptr<matvar_t, VarFreer> v(Mat_VarReadNext(mat.get()));
    if (!v) break;
    file.variables.emplace_back(v->name ? v->name : "", Convert(v.get()));
  }
  return file;
}

}  // namespace sfsim::testing
