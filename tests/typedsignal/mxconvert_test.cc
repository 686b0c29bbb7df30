/*
 * Checks the conversions between the matrices and MATLAB arrays in both directions, the resizing
 * of an array in place, and the conversion of a composite value to a MATLAB struct. Arrays made
 * here are held by `MxPtr`, which destroys them at the end of the scope. Matrix elements are
 * complex pairs, while the arrays keep real and imaginary parts in two separate blocks, so the two
 * are compared through `RealParts` and `ImagParts`.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/typedsignal/mx_support.h"
#include "typedsignal/composite.h"
#include "typedsignal/matrix.h"

namespace {

using V = std::vector<double>;

// A 2 x 2 view with gap 1 over the 3 x 2 storage `owner` holding 1..6.
template <typename M>
M CornerView(M& owner) {
  // The owner must hold 3 x 2 elements and outlive the result, which stays a view of its storage
  // after the return.
  M view(owner, StorageMode::REF);
  view.rows = 2;
  view.numel = 4;
  view.gap = 1;
  return view;
}

TEST(MxConvertTest, ToMxArrayCopiesColumnsWithoutTheGap) {
  RealMatrix owner(3, 2);
  for (int e = 0; e < 6; ++e) owner.data[e] = e + 1;
  RealMatrix view = CornerView(owner);
  MxPtr a(ToMxArray(view));
  EXPECT_EQ(mxGetM(a.get()), 2u);
  EXPECT_EQ(mxGetN(a.get()), 2u);
  EXPECT_FALSE(mxIsComplex(a.get()));
  EXPECT_EQ(RealParts(a.get()), (V{1, 2, 4, 5}));

  MxPtr empty(ToMxArray(RealMatrix()));
  EXPECT_EQ(mxGetNumberOfElements(empty.get()), 0u);
}

TEST(MxConvertTest, ToMxArrayOfComplexSplitsTheParts) {
  ComplexMatrix m(1, 3);
  // Element 2, for example, is 2 - 3i, so no real part equals its imaginary part and swapped parts
  // would show.
  for (int e = 0; e < 3; ++e) m.data[e] = {double(e), -double(e) - 1};
  MxPtr a(ToMxArray(m));
  ASSERT_TRUE(mxIsComplex(a.get()));
  EXPECT_EQ(mxGetM(a.get()), 1u);
  EXPECT_EQ(mxGetN(a.get()), 3u);
  EXPECT_EQ(RealParts(a.get()), (V{0, 1, 2}));
  EXPECT_EQ(ImagParts(a.get()), (V{-1, -2, -3}));
}

TEST(MxConvertTest, CopyToMxArrayBetweenRealAndComplex) {
  RealMatrix real(2, 1);
  real.data[0] = 3;
  real.data[1] = 4;
  MxPtr complex = MakeArray(2, 1, {9, 9}, {9, 9});
  // The imaginary parts are set to 0; leaving the old 9s would turn 3 into 3 + 9i.
  real.copyToMxArray(complex.get());
  EXPECT_EQ(RealParts(complex.get()), (V{3, 4}));
  EXPECT_EQ(ImagParts(complex.get()), (V{0, 0}));

  ComplexMatrix cpx(2, 1);
  cpx.data[0] = {1, 2};
  cpx.data[1] = {3, 4};
  MxPtr realArray = MakeArray(2, 1, {9, 9});
  // A real array has no place for imaginary parts, so they are dropped and 1 + 2i arrives as 1.
  cpx.copyToMxArray(realArray.get());
  EXPECT_EQ(RealParts(realArray.get()), (V{1, 3}));
}

TEST(MxConvertTest, CopyToALargerArrayFillsZerosInsteadOfReadingPastTheMatrix) {
  RealMatrix m(1, 2);
  m.data[0] = 5;
  m.data[1] = 6;
  MxPtr a = MakeArray(2, 2, {9, 9, 9, 9});
  // The array's size decides how much is written. Its two surplus elements become 0 instead of
  // keeping 9.
  m.copyToMxArray(a.get());
  EXPECT_EQ(RealParts(a.get()), (V{5, 6, 0, 0}));
}

TEST(MxConvertTest, AssignFromMxArrayTakesShapeAndElements) {
  ComplexMatrix m;
  MxPtr real = MakeArray(1, 3, {1, 2, 3});
  // A complex matrix accepts a real array and gets zero imaginary parts. The same matrix is then
  // reused for 2 x 1 and 0 x 0, so each call has to replace the former shape.
  m.assignFromMxArray(real.get());
  ASSERT_EQ(m.rows, 1);
  ASSERT_EQ(m.cols, 3);
  EXPECT_EQ(m.gap, 0);
  for (int e = 0; e < 3; ++e) EXPECT_EQ(m.data[e], Complex(e + 1, 0));

  MxPtr column = MakeArray(2, 1, {7, 8}, {-7, -8});
  m.assignFromMxArray(column.get());
  ASSERT_EQ(m.rows, 2);
  ASSERT_EQ(m.cols, 1);
  EXPECT_EQ(m.data[1], Complex(8, -8));

  MxPtr empty = MakeArray(0, 0, {});
  m.assignFromMxArray(empty.get());
  EXPECT_EQ(m.numel, 0);
  EXPECT_EQ(m.data, nullptr);
}

TEST(MxConvertTest, AssignFromMxArrayIntoAViewWritesThroughOrThrows) {
  ComplexMatrix owner(3, 2);
  ComplexMatrix view = CornerView(owner);
  MxPtr same = MakeArray(2, 2, {1, 2, 3, 4}, {5, 6, 7, 8});
  view.assignFromMxArray(same.get());
  // Column order with the gap: the first element goes to index 0 and the fourth to index 4, since
  // the second column starts at 3.
  EXPECT_EQ(owner.data[0], Complex(1, 5));
  EXPECT_EQ(owner.data[2], Complex(0, 0));  // the gap is skipped
  EXPECT_EQ(owner.data[4], Complex(4, 8));

  // Four elements as in the view, but in another shape. That would need a reshape, which a view
  // refuses, and it must come out of the failed call unchanged.
  MxPtr other = MakeArray(1, 4, {1, 2, 3, 4});
  EXPECT_THROW(view.assignFromMxArray(other.get()), MatrixViewError);
  EXPECT_EQ(view.rows, 2);
  EXPECT_EQ(view.cols, 2);
  EXPECT_EQ(view.data, owner.data);
}

TEST(MxConvertTest, ResizeMxArrayKeepsWhatFits) {
  struct Case {
    size_t rows, cols;
    V re, im;
  };
  // The array starts as the row [1 2]. What is kept follows the linear order, not the position:
  // growing to 2 x 2 puts the 2 below the 1, in the first column.
  const Case cases[] = {
      {2, 2, {1, 2, 0, 0}, {3, 4, 0, 0}},
      {1, 1, {1}, {3}},
      {1, 2, {1, 2}, {3, 4}},
      {0, 3, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols);
    MxPtr a = MakeArray(1, 2, {1, 2}, {3, 4});
    resizeMxArray(a.get(), c.rows, c.cols);
    EXPECT_EQ(mxGetM(a.get()), c.rows);
    EXPECT_EQ(mxGetN(a.get()), c.cols);
    EXPECT_EQ(RealParts(a.get()), c.re);
    if (c.rows * c.cols > 0) {
      EXPECT_EQ(ImagParts(a.get()), c.im);
    }
  }
}

TEST(MxConvertTest, ResizeMxArrayFromNothingAndBackAgain) {
  MxPtr a = MakeArray(0, 0, {});
  resizeMxArray(a.get(), 3, 1);
  EXPECT_EQ(RealParts(a.get()), (V{0, 0, 0}));
  mxGetPr(a.get())[2] = 5;
  resizeMxArray(a.get(), 0, 0);
  EXPECT_EQ(mxGetNumberOfElements(a.get()), 0u);
  resizeMxArray(a.get(), 1, 4);
  // Just the count is checked after the way through 0 x 0; the contents are left open.
  EXPECT_EQ(RealParts(a.get()).size(), 4u);
}

TEST(MxConvertTest, ToMxStructOfAFreshResParam) {
  const CompositeValue res(TypeCode::ResParam);
  MxPtr s(ToMxStruct(res));
  ASSERT_TRUE(mxIsStruct(s.get()));
  EXPECT_EQ(mxGetM(s.get()), 1u);
  EXPECT_EQ(mxGetN(s.get()), 1u);
  ASSERT_EQ(mxGetNumberOfFields(s.get()), 4);
  struct Expected {
    const char* name;
    bool complex;
    size_t rows, cols;
  };
  const Expected fields[] = {
      {"z", true, 0, 0}, {"w", true, 0, 0}, {"r", false, 0, 0}, {"d", false, 1, 1}};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(fields[k].name);
    EXPECT_EQ(std::string(mxGetFieldNameByNumber(s.get(), k)), fields[k].name);
    // A borrowed pointer: the struct owns its field arrays and destroys them with itself, so this
    // one must not go into an `MxPtr`.
    const mxArray* f = mxGetFieldByNumber(s.get(), 0, k);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(mxIsDouble(f));
    EXPECT_EQ(mxIsComplex(f), fields[k].complex);
    EXPECT_EQ(mxGetM(f), fields[k].rows);
    EXPECT_EQ(mxGetN(f), fields[k].cols);
  }
  EXPECT_EQ(mxGetPr(mxGetFieldByNumber(s.get(), 0, 3))[0], 0.0);
}

TEST(MxConvertTest, ToMxStructCopiesFieldValues) {
  CompositeValue res(TypeCode::ResParam);
  ComplexMatrix& z = *res.complexItem(ResParamField::z);
  z.resize(1, 2);
  z.data[0] = {0, 1};
  z.data[1] = {0, -1};
  RealMatrix& r = *res.realItem(ResParamField::r);
  r.resize(1, 2);
  r.data[0] = 0.25;
  r.data[1] = 0.5;
  // `d` already has its one element in a new value, whereas `z` and `r` start out empty and had to
  // be resized first.
  res.realItem(ResParamField::d)->data[0] = 2;
  MxPtr s(ToMxStruct(res));
  // The same enumerators index the items of the value and the fields of the struct, so both must
  // keep one order.
  const mxArray* zf = mxGetFieldByNumber(s.get(), 0, ResParamField::z);
  EXPECT_EQ(mxGetN(zf), 2u);
  EXPECT_EQ(RealParts(zf), (V{0, 0}));
  EXPECT_EQ(ImagParts(zf), (V{1, -1}));
  EXPECT_EQ(RealParts(mxGetFieldByNumber(s.get(), 0, ResParamField::r)), (V{0.25, 0.5}));
  EXPECT_EQ(RealParts(mxGetFieldByNumber(s.get(), 0, ResParamField::d)), (V{2}));
}

TEST(MxConvertTest, ToMxStructOfTheEmptyValueHasNoFields) {
  MxPtr s(ToMxStruct(CompositeValue()));
  ASSERT_TRUE(mxIsStruct(s.get()));
  EXPECT_EQ(mxGetNumberOfFields(s.get()), 0);
}

}  // namespace
