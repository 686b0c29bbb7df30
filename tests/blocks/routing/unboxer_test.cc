// unboxer through the harness: ports from the dialog, the width checks, and the signal
// it writes from vectors of every length, null handles and views.
#include <cmath>
#include <limits>

#include "tests/blocks/routing/routing_support.h"

namespace routing_test {
namespace {

// Checks how the unboxer turns a vector given by handle into a double signal of fixed width. The
// dialog holds width, complexity and fill selector in that order: the first two shape the ports,
// and the third picks zero or NaN for the elements past the vector's end. Most value tests start a
// block with Unboxer, set a handle, step, and compare the whole output port. The vector behind the
// handle has to stay alive until the step has read it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both are 0 because inputs and outputs are numbered separately.
enum Port { kIn = 0, kOut = 0 };

// In these tests complexity 1 gives a real output and 0 or 2 a complex one; fill 2 gives NaN,
// while 1 and 3 give zero.
std::unique_ptr<sfsim::BlockHarness> Unboxer(double width, double complexity, double fill) {
  auto h = Open("unboxer", {Num(width), Num(complexity), Num(fill)});
  EXPECT_TRUE(Sized(*h));
  EXPECT_TRUE(Start(*h));
  return h;
}

// Reads as many elements as the port declares, so comparing the result checks the width too. Meant
// for a real port; ComplexOutput is its counterpart.
std::vector<double> RealOutput(sfsim::BlockHarness& h) {
  std::vector<double> y;
  for (int k = 0; k < ssGetOutputPortWidth(h.S(), kOut); ++k) y.push_back(h.outputDouble(kOut, k));
  return y;
}

std::vector<cd> ComplexOutput(sfsim::BlockHarness& h) {
  std::vector<cd> y;
  for (int k = 0; k < ssGetOutputPortWidth(h.S(), kOut); ++k) y.push_back(h.outputComplex(kOut, k));
  return y;
}

struct PortCase {
  double width;
  double complexity;
  int wantWidth;
  bool complex;
  const char* vectorType;
};

TEST(Unboxer, DeclaresItsPortsFromTheDialog) {
  const PortCase cases[] = {
      {5, 1, 5, false, "Vector"},
      {2.9, 1, 2, false, "Vector"},
      {3, 0, 3, true, "CpxVector"},
      {3, 2, 3, true, "CpxVector"},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " complexity " << c.complexity);
    auto h = Open("unboxer", {Num(c.width), Num(c.complexity), Num(1)});
    ASSERT_TRUE(Sized(*h));
    SimStruct* S = h->S();
    ASSERT_EQ(ssGetNumInputPorts(S), 1);
    ASSERT_EQ(ssGetNumOutputPorts(S), 1);
    EXPECT_EQ(ssGetInputPortWidth(S, kIn), 1);
    EXPECT_EQ(ssGetInputPortDataType(S, kIn), h->typeId(c.vectorType));
    // The input stays real even for a CpxVector, since the signal is a handle and the complex
    // numbers lie behind it.
    EXPECT_EQ(ssGetInputPortComplexSignal(S, kIn), COMPLEX_NO);
    EXPECT_EQ(ssGetInputPortDirectFeedThrough(S, kIn), 1);
    EXPECT_EQ(ssGetOutputPortWidth(S, kOut), c.wantWidth);
    EXPECT_EQ(ssGetOutputPortDataType(S, kOut), SS_DOUBLE);
    EXPECT_EQ(ssGetOutputPortComplexSignal(S, kOut), c.complex ? COMPLEX_YES : COMPLEX_NO);
    ASSERT_TRUE(h->initializeSampleTimes());
    EXPECT_EQ(ssGetSampleTime(S, 0), INHERITED_SAMPLE_TIME);
  }
}

struct WidthCase {
  ParamMaker width;
  const char* message;
};

TEST(Unboxer, RefusesBadWidthsInSizesAndInTheParameterCheck) {
  // 0.5 is cut to 0 and so is too small. The infinities count as too small or too large by their
  // sign, and anything but one real double gets the type message.
  const WidthCase cases[] = {
      {[] { return Num(0.5); }, "Output width must be 1 at least!"},
      {[] { return Num(-1); }, "Output width must be 1 at least!"},
      {[] { return Num(0); }, "Output width must be 1 at least!"},
      {[] { return Num(-HUGE_VAL); }, "Output width must be 1 at least!"},
      {[] { return Num(1e12); }, "Output width must be 2147483647 at most!"},
      {[] { return Num(HUGE_VAL); }, "Output width must be 2147483647 at most!"},
      {[] {
         return Row({1, 2});
       },
       "Invalid type of width parameter!"},
      {[] { return CpxNum(3, 1); }, "Invalid type of width parameter!"},
      {[] { return Int8Num(3); }, "Invalid type of width parameter!"},
  };
  for (const WidthCase& c : cases) {
    auto h = Open("unboxer", {c.width(), Num(1), Num(1)});
    EXPECT_EQ(SizesError(*h), c.message);
    // The parameter check has to refuse the width on its own, with the same message as sizes.
    EXPECT_FALSE(h->checkParameters());
    EXPECT_EQ(h->errorStatus(), c.message);
  }
}

struct RealCase {
  double width;
  double fill;
  std::vector<double> vector;  // as a 1 x n row; empty: a null handle
  // This flag alone decides whether a null handle is sent. When it is false, an empty vector goes
  // in as a 1 x 0 matrix behind a valid handle.
  bool null;
  std::vector<double> want;
};

TEST(Unboxer, WritesRealVectorsCutOrFilledToTheWidth) {
  // The selector is cut to a whole number, so 2.5 fills with NaN just as 2 does. At width 2 the
  // four elements are cut to 1 and 2 and no fill is used.
  const RealCase cases[] = {
      {5, 1, {1, 2, 3}, false, {1, 2, 3, 0, 0}},
      {5, 2, {1, 2, 3}, false, {1, 2, 3, kNaN, kNaN}},
      {5, 2.5, {1, 2, 3}, false, {1, 2, 3, kNaN, kNaN}},
      {5, 3, {1, 2, 3}, false, {1, 2, 3, 0, 0}},
      {2, 2, {1, 2, 3, 4}, false, {1, 2}},
      {3, 2, {}, false, {kNaN, kNaN, kNaN}},
      {3, 1, {}, true, {0, 0, 0}},
      {3, 2, {}, true, {kNaN, kNaN, kNaN}},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " fill " << c.fill << " n "
                                    << c.vector.size() << (c.null ? " null" : ""));
    auto h = Unboxer(c.width, 1, c.fill);
    RealMatrix v;
    Fill(v, 1, static_cast<std::int32_t>(c.vector.size()), c.vector);
    h->setInputHandle(kIn, 0, c.null ? nullptr : &v);
    ASSERT_TRUE(h->outputs());
    EXPECT_TRUE(SameElements(RealOutput(*h), c.want));
  }
}

