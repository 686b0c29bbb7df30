// MAT-file version 5 through matio. The matio variables point at the arrays' own data
// (MAT_F_DONT_COPY_DATA), so writing a large log costs no copy of it.
#include <matio.h>

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/results/results.h"

namespace sfsim::results {
namespace {

struct MatVarDeleter {
  void operator()(matvar_t* v) const { Mat_VarFree(v); }
};
using MatVarPtr = std::unique_ptr<matvar_t, MatVarDeleter>;

struct MatClass {
  matio_classes cls;
  matio_types type;
};

bool NumericClass(mxClassID id, MatClass& out) {
  switch (id) {
    case mxDOUBLE_CLASS:
      out = {MAT_C_DOUBLE, MAT_T_DOUBLE};
      return true;
    case mxSINGLE_CLASS:
      out = {MAT_C_SINGLE, MAT_T_SINGLE};
      return true;
    case mxINT8_CLASS:
      out = {MAT_C_INT8, MAT_T_INT8};
      return true;
    case mxUINT8_CLASS:
      out = {MAT_C_UINT8, MAT_T_UINT8};
      return true;
    case mxINT16_CLASS:
      out = {MAT_C_INT16, MAT_T_INT16};
      return true;
    case mxUINT16_CLASS:
      out = {MAT_C_UINT16, MAT_T_UINT16};
      return true;
    case mxINT32_CLASS:
      out = {MAT_C_INT32, MAT_T_INT32};
      return true;
    case mxUINT32_CLASS:
      out = {MAT_C_UINT32, MAT_T_UINT32};
      return true;
    case mxINT64_CLASS:
      out = {MAT_C_INT64, MAT_T_INT64};
      return true;
    case mxUINT64_CLASS:
      out = {MAT_C_UINT64, MAT_T_UINT64};
      return true;
    default:
      return false;
  }
}

class Converter {
 public:
  // A matio variable for `a` (null stands for []); `name` may be null inside containers.
  MatVarPtr convert(const char* name, const mxArray* a) {
    size_t dims[2] = {0, 0};
    if (a == nullptr) return create(name, MAT_C_DOUBLE, MAT_T_DOUBLE, dims, nullptr, 0);
    dims[0] = mxGetM(a);
    dims[1] = mxGetN(a);
    const size_t n = mxGetNumberOfElements(a);
    const mxClassID id = mxGetClassID(a);
    MatClass mc{};
    if (NumericClass(id, mc)) {
      void* re = n ? mxGetData(a) : nullptr;
      if (!mxIsComplex(a)) return create(name, mc.cls, mc.type, dims, re, MAT_F_DONT_COPY_DATA);
      mat_complex_split_t& split = splits_.emplace_back();
      split.Re = re;
      split.Im = n ? mxGetImagData(a) : nullptr;
      return create(name, mc.cls, mc.type, dims, &split, MAT_F_DONT_COPY_DATA | MAT_F_COMPLEX);
    }
    switch (id) {
      case mxLOGICAL_CLASS:
        static_assert(sizeof(mxLogical) == 1);
        return create(name, MAT_C_UINT8, MAT_T_UINT8, dims, n ? mxGetLogicals(a) : nullptr,
                      MAT_F_DONT_COPY_DATA | MAT_F_LOGICAL);
      case mxCHAR_CLASS:
        return create(name, MAT_C_CHAR, MAT_T_UINT16, dims, n ? mxGetChars(a) : nullptr,
                      MAT_F_DONT_COPY_DATA);
      case mxCELL_CLASS: {
        // matio copies this table of (null) element pointers; the copy is the cell's.
        std::vector<matvar_t*> none(n, nullptr);
        MatVarPtr v = create(name, MAT_C_CELL, MAT_T_CELL, dims, n ? none.data() : nullptr, 0);
        auto** elements = static_cast<matvar_t**>(v->data);
        if (n > 0 && elements == nullptr)
          throw std::runtime_error("matio cannot create a cell array");
        for (size_t i = 0; i < n; ++i) elements[i] = convert(nullptr, mxGetCell(a, i)).release();
        return v;
      }
      case mxSTRUCT_CLASS: {
        const int nf = mxGetNumberOfFields(a);
        std::vector<const char*> names(nf + 1, nullptr);  // null-terminated for matio
        for (int f = 0; f < nf; ++f) names[f] = mxGetFieldNameByNumber(a, f);
        matvar_t* raw = Mat_VarCreateStruct2(name, 2, dims, names.data());
        if (raw == nullptr)
          throw std::runtime_error(std::string("matio cannot create struct ") + (name ? name : ""));
        MatVarPtr v(raw);
        for (size_t i = 0; i < n; ++i) {
          for (int f = 0; f < nf; ++f) {
            MatVarPtr e = convert(names[f], mxGetFieldByNumber(a, i, f));
            matvar_t* old = Mat_VarSetStructFieldByIndex(v.get(), f, i, e.get());
            e.release();
            Mat_VarFree(old);
          }
        }
        return v;
      }
      default:
        throw std::runtime_error(std::string("variable of class '") + mxGetClassName(a) +
                                 "' cannot be written to a MAT-file");
    }
  }

 private:
  MatVarPtr create(const char* name, matio_classes cls, matio_types type, size_t* dims, void* data,
                   int opt) {
    matvar_t* v = Mat_VarCreate(name, cls, type, 2, dims, data, opt);
    if (v == nullptr)
      throw std::runtime_error(std::string("matio cannot create variable ") + (name ? name : ""));
    return MatVarPtr(v);
  }

  // Complex parts must outlive the matio variables that point at them.
  std::deque<mat_complex_split_t> splits_;
};

}  // namespace

void WriteMatFile(const std::string& file, std::span<const Variable> variables) {
  mat_t* mat = Mat_CreateVer(file.c_str(), nullptr, MAT_FT_MAT5);
  if (mat == nullptr) throw std::runtime_error("matio cannot create the file");
  try {
    for (const Variable& v : variables) {
      Converter converter;
      MatVarPtr var = converter.convert(v.name.c_str(), v.value);
      if (Mat_VarWrite(mat, var.get(), MAT_COMPRESSION_NONE) != 0) {
        throw std::runtime_error("matio cannot write variable '" + v.name + "'");
      }
    }
  } catch (...) {
    Mat_Close(mat);
    throw;
  }
  if (Mat_Close(mat) != 0) throw std::runtime_error("matio cannot close the file");
}

}  // namespace sfsim::results
