// Matrix storage: the value objects behind "Vector", "Matrix", "CpxVector" and
// "CpxMatrix" signals and behind every field of a composite value.
//
// Blocks of different plug-ins read each other's matrices through handles, so the record
// {mode, numel, rows, cols, gap, data} is a contract: standard layout, exactly these
// fields in this order. Elements are column-major; element (i, j) sits at
// data[j * (rows + gap) + i]. Only a REF view may have a gap, when it views part of a
// larger matrix.
//
// The storage mode decides who frees the elements:
//   MST  owns its storage.
//   REF  views storage owned by another matrix and never frees it.
//   TMP  owns its storage and hands it over to a receiver that takes it over
//        (TakingOver, takeOver): a result, whose storage the receiver keeps instead of
//        copying it; the former temporary is left a harmless REF.
// Copying and moving are the ordinary C++ operations whatever the mode: a copy never
// changes its source, a move leaves an owning source empty. Only the two named
// operations above hand storage over.
//
// Invariants: numel == rows * cols; an allocation for fewer than one element gives a
// 0 x 0 matrix with no storage; new storage starts zeroed. When storage cannot be
// obtained the matrix keeps its shape with no storage, and element copies skip it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

#include "host/sfunction.h"
#include "typedsignal/catalogue.h"
#include "typedsignal/complex.h"

enum class StorageMode : std::int32_t { MST = 0, REF = 1, TMP = 2 };

inline const char* StorageModeName(StorageMode mode) {
  const auto m = static_cast<std::int32_t>(mode);
  return m >= 0 && m < 3 ? StorageModeNames[m] : "?";
}

// ErrorCode 2: a REF matrix would have to change its shape. Only matrices that own their
// storage may be reshaped, so this marks a fault of the calling code. The entry glue turns
// it into the block's error status; it never reaches the host.
class MatrixViewError : public std::exception {
 public:
  const char* what() const noexcept override { return "a matrix view cannot change its shape"; }
  int code() const noexcept { return 2; }
};

template <typename T>
struct BasicMatrix {
  StorageMode mode;
  std::int32_t numel;
  std::int32_t rows;
  std::int32_t cols;
  std::int32_t gap;
  T* data;

  // MST, 0 x 0, no storage.
  BasicMatrix() noexcept
      : mode(StorageMode::MST), numel(0), rows(0), cols(0), gap(0), data(nullptr) {}
  // A REF matrix gets the shape and no storage yet; any other mode gets zeroed storage.
  BasicMatrix(std::int32_t rows, std::int32_t cols, StorageMode mode = StorageMode::MST);

  // A copy in the mode of the source: an owner's elements are copied into new storage,
  // a view gives another view of the same storage.
  BasicMatrix(const BasicMatrix& src) : BasicMatrix(src, src.mode) {}
  // The source's shape, mode and storage; an owning source is left 0 x 0 without
  // storage, a view is copied.
  BasicMatrix(BasicMatrix&& src) noexcept;
  // A copy in a chosen mode: REF views the source's storage, any other mode copies the
  // elements (a source without storage gives the shape without storage).
  BasicMatrix(const BasicMatrix& src, StorageMode mode);
  // Receives a result: a TMP source hands its storage over and becomes REF (a REF
  // request then yields a TMP owner, so the storage keeps one owner); any other source
  // is copied as by the constructor above. The first form keeps the source's mode.
  static BasicMatrix TakingOver(BasicMatrix& src) { return BasicMatrix(src, src.mode, true); }
  static BasicMatrix TakingOver(BasicMatrix& src, StorageMode mode) {
    return BasicMatrix(src, mode, true);
  }

  ~BasicMatrix() { release(); }

  BasicMatrix& operator=(const BasicMatrix& src) {
    assign(src);
    return *this;
  }
  // Owner into owner: the storage and shape move over, this keeps its mode and the
  // source is left 0 x 0 without storage. A view on either side: as assign.
  BasicMatrix& operator=(BasicMatrix&& src) noexcept;

