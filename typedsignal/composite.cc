/*
 * Builds, copies, validates and frees the records of matrices behind composite signals. Building
 * allocates one matrix per row of the type's field list; from then on the kind in that row tells
 * which matrix type an untyped item pointer must be cast to. The validators pass a value through
 * IsUsable before they read fields by position, then answer the code of the first rule it breaks.
 * Copying pairs fields by position and skips missing or mismatched ones, and only a non-const
 * source may have its storage taken over.
 */
#include "typedsignal/composite.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "typedsignal/numeric.h"

namespace {

// Element e of a matrix in column order, skipping a view's gap; 0 when there is no
// storage behind it.
template <typename T>
T ElementAt(const BasicMatrix<T>& m, std::int32_t e) {
  // The test on rows also keeps the division below from dividing by zero. With 2 rows, element 3
  // is row 3 % 2 = 1, column 3 / 2 = 1.
  if (m.data == nullptr || e < 0 || e >= m.numel || m.rows < 1) return T{};
  return m.at(e % m.rows, e / m.rows);
}

// The field list of each composite type and its length, looked up once rather than
// searched for at every validation.
struct TypeFields {
  const FieldSpec* list = nullptr;
  std::int32_t count = 0;
};

constexpr std::int32_t kCompositeCount =
    ToInt(TypeCode::LatticeParam) - ToInt(TypeCode::FilterParam) + 1;

TypeFields FieldsOf(TypeCode type) {
  // A function-local static is initialised once, on the first call, even when several threads
  // arrive together.
  static const auto table = [] {
    std::array<TypeFields, kCompositeCount> t{};
    for (std::int32_t k = 0; k < kCompositeCount; ++k) {
      const FieldSpec* list = FieldListOf(static_cast<TypeCode>(ToInt(TypeCode::FilterParam) + k));
      t[static_cast<std::size_t>(k)] = {list, FieldCount(list)};
    }
    return t;
  }();
  const std::int32_t k = ToInt(type) - ToInt(TypeCode::FilterParam);
  // Dynamic gives k = -1 - 6 = -7, so the lower bound is needed as well; such codes get a null
  // list with count 0.
  return k >= 0 && k < kCompositeCount ? table[static_cast<std::size_t>(k)] : TypeFields{};
}

// Whether field k (present) has the size its list gives (a free size: at least 1).
bool FieldFits(const CompositeValue& v, std::int32_t k) {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  v.itemShape(k, rows, cols);
  const FieldSpec& f = v.spec[k];
  // A fixed size must match exactly: a 2 x 1 matrix does not fit the 1 x 2 field "w", although it
  // has as many elements.
  return (f.rows == 0 ? rows >= 1 : rows == f.rows) && (f.cols == 0 ? cols >= 1 : cols == f.cols);
}

// A value the validators of `type` can read: of that type, with every field of the kind
// the list gives, and with `dims` also of the size its own list gives (CheckDims), in the
// same pass. Field lists are compared by content, since a value may come from another
// plug-in with its own copy of the catalogue.
bool IsUsable(const CompositeValue& v, TypeCode type, bool dims = false) {
  if (v.typeCode != type || v.spec == nullptr || v.items == nullptr) return false;
  const TypeFields fields = FieldsOf(type);
  // Equal counts let the loop index both lists with the same k.
  if (v.count != fields.count) return false;
  for (std::int32_t k = 0; k < v.count; ++k) {
    // The validators cast items by position, so a field of the other kind would be read as the
    // wrong matrix type.
    if (v.items[k] == nullptr || v.spec[k].kind != fields.list[k].kind) return false;
    if (dims && !FieldFits(v, k)) return false;
  }
  return true;
}

// Position of the first coefficient that is not exactly 0.0 in column order; numel when
// there is none (a polynomial without storage has none).
std::int32_t FirstNonZero(const RealMatrix& p) {
  if (p.data == nullptr) return p.numel;
  for (std::int32_t e = 0; e < p.numel; ++e) {
    // NaN differs from 0.0 and so counts as a coefficient, while -0.0 compares equal and is
    // skipped.
    if (ElementAt(p, e) != 0.0) return e;
  }
  return p.numel;
}

// Replaces the storage by a packed row without the leading zeros: {0, 0, 3, 5} has first = 2 and
// length = 2, and becomes the 1 x 2 row {3, 5}.
void TrimPolynomial(RealMatrix& p) {
  if (p.mode == StorageMode::REF) throw MatrixViewError();
  const std::int32_t first = FirstNonZero(p);
  // Nothing to drop, so storage and shape stay as they are; a polynomial with numel 0 also leaves
  // here.
  if (first == 0) return;
  const std::int32_t length = p.numel - first;
  if (length < 1) {
    p.release();
    return;
  }
  auto* fresh = static_cast<double*>(std::calloc(static_cast<std::size_t>(length), sizeof(double)));
  if (fresh != nullptr) {
    std::memcpy(fresh, p.data + first, static_cast<std::size_t>(length) * sizeof(double));
  }
  // Must come after the copy, which reads from this block.
  std::free(p.data);
  p.data = fresh;
  p.rows = 1;
  p.cols = length;
  p.numel = length;
  p.gap = 0;
}

}  // namespace

