#include "typedsignal/matrix.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

template <typename T>
T* ZeroedStorage(std::int64_t count) {
  // calloc gives the zeroed start every new storage must have; Complex is an
  // implicit-lifetime aggregate of two doubles, so zero bytes are 0 + 0i.
  return static_cast<T*>(std::calloc(static_cast<std::size_t>(count), sizeof(T)));
}

// Leading dimension as the element copy walks it: only a REF view skips a gap.
template <typename T>
std::int64_t CopyStride(const BasicMatrix<T>& m) {
  return m.rows + (m.mode == StorageMode::REF ? m.gap : 0);
}

// Elements a matrix really holds: none without storage or without a shape.
template <typename T>
std::int64_t Held(const BasicMatrix<T>& m) {
  if (m.data == nullptr || m.rows < 1 || m.cols < 1) return 0;
  return std::min<std::int64_t>(m.numel, std::int64_t{m.rows} * m.cols);
}

// The element copy shared by construction, assignment and copyElements, one rule for
// every storage mode: element k in column order of src goes to element k in column order
// of dst, for as many elements as both hold (the rest of dst is left unchanged). Owning
// matrices are gap-free, so their elements move in one block; with a view the copy goes
// in runs that stay inside one column of each side. memmove keeps it defined when a view
// overlaps the storage it is copied into.
template <typename T>
void CopyElementsInto(const BasicMatrix<T>& src, BasicMatrix<T>& dst) {
  const std::int64_t n = std::min(Held(src), Held(dst));
  if (n < 1) return;
  const std::int64_t srcStride = CopyStride(src);
  const std::int64_t dstStride = CopyStride(dst);
  if (srcStride == src.rows && dstStride == dst.rows) {
    std::memmove(dst.data, src.data, static_cast<std::size_t>(n) * sizeof(T));
    return;
  }
  for (std::int64_t k = 0; k < n;) {
    const std::int64_t srcRow = k % src.rows;
    const std::int64_t dstRow = k % dst.rows;
    const std::int64_t run = std::min({src.rows - srcRow, dst.rows - dstRow, n - k});
    std::memmove(dst.data + k / dst.rows * dstStride + dstRow,
                 src.data + k / src.rows * srcStride + srcRow,
                 static_cast<std::size_t>(run) * sizeof(T));
    k += run;
  }
}

}  // namespace

template <typename T>
void BasicMatrix<T>::allocate(std::int64_t r, std::int64_t c) {
  // Both extents must be positive: a negative times a negative is no shape either.
  const std::int64_t count = (r >= 1 && c >= 1) ? r * c : 0;
  if (count == 0 || count > std::numeric_limits<std::int32_t>::max()) {
    numel = rows = cols = gap = 0;
    data = nullptr;
    return;
  }
  rows = static_cast<std::int32_t>(r);
  cols = static_cast<std::int32_t>(c);
  numel = static_cast<std::int32_t>(count);
  gap = 0;
  data = ZeroedStorage<T>(count);
}

template <typename T>
BasicMatrix<T>::BasicMatrix(std::int32_t r, std::int32_t c, StorageMode m) : BasicMatrix() {
  mode = m;
  if (m == StorageMode::REF) {
    rows = r;
    cols = c;
    const std::int64_t count = (r >= 1 && c >= 1) ? std::int64_t{r} * c : 0;
    numel =
        count <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(count) : 0;
    return;
  }
  allocate(r, c);
}

template <typename T>
BasicMatrix<T>::BasicMatrix(BasicMatrix&& src) noexcept
    : mode(src.mode),
      numel(src.numel),
      rows(src.rows),
      cols(src.cols),
      gap(src.gap),
      data(src.data) {
  if (src.mode == StorageMode::REF) return;
  src.numel = src.rows = src.cols = src.gap = 0;
  src.data = nullptr;
}

template <typename T>
BasicMatrix<T>::BasicMatrix(const BasicMatrix& src, StorageMode m) : BasicMatrix() {
  constructFrom(const_cast<BasicMatrix&>(src), m, false);
}

template <typename T>
BasicMatrix<T>::BasicMatrix(BasicMatrix& src, StorageMode m, bool mayTakeOver) : BasicMatrix() {
  constructFrom(src, m, mayTakeOver);
}

template <typename T>
BasicMatrix<T>& BasicMatrix<T>::operator=(BasicMatrix&& src) noexcept {
  if (&src == this) return *this;
  if (mode == StorageMode::REF || src.mode == StorageMode::REF) {
    assignFrom(src, false);
    return *this;
  }
  std::free(data);
  numel = src.numel;
  rows = src.rows;
  cols = src.cols;
  gap = 0;
  data = src.data;
  src.numel = src.rows = src.cols = src.gap = 0;
  src.data = nullptr;
  return *this;
}

