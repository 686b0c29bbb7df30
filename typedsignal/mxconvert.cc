// Conversions between matrices and MATLAB double arrays. Kept apart from the matrix code
// so a block that never touches MATLAB arrays does not pull in references to them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "typedsignal/composite.h"
#include "typedsignal/matrix.h"

namespace {

// Writes the matrix's elements into `count` doubles of each part array, in column order
// without the gap, and zeros after the matrix's elements run out, so an array larger
// than the matrix is never filled from beyond its storage.
template <typename T>
void FillParts(const BasicMatrix<T>& m, double* pr, double* pi, std::size_t count) {
  std::size_t out = 0;
  if (m.data != nullptr) {
    const std::int64_t stride = m.ld();
    for (std::int32_t j = 0; j < m.cols && out < count; ++j) {
      const T* column = m.data + j * stride;
      for (std::int32_t i = 0; i < m.rows && out < count; ++i, ++out) {
        if constexpr (std::is_same_v<T, Complex>) {
          if (pr != nullptr) pr[out] = column[i].re;
          if (pi != nullptr) pi[out] = column[i].im;
        } else {
          if (pr != nullptr) pr[out] = column[i];
          if (pi != nullptr) pi[out] = 0.0;
        }
      }
    }
  }
  for (; out < count; ++out) {
    if (pr != nullptr) pr[out] = 0.0;
    if (pi != nullptr) pi[out] = 0.0;
  }
}

// Grows or shrinks one part array of `pa` from `oldCount` to `newCount` doubles. False
// when the storage cannot be obtained; the array then still holds the old part.
bool ResizePart(double* part, std::size_t oldCount, std::size_t newCount, double** out) {
  const std::size_t bytes = newCount * sizeof(double);
  // An array can hold storage while it has no elements; reallocating it rather than
  // taking fresh storage keeps it from being lost.
  void* p = part != nullptr ? mxRealloc(part, bytes) : mxMalloc(bytes);
  if (p == nullptr) return false;
  double* d = static_cast<double*>(p);
  const std::size_t kept = part != nullptr ? std::min(oldCount, newCount) : 0;
  if (newCount > kept) std::memset(d + kept, 0, (newCount - kept) * sizeof(double));
  *out = d;
  return true;
}

std::int32_t ToExtent(std::size_t n) {
  return n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
             ? -1  // no shape a matrix can hold: allocates nothing
             : static_cast<std::int32_t>(n);
}

}  // namespace

template <typename T>
void BasicMatrix<T>::copyToMxArray(mxArray* pa) const {
  if (pa == nullptr || !mxIsDouble(pa)) return;
  const std::size_t count = mxGetM(pa) * mxGetN(pa);
  FillParts(*this, mxGetPr(pa), mxIsComplex(pa) ? mxGetPi(pa) : nullptr, count);
}

template <typename T>
void BasicMatrix<T>::assignFromMxArray(const mxArray* pa) requires std::is_same_v<T, Complex> {
  if (pa == nullptr) return;
  const std::int32_t m = ToExtent(mxGetM(pa));
  const std::int32_t n = ToExtent(mxGetN(pa));
  if (m != rows || n != cols) {
    if (mode == StorageMode::REF) throw MatrixViewError();
    std::free(data);
    allocate(m, n);
  }
  if (numel < 1 || data == nullptr || !mxIsDouble(pa)) return;
  const double* pr = mxGetPr(pa);
  const double* pi = mxIsComplex(pa) ? mxGetPi(pa) : nullptr;
  if (pr == nullptr) return;
  const std::int64_t stride = ld();
  std::size_t in = 0;
  for (std::int32_t j = 0; j < cols; ++j) {
    Complex* column = data + j * stride;
    for (std::int32_t i = 0; i < rows; ++i, ++in) {
      column[i] = Complex(pr[in], pi != nullptr ? pi[in] : 0.0);
    }
  }
}

template void BasicMatrix<double>::copyToMxArray(mxArray*) const;
template void BasicMatrix<Complex>::copyToMxArray(mxArray*) const;
template void BasicMatrix<Complex>::assignFromMxArray(const mxArray*);

namespace {

template <typename T>
mxArray* ToMxArrayOf(const BasicMatrix<T>& m, mxComplexity complexity) {
  const std::size_t rows = m.rows > 0 && m.cols > 0 ? static_cast<std::size_t>(m.rows) : 0;
  const std::size_t cols = m.rows > 0 && m.cols > 0 ? static_cast<std::size_t>(m.cols) : 0;
  mxArray* pa = mxCreateDoubleMatrix(rows, cols, complexity);
  if (pa != nullptr) m.copyToMxArray(pa);
  return pa;
}

}  // namespace

mxArray* ToMxArray(const RealMatrix& m) {
  return ToMxArrayOf(m, mxREAL);
}
mxArray* ToMxArray(const ComplexMatrix& m) {
  return ToMxArrayOf(m, mxCOMPLEX);
}

void resizeMxArray(mxArray* pa, std::size_t M, std::size_t N) {
  if (pa == nullptr) return;
  const std::size_t oldCount = mxGetNumberOfElements(pa);
  const std::size_t newCount = M * N;
  // Shrinking to nothing keeps the storage (the array frees it when destroyed): asking
  // for zero bytes has no portable answer.
  if (oldCount != newCount && newCount > 0) {
    const bool complex = mxIsComplex(pa);
    double* pr = nullptr;
    double* pi = nullptr;
    if (!ResizePart(mxGetPr(pa), oldCount, newCount, &pr)) return;
    mxSetPr(pa, pr);
    if (complex) {
      if (!ResizePart(mxGetPi(pa), oldCount, newCount, &pi)) {
        // Keep the array consistent: the real part is larger already, so its size is
        // left as it was and the caller sees an unchanged shape.
        return;
      }
      mxSetPi(pa, pi);
    }
  }
  mxSetN(pa, N);
  mxSetM(pa, M);
}

mxArray* ToMxStruct(const CompositeValue& value) {
  const std::int32_t n = value.spec != nullptr && value.items != nullptr
                             ? std::min<std::int32_t>(value.count, kMaxFieldCount)
                             : 0;
  const char* names[kMaxFieldCount] = {};
  for (std::int32_t k = 0; k < n; ++k) names[k] = value.spec[k].name;
  mxArray* s = mxCreateStructMatrix(1, 1, n, names);
  if (s == nullptr) return nullptr;
  for (std::int32_t k = 0; k < n; ++k) {
    const bool complex = value.spec[k].kind == FieldKind::Complex;
    mxSetFieldByNumber(s, 0, k, mxCreateDoubleMatrix(1, 1, complex ? mxCOMPLEX : mxREAL));
  }
  for (std::int32_t k = 0; k < n; ++k) {
    mxArray* field = mxGetFieldByNumber(s, 0, k);
    if (field == nullptr) continue;
    std::int32_t r = 0;
    std::int32_t c = 0;
    value.itemShape(k, r, c);
    const bool hasShape = r > 0 && c > 0;
    resizeMxArray(field, hasShape ? r : 0, hasShape ? c : 0);
    if (value.items[k] == nullptr) continue;
    if (value.spec[k].kind == FieldKind::Complex) {
      value.complexItem(k)->copyToMxArray(field);
    } else {
      value.realItem(k)->copyToMxArray(field);
    }
  }
  return s;
}