CompositeValue::CompositeValue(TypeCode code) : CompositeValue() {
  build(code);
}

// Binds to non-const sources, so a plain copy may take over TMP fields and thereby change src.
CompositeValue::CompositeValue(CompositeValue& src) : CompositeValue() {
  build(src.typeCode);
  assignFrom(&src, true);
}

CompositeValue::CompositeValue(const CompositeValue& src) : CompositeValue() {
  build(src.typeCode);
  // The cast only serves the shared signature; with false, the source is passed on as const.
  assignFrom(const_cast<CompositeValue*>(&src), false);
}

// Expects an empty value: it overwrites spec and items without freeing them, which is why the
// constructors delegate to the default one first.
void CompositeValue::build(TypeCode code) {
  const FieldSpec* fields = FieldListOf(code);
  if (ToInt(code) < 0 || fields == nullptr) return;  // stays empty
  typeCode = code;
  spec = fields;
  const std::int32_t n = FieldCount(fields);
  items = static_cast<void**>(std::calloc(static_cast<std::size_t>(n), sizeof(void*)));
  if (items == nullptr) return;  // count 0: no field to read or free
  count = n;
  for (std::int32_t k = 0; k < n; ++k) {
    const FieldSpec& f = fields[k];
    if (f.kind == FieldKind::Complex) {
      // A failed allocation leaves a null item rather than throwing. Code that walks the items
      // must therefore test each one, and IsUsable rejects such a value.
      items[k] = new (std::nothrow) ComplexMatrix(f.rows, f.cols, StorageMode::MST);
    } else {
      items[k] = new (std::nothrow) RealMatrix(f.rows, f.cols, StorageMode::MST);
    }
  }
}

// Items are void pointers, so each is cast back to its real type for its destructor to run. The
// reset at the end makes a second call harmless, as the destructor needs after an explicit
// release.
void CompositeValue::release() {
  for (std::int32_t k = 0; k < count; ++k) {
    if (spec[k].kind == FieldKind::Complex) {
      delete complexItem(k);
    } else {
      delete realItem(k);
    }
  }
  std::free(items);
  spec = nullptr;
  items = nullptr;
  count = 0;
  typeCode = TypeCode::Dynamic;
}

// `src` is written only when mayTakeOver is set.
void CompositeValue::assignFrom(CompositeValue* src, bool mayTakeOver) {
  if (src == this) return;
  if (src == nullptr) {
    release();
    return;
  }
  // Nothing is built here and the types are not compared. The target keeps its own type and
  // fields, and an empty target (count 0) stays empty whatever the source holds.
  for (std::int32_t k = 0; k < count && k < src->count; ++k) {
    if (items[k] == nullptr || src->items[k] == nullptr) continue;
    const FieldKind kind = spec[k].kind;
    if (src->spec == nullptr || src->spec[k].kind != kind) continue;
    if (kind == FieldKind::Complex) {
      ComplexMatrix& s = *src->complexItem(k);
      if (mayTakeOver) {
        complexItem(k)->takeOver(s);
      } else {
        complexItem(k)->assign(static_cast<const ComplexMatrix&>(s));
      }
    } else {
      RealMatrix& s = *src->realItem(k);
      if (mayTakeOver) {
        realItem(k)->takeOver(s);
      } else {
        realItem(k)->assign(static_cast<const RealMatrix&>(s));
      }
    }
  }
}

void CompositeValue::itemShape(std::int32_t k, std::int32_t& rows, std::int32_t& cols) const {
  // Set before the early return, so that a missing item reads as 0 x 0 and fails every size test.
  rows = cols = 0;
  if (k < 0 || k >= count || items[k] == nullptr) return;
  if (spec[k].kind == FieldKind::Complex) {
    rows = complexItem(k)->rows;
    cols = complexItem(k)->cols;
  } else {
    rows = realItem(k)->rows;
    cols = realItem(k)->cols;
  }
}

int CheckDims(const CompositeValue& value) {
  // A value without fields passes, so 0 says nothing about the type; the validators establish that
  // through IsUsable.
  for (std::int32_t k = 0; k < value.count; ++k) {
    if (value.items[k] == nullptr || !FieldFits(value, k)) return 1;
  }
  return 0;
}