  // A non-REF destination takes the source's shape, and the elements are copied. A REF
  // destination is never reshaped: it writes through the view, rows x cols of its own
  // elements.
  void assign(const BasicMatrix& src) { assignFrom(const_cast<BasicMatrix&>(src), false); }
  // As assign, except that a TMP source hands its storage over to a destination that is
  // not REF: this keeps its mode and the source becomes REF.
  void takeOver(BasicMatrix& src) { assignFrom(src, true); }

  // New zeroed storage of rows x cols unless the shape is unchanged (contents kept).
  // Throws MatrixViewError for a REF matrix, whatever the shape.
  void resize(std::int32_t rows, std::int32_t cols);
  // Always new zeroed storage; a REF matrix leaves the viewed storage alone and becomes MST.
  void reallocate(std::int32_t rows, std::int32_t cols);
  // Copies src's elements into this matrix's storage; shapes are kept. Reads never go
  // past what src holds, writes never past what this holds.
  void copyElements(const BasicMatrix& src);
  // Frees the storage unless REF; the shape becomes 0 x 0, the mode stays.
  void release();
  // A column (n x 1, n != 1) becomes the row 1 x n over the same storage.
  void asRow();
  // Takes src's shape (and gap when src is REF); storage and mode stay.
  void adoptShape(const BasicMatrix& src);

  // this (a x n) times other (n x b): a new a x b TMP matrix. Each element is summed from
  // 0 in order of n; both operands are read with their own leading dimension.
  BasicMatrix product(const BasicMatrix& other) const;
  // The same product into `result`, which is resized only when its shape differs, so a
  // product taken every step allocates only when the shapes change.
  void productInto(const BasicMatrix& other, BasicMatrix& result) const;
  // The sum of all elements in storage order, from 0.
  T sum() const;

  // Copies the elements into an existing M x N double mxArray, column by column; zero
  // imaginary parts for a real matrix, only the real parts into a real array.
  void copyToMxArray(mxArray* pa) const;
  // Takes the shape and elements of a double mxArray (imaginary parts 0 when it is real).
  // Throws MatrixViewError when a REF matrix would have to change its shape.
  void assignFromMxArray(const mxArray* pa) requires std::is_same_v<T, Complex>;

  // Leading dimension of the storage.
  std::int32_t ld() const { return rows + gap; }
  T& at(std::int32_t i, std::int32_t j) const { return data[j * (rows + gap) + i]; }
  bool empty() const { return numel < 1; }

 private:
  BasicMatrix(BasicMatrix& src, StorageMode mode, bool mayTakeOver);
  void constructFrom(BasicMatrix& src, StorageMode requested, bool mayTakeOver);
  void assignFrom(BasicMatrix& src, bool mayTakeOver);
  void allocate(std::int64_t rows, std::int64_t cols);
};

using RealMatrix = BasicMatrix<double>;
using ComplexMatrix = BasicMatrix<Complex>;

extern template struct BasicMatrix<double>;
extern template struct BasicMatrix<Complex>;

// The record is a contract between plug-ins: five int32 fields, then the pointer at its
// natural alignment.
inline constexpr std::size_t kMatrixDataOffset =
    (5 * sizeof(std::int32_t) + alignof(void*) - 1) / alignof(void*) * alignof(void*);
template <typename M>
constexpr bool HasMatrixRecordLayout() {
  return std::is_standard_layout_v<M> && offsetof(M, mode) == 0 && offsetof(M, numel) == 4 &&
         offsetof(M, rows) == 8 && offsetof(M, cols) == 12 && offsetof(M, gap) == 16 &&
         offsetof(M, data) == kMatrixDataOffset && sizeof(std::declval<M>().mode) == 4;
}
static_assert(HasMatrixRecordLayout<RealMatrix>() && HasMatrixRecordLayout<ComplexMatrix>());

// ---- MATLAB arrays

// A new rows x cols double mxArray (complex for a ComplexMatrix) holding the elements,
// column by column without the gap. The caller owns it.
mxArray* ToMxArray(const RealMatrix& m);
mxArray* ToMxArray(const ComplexMatrix& m);

// Makes an existing double mxArray M x N. Its part arrays are grown or shrunk with
// mxRealloc (obtained with mxMalloc when it has none); values that fit are kept and new
// ones are 0. When storage cannot be obtained the array is left as it was.
void resizeMxArray(mxArray* pa, std::size_t M, std::size_t N);