// `src` is written only when mayTakeOver is set, so const sources stay untouched.
template <typename T>
void BasicMatrix<T>::constructFrom(BasicMatrix& src, StorageMode requested, bool mayTakeOver) {
  mode = requested;
  numel = src.numel;
  rows = src.rows;
  cols = src.cols;
  gap = src.mode == StorageMode::REF ? src.gap : 0;

  if (src.mode == StorageMode::TMP && mayTakeOver) {
    data = src.data;
    src.mode = StorageMode::REF;
    if (requested == StorageMode::REF) mode = StorageMode::TMP;
    return;
  }
  if (requested == StorageMode::REF) {
    data = src.data;
    return;
  }
  if (src.data == nullptr) return;  // the shape without storage
  allocate(src.rows, src.cols);
  CopyElementsInto(src, *this);
}

template <typename T>
void BasicMatrix<T>::assignFrom(BasicMatrix& src, bool mayTakeOver) {
  if (&src == this) return;  // taking over or reallocating itself would free its elements
  if (mayTakeOver && src.mode == StorageMode::TMP && mode != StorageMode::REF) {
    release();
    numel = src.numel;
    rows = src.rows;
    cols = src.cols;
    gap = 0;
    data = src.data;
    src.mode = StorageMode::REF;
    return;
  }
  if (mode != StorageMode::REF && (rows != src.rows || cols != src.cols)) {
    // The old storage goes only after the copy: src may be a view into it.
    T* old = data;
    allocate(src.rows, src.cols);
    CopyElementsInto(src, *this);
    std::free(old);
    return;
  }
  CopyElementsInto(src, *this);
}

template <typename T>
void BasicMatrix<T>::resize(std::int32_t r, std::int32_t c) {
  if (mode == StorageMode::REF) throw MatrixViewError();
  if (r == rows && c == cols) return;
  std::free(data);
  allocate(r, c);
}

template <typename T>
void BasicMatrix<T>::reallocate(std::int32_t r, std::int32_t c) {
  if (mode == StorageMode::REF) {
    mode = StorageMode::MST;
  } else {
    std::free(data);
  }
  allocate(r, c);
}

template <typename T>
void BasicMatrix<T>::copyElements(const BasicMatrix& src) {
  CopyElementsInto(src, *this);
}

template <typename T>
void BasicMatrix<T>::release() {
  if (mode != StorageMode::REF) std::free(data);
  data = nullptr;
  numel = rows = cols = gap = 0;
}

template <typename T>
void BasicMatrix<T>::asRow() {
  if (rows != 1 && cols == 1) {
    cols = rows;
    rows = 1;
    // A single column's gap never skipped anything; as a row it would space the elements
    // apart, so it goes.
    gap = 0;
  }
}

template <typename T>
void BasicMatrix<T>::adoptShape(const BasicMatrix& src) {
  numel = src.numel;
  rows = src.rows;
  cols = src.cols;
  gap = src.mode == StorageMode::REF ? src.gap : 0;
}

template <typename T>
BasicMatrix<T> BasicMatrix<T>::product(const BasicMatrix& other) const {
  BasicMatrix result(rows, other.cols, StorageMode::TMP);
  productInto(other, result);
  return result;
}

template <typename T>
void BasicMatrix<T>::productInto(const BasicMatrix& other, BasicMatrix& result) const {
  if (&result == this || &result == &other) {
    // Resizing an operand would free what is still to be read.
    BasicMatrix separate(rows, other.cols, StorageMode::TMP);
    productInto(other, separate);
    result.takeOver(separate);
    return;
  }
  result.resize(rows, other.cols);
  if (result.data == nullptr || data == nullptr || other.data == nullptr) return;
  // The inner extent is what both operands hold, so a mismatch never reads past either.
  const std::int32_t inner = std::min(cols, other.rows);
  const std::int64_t lda = ld();
  const std::int64_t ldb = other.ld();
  const std::int64_t ldr = result.ld();
  for (std::int32_t c = 0; c < result.cols; ++c) {
    const T* b = other.data + c * ldb;
    for (std::int32_t r = 0; r < result.rows; ++r) {
      T acc{};
      for (std::int32_t k = 0; k < inner; ++k) acc += data[k * lda + r] * b[k];
      result.data[c * ldr + r] = acc;
    }
  }
}

template <typename T>
T BasicMatrix<T>::sum() const {
  T acc{};
  if (numel < 1 || data == nullptr) return acc;
  // Column by column, so a view with a gap adds its own elements and nothing between
  // them; for gap-free storage this is storage order.
  const std::int64_t stride = ld();
  for (std::int32_t j = 0; j < cols; ++j) {
    const T* column = data + j * stride;
    for (std::int32_t i = 0; i < rows; ++i) acc += column[i];
  }
  return acc;
}

template struct BasicMatrix<double>;
template struct BasicMatrix<Complex>;