int ValidateFilterParam(const CompositeValue& value) {
  using F = FilterParamField;
  // Checking sizes here guarantees that elements 0 and 1 of "w" and "R" exist for the reads below.
  if (!IsUsable(value, TypeCode::FilterParam, true)) return 10;
  const std::int32_t fclass = TruncToInt32(ElementAt(*value.realItem(F::fclass), 0));
  const std::int32_t type = TruncToInt32(ElementAt(*value.realItem(F::type), 0));
  const std::int32_t order = TruncToInt32(ElementAt(*value.realItem(F::order), 0));
  const double w0 = ElementAt(*value.realItem(F::w), 0);
  const double w1 = ElementAt(*value.realItem(F::w), 1);
  const double r0 = ElementAt(*value.realItem(F::R), 0);
  const double r1 = ElementAt(*value.realItem(F::R), 1);

  if (fclass < 0 || fclass > 4) return 1;
  if (type < 0 || type > 3) return 2;
  if (order < 1) return 3;
  // Written as a negated range so that NaN, for which every comparison is false, is refused too.
  if (!(w0 > 0.0 && w0 < 0.5)) return 4;
  if (type > 1) {  // band filters have a second cutoff
    if (!(w1 > 0.0 && w1 < 0.5)) return 4;
    if (!(w1 > w0)) return 5;
    if (order % 2 != 0) return 9;
  }
  // Classes 2 to 4 need R[0] and class 4 also R[1]; lower classes ignore both. Equal values pass
  // the last test, so for class 4 the pair (1, 40) is accepted and (40, 1) gives code 8.
  if (fclass >= 2 && !(r0 > 0.0)) return 6;
  if (fclass == 4) {
    if (!(r1 > 0.0)) return 7;
    if (r0 > r1) return 8;
  }
  return 0;
}

int ValidateResParam(const CompositeValue& value) {
  using F = ResParamField;
  if (!IsUsable(value, TypeCode::ResParam)) return 1;
  const std::int32_t n = value.complexItem(F::z)->numel;
  if (n < 1) return 1;
  // Compares element counts, not shapes, and leaves "d" untested.
  if (value.complexItem(F::w)->numel != n || value.realItem(F::r)->numel != n) return 2;
  return 0;
}

int ValidateTransferFn(const CompositeValue& value) {
  using F = TransferFnField;
  if (!IsUsable(value, TypeCode::TransferFn)) return 1;
  // The lengths a trimmed copy would have, found without making the copy.
  const RealMatrix& num = *value.realItem(F::num);
  const RealMatrix& den = *value.realItem(F::den);
  // With num {0, 0, 1} and den {1, 2} the lengths are 1 and 2, so the value is valid although num
  // is stored longer. All zeros give length 0.
  const std::int32_t numLength = num.numel - FirstNonZero(num);
  const std::int32_t denLength = den.numel - FirstNonZero(den);
  if (numLength < 1) return 1;
  if (denLength < 1) return 2;
  if (denLength < numLength) return 3;
  return 0;
}

int ValidateStateMtcs(const CompositeValue& value) {
  using F = StateMtcsField;
  if (!IsUsable(value, TypeCode::StateMtcs)) return 1;
  const RealMatrix& a = *value.realItem(F::A);
  const RealMatrix& b = *value.realItem(F::B);
  const RealMatrix& c = *value.realItem(F::C);
  const RealMatrix& d = *value.realItem(F::D);
  if (a.numel < 1 || b.numel < 1 || c.numel < 1) return 1;
  // The rows of A set n for the other tests. A 2 x 2, B 2 x 1 and C 1 x 2 fit together, and D must
  // then be 1 x 1 or empty.
  const std::int32_t n = a.rows;
  if (a.cols != n || b.rows != n || c.cols != n) return 2;
  if (d.numel >= 1 && (d.rows != c.rows || d.cols != b.cols)) return 2;
  return 0;
}

int ValidateLatticeParam(const CompositeValue& value) {
  using F = LatticeParamField;
  if (!IsUsable(value, TypeCode::LatticeParam)) return 1;
  const std::int32_t k = value.realItem(F::k)->numel;
  const std::int32_t v = value.realItem(F::v)->numel;
  if (k < 1) return 1;
  if (v < 1) return 2;
  // Three elements in "k" need exactly four in "v".
  if (v != k + 1) return 3;
  return 0;
}

namespace {

template <typename T>
void MakeFreshField(BasicMatrix<T>& m, const FieldSpec& f) {
  // A free size is 0 in the list, so the field ends up without elements and the fill has nothing
  // to write.
  m.resize(f.rows, f.cols);
  if (m.data != nullptr) std::fill_n(m.data, m.numel, T{});
}

}  // namespace

void MakeFresh(CompositeValue& value) {
  if (value.spec == nullptr || value.items == nullptr) return;
  // Fields are cleared in list order, so when a view throws, those before it have already been
  // cleared.
  for (std::int32_t k = 0; k < value.count; ++k) {
    if (value.items[k] == nullptr) continue;
    if (value.spec[k].kind == FieldKind::Complex) {
      MakeFreshField(*value.complexItem(k), value.spec[k]);
    } else {
      MakeFreshField(*value.realItem(k), value.spec[k]);
    }
  }
}

void TrimLeadingZeros(CompositeValue& value) {
  using F = TransferFnField;
  // A value of another type, or one lacking a field, is left unchanged without any error.
  if (!IsUsable(value, TypeCode::TransferFn)) return;
  // If "den" is a view, its exception comes after "num" has already been trimmed.
  TrimPolynomial(*value.realItem(F::num));
  TrimPolynomial(*value.realItem(F::den));
}