TEST(Unboxer, WritesComplexVectorsWithBothPartsFilled) {
  for (double fill : {1.0, 2.0}) {
    auto h = Unboxer(3, 0, fill);
    ComplexMatrix v;
    Fill(v, 1, 1, {cd(1, 2)});
    h->setInputHandle(kIn, 0, &v);
    ASSERT_TRUE(h->outputs());
    // The fill goes into both parts; NaN in the real part alone would leave a zero imaginary part
    // and fail the comparison.
    const double f = fill == 2.0 ? kNaN : 0.0;
    EXPECT_TRUE(SameElements(ComplexOutput(*h), {cd(1, 2), cd(f, f), cd(f, f)})) << fill;
  }
}

TEST(Unboxer, ReadsAVectorOfAnyShapeInColumnOrder) {
  auto h = Unboxer(6, 1, 1);
  RealMatrix v;
  // Column 0 holds 1 and 2, column 1 holds 3 and 4. Width 6 leaves two places for the zero fill.
  Fill(v, 2, 2, {1, 2, 3, 4});
  h->setInputHandle(kIn, 0, &v);
  ASSERT_TRUE(h->outputs());
  EXPECT_TRUE(SameElements(RealOutput(*h), {1, 2, 3, 4, 0, 0}));
}

TEST(Unboxer, ReadsAViewIntoALargerMatrixWithoutItsGap) {
  // Rows 0 and 1 of a 3 x 2 matrix: a 2 x 2 view with a gap of one element per column.
  RealMatrix whole;
  Fill(whole, 3, 2, {1, 2, 99, 3, 4, 99});
  // A REF view borrows its elements from whole, which must therefore outlive it. Columns lie rows
  // plus gap apart, 2 + 1 = 3, so the second column starts at element 3. A read that ignored the
  // gap would give 1, 2, 99, 3.
  RealMatrix view(2, 2, StorageMode::REF);
  view.data = whole.data;
  view.gap = 1;
  auto h = Unboxer(4, 1, 1);
  h->setInputHandle(kIn, 0, &view);
  ASSERT_TRUE(h->outputs());
  EXPECT_TRUE(SameElements(RealOutput(*h), {1, 2, 3, 4}));
}

TEST(Unboxer, AChangedFillSelectorTakesEffectAtTheNextStep) {
  auto h = Unboxer(3, 1, 1);
  RealMatrix v;
  Fill(v, 1, 1, {7});
  h->setInputHandle(kIn, 0, &v);
  ASSERT_TRUE(h->outputs());
  EXPECT_TRUE(SameElements(RealOutput(*h), {7, 0, 0}));
  // Parameters count from 0, so 2 is the fill selector. The block is not started again, so a
  // selector read only at start would still give zeros in the step below.
  ASSERT_TRUE(h->tuneParameter(2, Num(2))) << h->errorStatus();
  ASSERT_TRUE(h->outputs());
  EXPECT_TRUE(SameElements(RealOutput(*h), {7, kNaN, kNaN}));
}

}  // namespace
}  // namespace routing_test
