// Composite values: the value objects behind "FilterParam", "ResParam", "TransferFn",
// "StateMtcs", "TesseraParam" and "LatticeParam" signals, with the validators blocks run
// before they use one.
//
// A composite value is a record of matrices built from its type's field list: item k is
// the RealMatrix (real field) or ComplexMatrix (complex field) of row k of the list.
// Blocks of other plug-ins read the record directly, so {spec, items, count, typeCode} is
// a contract: standard layout, exactly these fields in this order.
//
// Validators answer 0 for a usable value and k >= 1 for the k-th message of the type's
// list (MessageOf). A value that is not of the validator's type, or lacks a field, is not
// usable: it gets the type's first code (FilterParam: its dimension code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/sfunction.h"
#include "typedsignal/catalogue.h"
#include "typedsignal/matrix.h"

// Field positions, in field-list order.
struct FilterParamField {
  enum : std::int32_t { fclass, type, order, w, R };
};
struct ResParamField {
  enum : std::int32_t { z, w, r, d };
};
struct TransferFnField {
  enum : std::int32_t { num, den };
};
struct StateMtcsField {
  enum : std::int32_t { A, B, C, D };
};
struct TesseraParamField {
  enum : std::int32_t { m, M };
};
struct LatticeParamField {
  enum : std::int32_t { k, v };
};

struct CompositeValue {
  const FieldSpec* spec;  // the type's field list; null for an empty value
  void** items;           // `count` matrices, in field-list order
  std::int32_t count;
  TypeCode typeCode;  // 6..11, or negative for an empty value

  // The empty value.
  CompositeValue() noexcept
      : spec(nullptr), items(nullptr), count(0), typeCode(TypeCode::Dynamic) {}
  // A fresh value: fixed-size fields zeroed at their size, free-size fields empty. A code
  // without a field list gives the empty value.
  explicit CompositeValue(TypeCode code);
  // A copy: a fresh value of src's type, then assign(src).
  CompositeValue(CompositeValue& src);
  CompositeValue(const CompositeValue& src);
  ~CompositeValue() { release(); }

  CompositeValue& operator=(CompositeValue& src) {
    assign(&src);
    return *this;
  }
  CompositeValue& operator=(const CompositeValue& src) {
    assign(&src);
    return *this;
  }

  // Field-wise matrix assignment from a value of the same type: each field not a view
  // takes the source field's shape, and the elements are copied (a TMP field of a
  // non-const source is taken over). Fields are paired by position; a source that lacks
  // a field, or holds one of the other kind, leaves that field alone. None empties the
  // value.
  void assign(CompositeValue* src) { assignFrom(src, true); }
  void assign(const CompositeValue* src) { assignFrom(const_cast<CompositeValue*>(src), false); }
  void assign(std::nullptr_t) { assignFrom(nullptr, false); }

  // Frees every field and leaves the empty value.
  void release();

  // Typed access to item k; the caller picks the kind its field list gives.
  RealMatrix* realItem(std::int32_t k) { return static_cast<RealMatrix*>(items[k]); }
  const RealMatrix* realItem(std::int32_t k) const {
    return static_cast<const RealMatrix*>(items[k]);
  }
  ComplexMatrix* complexItem(std::int32_t k) { return static_cast<ComplexMatrix*>(items[k]); }
  const ComplexMatrix* complexItem(std::int32_t k) const {
    return static_cast<const ComplexMatrix*>(items[k]);
  }
  // Rows and columns of item k, read through the kind its field list gives; 0 x 0 for a
  // missing item.
  void itemShape(std::int32_t k, std::int32_t& rows, std::int32_t& cols) const;

 private:
  void build(TypeCode code);
  void assignFrom(CompositeValue* src, bool mayTakeOver);
};

static_assert(std::is_standard_layout_v<CompositeValue>);
static_assert(offsetof(CompositeValue, spec) == 0 &&
              offsetof(CompositeValue, items) == sizeof(void*) &&
              offsetof(CompositeValue, count) == 2 * sizeof(void*) &&
              offsetof(CompositeValue, typeCode) == 2 * sizeof(void*) + 4 &&
              sizeof(CompositeValue::typeCode) == 4);

// 0 when every field has its list's size (a free size: at least 1), else 1.
int CheckDims(const CompositeValue& value);

// 0..10: dimensions (10), class (1), type (2), order (3), cutoffs (4, 5, 9), ripple and
// attenuation (6, 7, 8), tested in that order.
int ValidateFilterParam(const CompositeValue& value);
// 0..2: z empty (1); w or r of another element count than z (2).
int ValidateResParam(const CompositeValue& value);
// 0..3 on the value with leading zero coefficients dropped: numerator empty (1),
// denominator empty (2), numerator longer than the denominator (3). The value is not changed.
int ValidateTransferFn(const CompositeValue& value);
// 0..2: A, B or C empty (1); sizes that do not fit x' = Ax + Bu, y = Cx + Du (2), that
// is A n x n, B n x m, C p x n, and D p x m or empty.
int ValidateStateMtcs(const CompositeValue& value);
// 0..1: m N x 1 and M N x N with N >= 1, else 1. Inline, with the two fields read
// directly rather than walked against the catalogue: tessera validates its coefficients
// at every step, and at N = 4 the call and the walk cost about 1.5 ns of a 27 ns step.
inline int ValidateTesseraParam(const CompositeValue& value) {
  using F = TesseraParamField;
  if (value.typeCode != TypeCode::TesseraParam || value.spec == nullptr || value.items == nullptr ||
      value.count != F::M + 1) {
    return 1;
  }
  if (value.spec[F::m].kind != FieldKind::Real || value.spec[F::M].kind != FieldKind::Real) {
    return 1;
  }
  const RealMatrix* m = value.realItem(F::m);
  const RealMatrix* mm = value.realItem(F::M);
  if (m == nullptr || mm == nullptr) return 1;
  const std::int32_t n = m->rows;
  return n >= 1 && m->cols == 1 && mm->rows == n && mm->cols == n ? 0 : 1;
}
// 0..3: k empty (1), v empty (2), v without exactly one element more than k (3).
int ValidateLatticeParam(const CompositeValue& value);

// Leaves the value as a fresh value of its type has it: fixed-size fields zeroed at their
// size, free-size fields without elements. Storage of the right size is kept, so a block
// that empties its output at every step allocates nothing. Throws MatrixViewError for
// any view field, whatever its shape: the storage it shows is not the value's to clear.
void MakeFresh(CompositeValue& value);

// Drops the leading zero coefficients of "num", then of "den", of a TransferFn; a
// polynomial of zeros only becomes empty. Throws MatrixViewError for a view.
void TrimLeadingZeros(CompositeValue& value);

// A new 1 x 1 struct with one double field per field of the value, named and ordered as
// the field list, complex for complex fields. The caller owns it.
mxArray* ToMxStruct(const CompositeValue& value);
