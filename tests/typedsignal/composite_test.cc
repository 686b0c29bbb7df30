/*
 * Checks the life of composite values, which hold a list of real or complex matrix fields laid out
 * by their type code: creation, reset, copying, assignment and validation. The helpers fill fields
 * by index and read them back in column order, so a case can be written as plain numbers or
 * shapes. Assignment depends on the storage mode of both sides, so those tests compare data
 * pointers and modes as well as elements. The validators return 0 for a valid value and otherwise
 * the code of the first rule broken, so many cases also fix the order of the checks.
 */
#include "typedsignal/composite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Sets a real field to rows x cols with `values` in column order.
void SetReal(CompositeValue& v, std::int32_t k, std::int32_t rows, std::int32_t cols,
             const std::vector<double>& values = {}) {
  // The caller must pass a real field and no more than rows * cols values, as the loop writes
  // straight into the storage. Without values only the shape is set, which is enough for
  // validators that look at sizes.
  RealMatrix& m = *v.realItem(k);
  m.resize(rows, cols);
  for (size_t e = 0; e < values.size(); ++e) m.data[e] = values[e];
}

void SetComplex(CompositeValue& v, std::int32_t k, std::int32_t rows, std::int32_t cols) {
  v.complexItem(k)->resize(rows, cols);
}

// Turns a field into a view of storage the test owns.
void MakeView(RealMatrix& field, const RealMatrix& storage) {
  // The field gives up its own storage first, because the last step overwrites the data pointer.
  // In REF mode the field borrows the elements, so the storage has to outlive its use through the
  // field.
  field.release();
  field.mode = StorageMode::REF;
  field.adoptShape(storage);
  field.data = storage.data;
}

std::vector<double> Elements(const RealMatrix& m) {
  std::vector<double> out;
  // Columns form the outer loop to match the order in which SetReal writes, so a filled field
  // reads back as the same vector.
  for (std::int32_t j = 0; j < m.cols; ++j) {
    for (std::int32_t i = 0; i < m.rows; ++i) out.push_back(m.at(i, j));
  }
  return out;
}

// The defaulted comparison lets whole vectors of shapes be compared in one check.
struct Shape {
  std::int32_t rows, cols;
  bool operator==(const Shape&) const = default;
};

std::vector<Shape> Shapes(const CompositeValue& v) {
  std::vector<Shape> out;
  for (std::int32_t k = 0; k < v.count; ++k) {
    Shape s{};
    // itemShape reports through its reference arguments and serves real and complex fields alike,
    // so no test on the kind is needed here.
    v.itemShape(k, s.rows, s.cols);
    out.push_back(s);
  }
  return out;
}

