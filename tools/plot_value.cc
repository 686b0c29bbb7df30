#include "tools/plot_value.h"

#include <matio.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace sfsim::plot {
namespace {

// matio hands numbers over in the type they were stored in, which may be narrower than
// their class (MATLAB stores small integers in doubles that way).
void AppendNumbers(const void* data, matio_types type, std::size_t n, std::vector<double>& out) {
  using Append = void (*)(const void*, std::size_t, std::vector<double>&);
  Append append = nullptr;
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

Value FromMatvar(matvar_t* v) {
  Value out;
  if (v == nullptr || v->rank != 2) return out;  // kOther: nothing to draw
  out.rows = v->dims[0];
  out.cols = v->dims[1];
  const std::size_t n = out.numel();
  switch (v->class_type) {
    case MAT_C_STRUCT: {
      out.kind = Value::Kind::kStruct;
      const unsigned nf = Mat_VarGetNumberOfFields(v);
      char* const* names = Mat_VarGetStructFieldnames(v);
      for (unsigned f = 0; f < nf; ++f) out.fields.emplace_back(names[f]);
      for (std::size_t i = 0; i < n; ++i) {
        for (unsigned f = 0; f < nf; ++f)
          out.elements.push_back(FromMatvar(Mat_VarGetStructFieldByIndex(v, f, i)));
      }
      return out;
    }
    case MAT_C_CELL:
      out.kind = Value::Kind::kCell;
      for (std::size_t i = 0; i < n; ++i)
        out.elements.push_back(FromMatvar(Mat_VarGetCell(v, static_cast<int>(i))));
      return out;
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
    default:
      return out;
  }
  out.kind = Value::Kind::kNumeric;
  out.complex = v->isComplex != 0;
  if (n == 0) return out;
  if (out.complex) {
    const auto* split = static_cast<const mat_complex_split_t*>(v->data);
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

const Value* Value::field(std::string_view name, std::size_t i) const {
  if (kind != Kind::kStruct || i >= numel()) return nullptr;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (fields[f] == name) return &elements[i * fields.size() + f];
  }
  return nullptr;
}

std::vector<NamedValue> ReadMatVariables(const std::string& path) {
  std::unique_ptr<mat_t, MatCloser> mat(Mat_Open(path.c_str(), MAT_ACC_RDONLY));
  if (!mat) throw std::runtime_error(path + ": cannot be opened as a MAT-file");
  std::vector<NamedValue> out;
  while (true) {
    std::unique_ptr<matvar_t, MatVarFreer> v(Mat_VarReadNext(mat.get()));
    if (!v) break;
    try {
      out.push_back({v->name ? v->name : "", FromMatvar(v.get())});
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(path + ": variable '" + (v->name ? v->name : "") + "': " + e.what());
    }
  }
  return out;
}

}  // namespace sfsim::plot