TEST(CompositeTest, FreshValuesHaveFixedSizeFieldsZeroedAndFreeSizeFieldsEmpty) {
  struct Case {
    TypeCode code;
    std::vector<Shape> shapes;
  };
  // A field starts at full size only if both its dimensions are fixed. The m field of TesseraParam
  // has one fixed column but free rows, so it starts at 0 x 0 and not 0 x 1.
  const Case cases[] = {
      {TypeCode::FilterParam, {{1, 1}, {1, 1}, {1, 1}, {1, 2}, {1, 2}}},
      {TypeCode::ResParam, {{0, 0}, {0, 0}, {0, 0}, {1, 1}}},
      {TypeCode::TransferFn, {{0, 0}, {0, 0}}},
      {TypeCode::StateMtcs, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {TypeCode::TesseraParam, {{0, 0}, {0, 0}}},
      {TypeCode::LatticeParam, {{0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToInt(c.code));
    const CompositeValue v(c.code);
    EXPECT_EQ(v.typeCode, c.code);
    EXPECT_EQ(v.spec, FieldListOf(c.code));
    EXPECT_EQ(Shapes(v), c.shapes);
    for (std::int32_t k = 0; k < v.count; ++k) {
      // The kind is tested before realItem is called, so complex fields are left out of the
      // element check.
      const RealMatrix* real = v.spec[k].kind == FieldKind::Real ? v.realItem(k) : nullptr;
      if (real != nullptr && real->numel > 0) {
        EXPECT_EQ(real->mode, StorageMode::MST);
        EXPECT_EQ(Elements(*real), std::vector<double>(static_cast<size_t>(real->numel), 0.0));
      }
    }
  }
}

// Fields filled with ones, at the list's size when fixed and 2 x 3 when free; the
// fixed-size fields keep their storage through MakeFresh, so it allocates nothing.
TEST(CompositeTest, MakeFreshLeavesAFilledValueAsAFreshOneKeepingFixedStorage) {
  for (TypeCode code : {TypeCode::FilterParam, TypeCode::ResParam, TypeCode::TransferFn,
                        TypeCode::StateMtcs, TypeCode::TesseraParam, TypeCode::LatticeParam}) {
    SCOPED_TRACE(ToInt(code));
    CompositeValue v(code);
    std::vector<const void*> storage;
    for (std::int32_t k = 0; k < v.count; ++k) {
      const FieldSpec& f = v.spec[k];
      // A zero in the list means any size, so one zero is enough to make the field free.
      // TesseraParam's m thus gets 2 x 3 here even though its list asks for one column.
      const bool fixed = f.rows > 0 && f.cols > 0;
      const std::int32_t rows = fixed ? f.rows : 2, cols = fixed ? f.cols : 3;
      if (f.kind == FieldKind::Complex) {
        SetComplex(v, k, rows, cols);
        std::fill_n(v.complexItem(k)->data, rows * cols, Complex{1.0, 1.0});
        // Free fields record null, the pointer they must have once MakeFresh has emptied them; one
        // comparison below then serves both kinds of field. The address is taken after the resize,
        // which may have moved the storage.
        storage.push_back(fixed ? v.complexItem(k)->data : nullptr);
      } else {
        SetReal(v, k, rows, cols, std::vector<double>(static_cast<size_t>(rows * cols), 1.0));
        storage.push_back(fixed ? v.realItem(k)->data : nullptr);
      }
    }
    MakeFresh(v);
    const CompositeValue fresh(code);
    EXPECT_EQ(Shapes(v), Shapes(fresh));
    for (std::int32_t k = 0; k < v.count; ++k) {
      if (v.spec[k].kind == FieldKind::Complex) {
        const ComplexMatrix& m = *v.complexItem(k);
        EXPECT_EQ(static_cast<const void*>(m.data), storage[k]) << k;
        for (std::int32_t e = 0; e < m.numel; ++e) EXPECT_EQ(m.data[e], Complex{}) << k;
      } else {
        const RealMatrix& m = *v.realItem(k);
        EXPECT_EQ(static_cast<const void*>(m.data), storage[k]) << k;
        EXPECT_EQ(Elements(m), Elements(*fresh.realItem(k))) << k;
      }
    }
  }
}

TEST(CompositeTest, CodesWithoutFieldListGiveTheEmptyValue) {
  // Vector and CpxDouble are valid codes but have no fields, so they end up like an unknown code,
  // with a negative type code and no items.
  for (TypeCode code :
       {TypeCode::Dynamic, static_cast<TypeCode>(-7), TypeCode::Vector, TypeCode::CpxDouble}) {
    const CompositeValue v(code);
    EXPECT_LT(ToInt(v.typeCode), 0);
    EXPECT_EQ(v.spec, nullptr);
    EXPECT_EQ(v.items, nullptr);
    EXPECT_EQ(v.count, 0);
  }
}

TEST(CompositeTest, CopyIsDeep) {
  CompositeValue tf(TypeCode::TransferFn);
  SetReal(tf, TransferFnField::num, 1, 2, {1, 2});
  SetReal(tf, TransferFnField::den, 1, 3, {1, 0.5, 0.25});
  CompositeValue copy(tf);
  EXPECT_EQ(copy.typeCode, TypeCode::TransferFn);
  EXPECT_NE(copy.realItem(0)->data, tf.realItem(0)->data);
  EXPECT_EQ(Elements(*copy.realItem(0)), (std::vector<double>{1, 2}));
  EXPECT_EQ(Elements(*copy.realItem(1)), (std::vector<double>{1, 0.5, 0.25}));
  // Writing to the source after the copy shows that the two share no elements.
  tf.realItem(0)->data[0] = 9;
  EXPECT_EQ(copy.realItem(0)->data[0], 1.0);
}

TEST(CompositeTest, AssignCopiesFieldsTakesOverTemporariesAndWritesThroughViews) {
  CompositeValue src(TypeCode::TransferFn);
  SetReal(src, 0, 1, 2, {1, 2});
  SetReal(src, 1, 1, 2, {3, 4});
  // TMP marks storage that an assignment may take over instead of copying.
  src.realItem(1)->mode = StorageMode::TMP;
  double* tmpStorage = src.realItem(1)->data;

  CompositeValue dst(TypeCode::TransferFn);
  RealMatrix numStorage(1, 2);
  // The view has the same 1 x 2 shape as the source field, so the values can be written into the
  // borrowed storage.
  MakeView(*dst.realItem(0), numStorage);
  dst.assign(&src);

  EXPECT_EQ(Elements(numStorage), (std::vector<double>{1, 2}));
  // The pointer moves to the destination and the modes change with it: the source is left as a REF
  // view and the destination becomes MST, so the storage still has a single owner.
  EXPECT_EQ(dst.realItem(1)->data, tmpStorage);
  EXPECT_EQ(src.realItem(1)->mode, StorageMode::REF);
  EXPECT_EQ(dst.realItem(1)->mode, StorageMode::MST);

  // A const source is copied, never taken over.
  CompositeValue src2(TypeCode::TransferFn);
  SetReal(src2, 1, 1, 1, {5});
  src2.realItem(1)->mode = StorageMode::TMP;
  // src2 itself is not const; the type of the pointer passed to assign decides between copying and
  // taking over.
  const CompositeValue& constSrc = src2;
  dst.assign(&constSrc);
  EXPECT_EQ(src2.realItem(1)->mode, StorageMode::TMP);
  EXPECT_EQ(Elements(*dst.realItem(1)), (std::vector<double>{5}));
}

TEST(CompositeTest, AssignFromNoneEmptiesTheValue) {
  // FilterParam is used because its fields have storage from the start, so there is something to
  // drop.
  CompositeValue v(TypeCode::FilterParam);
  v.assign(nullptr);
  EXPECT_LT(ToInt(v.typeCode), 0);
  EXPECT_EQ(v.spec, nullptr);
  EXPECT_EQ(v.count, 0);
  EXPECT_EQ(CheckDims(v), 0);  // no fields to fail
}

TEST(CompositeTest, AssignFromAnotherTypeTouchesOnlyFieldsOfTheSameKind) {
  CompositeValue res(TypeCode::ResParam);
  CompositeValue tf(TypeCode::TransferFn);
  SetReal(tf, 0, 1, 3, {1, 2, 3});
  res.assign(&tf);  // z and w are complex: the real fields of tf do not fit them
  EXPECT_EQ(res.complexItem(0)->numel, 0);
  EXPECT_EQ(res.complexItem(1)->numel, 0);
  // tf has two fields, so d at index 3 has no counterpart and keeps its initial 1 x 1 shape.
  EXPECT_EQ(res.realItem(3)->numel, 1);
}

TEST(CompositeTest, CheckDims) {
  struct Case {
    const char* what;
    void (*edit)(CompositeValue&);
    int expected;
  };
  // CheckDims answers 0 or 1 and does not say which field failed. The w case shows that two
  // elements are not enough: a column does not fit a field listed as 1 x 2.
  const Case cases[] = {
      {"fresh", [](CompositeValue&) {}, 0},
      {"w 2 x 1", [](CompositeValue& v) { SetReal(v, FilterParamField::w, 2, 1); }, 1},
      {"order empty", [](CompositeValue& v) { SetReal(v, FilterParamField::order, 0, 0); }, 1},
      {"R 1 x 3", [](CompositeValue& v) { SetReal(v, FilterParamField::R, 1, 3); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompositeValue v(TypeCode::FilterParam);
    c.edit(v);
    EXPECT_EQ(CheckDims(v), c.expected);
  }
  CompositeValue res(TypeCode::ResParam);
  EXPECT_EQ(CheckDims(res), 1);  // z needs at least one column
  SetComplex(res, 0, 1, 3);
  SetComplex(res, 1, 1, 3);
  SetReal(res, 2, 1, 3);
  EXPECT_EQ(CheckDims(res), 0);
}

// One row of scalar inputs in field order; w0 and w1 fill the two columns of w, and r0 and r1
// those of R.
struct FilterCase {
  const char* what;
  double fclass, type, order, w0, w1, r0, r1;
  int expected;
};

TEST(CompositeTest, ValidateFilterParam) {
  // Class and type select which later rules apply. Edges must lie strictly between 0 and 0.5;
  // types 2 and 3 also need w0 < w1 and an even order. Ripple is ignored for class 0, R[0] must be
  // positive for classes 2 and 3, and class 4 needs both values positive and rising, so [3 1]
  // gives 8. Fractions are cut toward zero, which is why -0.5 passes as class 0.
  const FilterCase cases[] = {
      {"lowpass", 0, 0, 2, 0.2, 0, 0, 0, 0},
      {"class 1.9 reads as 1", 1.9, 0, 2, 0.2, 0, 0, 0, 0},
      {"class -0.5 reads as 0", -0.5, 0, 2, 0.2, 0, 0, 0, 0},
      {"class 5", 5, 0, 2, 0.2, 0, 0, 0, 1},
      {"class NaN", NAN, 0, 2, 0.2, 0, 0, 0, 1},
      {"type -1", 0, -1, 2, 0.2, 0, 0, 0, 2},
      {"type 4", 0, 4, 2, 0.2, 0, 0, 0, 2},
      {"order 0.5", 0, 0, 0.5, 0.2, 0, 0, 0, 3},
      {"w0 0", 0, 0, 1, 0, 0, 0, 0, 4},
      {"w0 0.5", 0, 0, 1, 0.5, 0, 0, 0, 4},
      {"band w1 0.5", 0, 2, 2, 0.1, 0.5, 0, 0, 4},
      {"band w reversed", 0, 2, 2, 0.2, 0.1, 0, 0, 5},
      {"band odd order", 0, 2, 3, 0.1, 0.2, 0, 0, 9},
      {"band even order", 0, 3, 4, 0.1, 0.2, 0, 0, 0},
      {"class 2 ripple 0", 2, 0, 2, 0.2, 0, 0, 0, 6},
      {"class 3 ripple", 3, 0, 2, 0.2, 0, 0.5, 0, 0},
      {"class 4 R [0 1]", 4, 0, 2, 0.2, 0, 0, 1, 6},
      {"class 4 R [1 0]", 4, 0, 2, 0.2, 0, 1, 0, 7},
      {"class 4 R [3 1]", 4, 0, 2, 0.2, 0, 3, 1, 8},
      {"class 4 R [1 40]", 4, 0, 2, 0.2, 0, 1, 40, 0},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.what);
    CompositeValue v(TypeCode::FilterParam);
    SetReal(v, FilterParamField::fclass, 1, 1, {c.fclass});
    SetReal(v, FilterParamField::type, 1, 1, {c.type});
    SetReal(v, FilterParamField::order, 1, 1, {c.order});
    SetReal(v, FilterParamField::w, 1, 2, {c.w0, c.w1});
    SetReal(v, FilterParamField::R, 1, 2, {c.r0, c.r1});
    EXPECT_EQ(ValidateFilterParam(v), c.expected);
  }
}

TEST(CompositeTest, ValidateFilterParamOfFreshBadlyShapedAndForeignValues) {
  const CompositeValue fresh(TypeCode::FilterParam);
  // Class 0 and type 0 are valid, so the zero order is the first rule broken; the zero edge would
  // give 4 but is checked later.
  EXPECT_EQ(ValidateFilterParam(fresh), 3);
  CompositeValue column(TypeCode::FilterParam);
  SetReal(column, FilterParamField::order, 1, 1, {2});
  SetReal(column, FilterParamField::w, 1, 2, {0.1, 0.2});
  EXPECT_EQ(ValidateFilterParam(column), 0);
  SetReal(column, FilterParamField::w, 2, 1, {0.1, 0.2});
  // Same values, other shape: code 10 comes from the dimensions alone. It is also the answer for a
  // value of another type or of none.
  EXPECT_EQ(ValidateFilterParam(column), 10);
  EXPECT_EQ(ValidateFilterParam(CompositeValue(TypeCode::ResParam)), 10);
  EXPECT_EQ(ValidateFilterParam(CompositeValue()), 10);
}

TEST(CompositeTest, ValidateResParam) {
  struct Case {
    std::int32_t z, w, r;
    int expected;
  };
  // The number of elements counts, not the orientation: a 1 x 3 z goes with a 3 x 1 w. With all
  // lengths 0 they agree, yet the empty z is reported first as 1.
  const Case cases[] = {{3, 3, 3, 0}, {3, 3, 2, 2}, {3, 2, 3, 2}, {0, 0, 0, 1}, {1, 1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.z << " " << c.w << " " << c.r);
    CompositeValue v(TypeCode::ResParam);
    SetComplex(v, ResParamField::z, 1, c.z);
    SetComplex(v, ResParamField::w, c.w, 1);  // shapes are not examined
    SetReal(v, ResParamField::r, 1, c.r);
    // An empty d must not affect the result, so it is emptied in each case.
    SetReal(v, ResParamField::d, 0, 0);
    EXPECT_EQ(ValidateResParam(v), c.expected);
  }
  EXPECT_EQ(ValidateResParam(CompositeValue(TypeCode::TransferFn)), 1);
}

TEST(CompositeTest, ValidateTransferFnLooksAtTrimmedLengthsAndChangesNothing) {
  struct Case {
    std::vector<double> num, den;
    int expected;
  };
  // The first numerator has four stored elements against three, but only two after its leading
  // zeros, so it passes. The reverse happens with {1, 2, 3} over {0, 1, 1}: three against two
  // gives 3. Equal trimmed lengths are accepted.
  const Case cases[] = {
      {{0, 0, 1, 2}, {1, 3, 2}, 0}, {{0, 0, 0}, {1, 3, 2}, 1}, {{}, {1}, 1}, {{1}, {0, 0}, 2},
      {{1, 2, 3}, {0, 1, 1}, 3},    {{1, 2}, {0, 1, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.num.size() << "/" << c.den.size());
    CompositeValue v(TypeCode::TransferFn);
    SetReal(v, TransferFnField::num, 1, static_cast<std::int32_t>(c.num.size()), c.num);
    SetReal(v, TransferFnField::den, 1, static_cast<std::int32_t>(c.den.size()), c.den);
    EXPECT_EQ(ValidateTransferFn(v), c.expected);
    // The zeros must still be there: validation measures the trimmed length without trimming the
    // value.
    EXPECT_EQ(Elements(*v.realItem(TransferFnField::num)), c.num);
  }
}

TEST(CompositeTest, TrimLeadingZeros) {
  struct Case {
    std::vector<double> num, trimmedNum;
    std::vector<double> den, trimmedDen;
  };
  // Negative zero compares equal to zero and is trimmed too. A polynomial of zeros alone loses all
  // its elements.
  const Case cases[] = {
      {{0, 0, 1, 2}, {1, 2}, {1, 3, 2}, {1, 3, 2}},
      {{0, 0, 0}, {}, {0, 1}, {1}},
      {{-0.0, 5}, {5}, {}, {}},
  };
  for (const Case& c : cases) {
    CompositeValue v(TypeCode::TransferFn);
    SetReal(v, TransferFnField::num, 1, static_cast<std::int32_t>(c.num.size()), c.num);
    SetReal(v, TransferFnField::den, 1, static_cast<std::int32_t>(c.den.size()), c.den);
    TrimLeadingZeros(v);
    for (auto [k, expected] : {std::pair{0, &c.trimmedNum}, std::pair{1, &c.trimmedDen}}) {
      const RealMatrix& p = *v.realItem(k);
      EXPECT_EQ(Elements(p), *expected);
      // An emptied field becomes 0 rows with null data, not a 1 x 0 row, even though it was set up
      // with one row.
      EXPECT_EQ(p.rows, expected->empty() ? 0 : 1);
      EXPECT_EQ(p.mode, StorageMode::MST);
      if (expected->empty()) {
        EXPECT_EQ(p.data, nullptr);
      }
    }
  }
}

TEST(CompositeTest, TrimLeadingZerosOfAColumnGivesARow) {
  CompositeValue v(TypeCode::TransferFn);
  SetReal(v, TransferFnField::num, 3, 1, {0, 4, 5});
  TrimLeadingZeros(v);
  EXPECT_EQ(v.realItem(0)->rows, 1);
  EXPECT_EQ(Elements(*v.realItem(0)), (std::vector<double>{4, 5}));
}

TEST(CompositeTest, TrimLeadingZerosOfAViewThrows) {
  CompositeValue v(TypeCode::TransferFn);
  RealMatrix storage(1, 2);
  // Trimming would have to reshape storage the field does not own, so a view is refused. The last
  // check shows that the field still points at the same storage after the throw.
  MakeView(*v.realItem(TransferFnField::den), storage);
  EXPECT_THROW(TrimLeadingZeros(v), MatrixViewError);
  EXPECT_EQ(v.realItem(TransferFnField::den)->data, storage.data);
}

TEST(CompositeTest, ValidateTesseraParam) {
  struct Case {
    Shape m, M;
    int expected;
  };
  // m must be an n x 1 column and M an n x n square with the same n, at least 1. A row of three
  // elements fails although its count would fit.
  const Case cases[] = {
      {{3, 1}, {3, 3}, 0}, {{1, 3}, {3, 3}, 1}, {{3, 1}, {3, 2}, 1},
      {{3, 1}, {2, 2}, 1}, {{0, 0}, {0, 0}, 1}, {{1, 1}, {1, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.m.rows << "x" << c.m.cols << " " << c.M.rows << "x" << c.M.cols);
    CompositeValue v(TypeCode::TesseraParam);
    SetReal(v, TesseraParamField::m, c.m.rows, c.m.cols);
    SetReal(v, TesseraParamField::M, c.M.rows, c.M.cols);
    EXPECT_EQ(ValidateTesseraParam(v), c.expected);
  }
}

TEST(CompositeTest, ValidateTesseraParamRefusesWhatIsNotItsType) {
  EXPECT_EQ(ValidateTesseraParam(CompositeValue()), 1);
  // Two real fields of shapes that would pass as m and M.
  CompositeValue lattice(TypeCode::LatticeParam);
  // With 1 x 1 fields the shape rules hold, so only the type code can cause the refusal.
  SetReal(lattice, LatticeParamField::k, 1, 1);
  SetReal(lattice, LatticeParamField::v, 1, 1);
  EXPECT_EQ(ValidateTesseraParam(lattice), 1);

  CompositeValue v(TypeCode::TesseraParam);
  SetReal(v, TesseraParamField::m, 2, 1);
  SetReal(v, TesseraParamField::M, 2, 2);
  // The value has to be valid here, so that the null field is the one possible cause of the next
  // result.
  ASSERT_EQ(ValidateTesseraParam(v), 0);
  void* const field = v.items[TesseraParamField::M];
  v.items[TesseraParamField::M] = nullptr;
  EXPECT_EQ(ValidateTesseraParam(v), 1);
  // The field goes back before v is destroyed, because v can no longer reach it for release while
  // the slot is null.
  v.items[TesseraParamField::M] = field;
}

TEST(CompositeTest, ValidateStateMtcs) {
  struct Case {
    Shape a, b, c, d;
    int expected;
  };
  // A is n x n, B is n x m, C is p x n and D is p x m; the last case has n = 2, m = 3 and p = 4. D
  // may be empty, while an empty A, B or C gives 1 before any sizes are compared.
  const Case cases[] = {
      {{2, 2}, {2, 1}, {1, 2}, {1, 1}, 0}, {{2, 2}, {2, 1}, {1, 2}, {0, 0}, 0},
      {{0, 0}, {2, 1}, {1, 2}, {1, 1}, 1}, {{2, 2}, {0, 0}, {1, 2}, {1, 1}, 1},
      {{2, 2}, {2, 1}, {0, 0}, {1, 1}, 1}, {{2, 3}, {2, 1}, {1, 2}, {1, 1}, 2},
      {{2, 2}, {3, 1}, {1, 2}, {1, 1}, 2}, {{2, 2}, {2, 1}, {1, 3}, {1, 1}, 2},
      {{2, 2}, {2, 1}, {1, 2}, {2, 1}, 2}, {{2, 2}, {2, 3}, {4, 2}, {4, 3}, 0},
  };
  for (const Case& c : cases) {
    CompositeValue v(TypeCode::StateMtcs);
    SetReal(v, StateMtcsField::A, c.a.rows, c.a.cols);
    SetReal(v, StateMtcsField::B, c.b.rows, c.b.cols);
    SetReal(v, StateMtcsField::C, c.c.rows, c.c.cols);
    SetReal(v, StateMtcsField::D, c.d.rows, c.d.cols);
    EXPECT_EQ(ValidateStateMtcs(v), c.expected);
  }
}

TEST(CompositeTest, ValidateLatticeParam) {
  struct Case {
    std::int32_t k, v;
    int expected;
  };
  // v needs exactly one element more than k, so 2 goes with 3 and both 2 and 4 give 3. Empty
  // vectors have their own codes, tested before the lengths are compared.
  const Case cases[] = {{2, 3, 0}, {0, 3, 1}, {2, 0, 2}, {2, 2, 3}, {2, 4, 3}, {1, 2, 0}};
  for (const Case& c : cases) {
    CompositeValue v(TypeCode::LatticeParam);
    SetReal(v, LatticeParamField::k, 1, c.k);
    SetReal(v, LatticeParamField::v, 1, c.v);
    EXPECT_EQ(ValidateLatticeParam(v), c.expected);
  }
}

}  // namespace
