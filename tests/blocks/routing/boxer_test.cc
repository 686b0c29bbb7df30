// boxer through the harness: ports from the dialog, the width checks, and the vector it
// publishes under both NaN policies.
#include <cmath>
#include <limits>

#include "tests/blocks/routing/routing_support.h"

namespace routing_test {
namespace {

// Drives the boxer block from its three dialog values (width, complexity selector, NaN policy) to
// the matrix handle on its output port. The early tests stop after the sizing calls and look at
// the declared ports or the error text. The later ones start a block through the Boxer helper, set
// each input element, run output steps and read the published column vector. Several of them hold
// on to the matrix pointer between steps, because whether the handle and its storage survive a
// step is part of what they check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum Port { kIn = 0, kOut = 0 };

// A started boxer of width W; complexity selector and NaN policy as given.
std::unique_ptr<sfsim::BlockHarness> Boxer(double width, double complexity, double policy) {
  // These checks are EXPECT and not ASSERT because a fatal gtest assertion returns without a
  // value, which a function with a result can't do.
  auto h = Open("boxer", {Num(width), Num(complexity), Num(policy)});
  EXPECT_TRUE(Sized(*h));
  EXPECT_TRUE(Start(*h));
  return h;
}

// The cast is unchecked, so this fits only a block opened with complexity 1; the other selectors
// used here publish a ComplexMatrix.
const RealMatrix* RealOut(sfsim::BlockHarness& h) {
  return static_cast<const RealMatrix*>(h.outputHandle(kOut, 0));
}
const ComplexMatrix* ComplexOut(sfsim::BlockHarness& h) {
  return static_cast<const ComplexMatrix*>(h.outputHandle(kOut, 0));
}

// Writes only as many elements as x holds, so x should be as long as the block's width, or the
// remaining inputs keep what they had.
void SetReals(sfsim::BlockHarness& h, const std::vector<double>& x) {
  for (std::size_t k = 0; k < x.size(); ++k) h.setInput(kIn, static_cast<int>(k), x[k]);
}

struct PortCase {
  double width;
  double complexity;
  int wantWidth;
  bool complex;
  const char* vectorType;
};

TEST(Boxer, DeclaresItsPortsFromTheDialog) {
  // Widths are truncated, so 2.7 declares 2 inputs. Selector 1 gives real ports, while 0, 2 and -1
  // all give complex ones.
  const PortCase cases[] = {
      {3, 1, 3, false, "Vector"},   {2.7, 1, 2, false, "Vector"},  {4, 0, 4, true, "CpxVector"},
      {1, 2, 1, true, "CpxVector"}, {5, -1, 5, true, "CpxVector"},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " complexity " << c.complexity);
    auto h = Open("boxer", {Num(c.width), Num(c.complexity), Num(1)});
    ASSERT_TRUE(Sized(*h));
    SimStruct* S = h->S();
    ASSERT_EQ(ssGetNumInputPorts(S), 1);
    ASSERT_EQ(ssGetNumOutputPorts(S), 1);
    EXPECT_EQ(ssGetInputPortWidth(S, kIn), c.wantWidth);
    EXPECT_EQ(ssGetInputPortDataType(S, kIn), SS_DOUBLE);
    EXPECT_EQ(ssGetInputPortComplexSignal(S, kIn), c.complex ? COMPLEX_YES : COMPLEX_NO);
    EXPECT_EQ(ssGetInputPortDirectFeedThrough(S, kIn), 1);
    // The output is one element wide whatever the input width, since it carries a handle to the
    // vector and not the elements.
    EXPECT_EQ(ssGetOutputPortWidth(S, kOut), 1);
    EXPECT_EQ(ssGetOutputPortDataType(S, kOut), h->typeId(c.vectorType));
    // The port stays non-complex even for complex inputs: the registered data type tells the two
    // vector kinds apart.
    EXPECT_EQ(ssGetOutputPortComplexSignal(S, kOut), COMPLEX_NO);
    ASSERT_TRUE(h->initializeSampleTimes());
    EXPECT_EQ(ssGetSampleTime(S, 0), INHERITED_SAMPLE_TIME);
  }
}

// The width is kept as a maker, so the parameter is built only when its case runs.
struct WidthCase {
  ParamMaker width;
  const char* message;
};

TEST(Boxer, RefusesBadWidthsInSizesAndInTheParameterCheck) {
  // The limits apply to the truncated width: 0.9 becomes 0 and is refused. NaN counts as too
  // small, and values beyond the int range, such as 1e12 or infinity, must be caught before any
  // conversion to int, which would be undefined for them. A complex 2+0i is refused for its type
  // even though its imaginary part is 0.
  const WidthCase cases[] = {
      {[] { return Num(0); }, "Input width must be 1 at least!"},
      {[] { return Num(-3); }, "Input width must be 1 at least!"},
      {[] { return Num(0.9); }, "Input width must be 1 at least!"},
      {[] { return Num(kNaN); }, "Input width must be 1 at least!"},
      {[] { return Num(-1e12); }, "Input width must be 1 at least!"},
      {[] { return Num(1e12); }, "Input width must be 2147483647 at most!"},
      {[] { return Num(HUGE_VAL); }, "Input width must be 2147483647 at most!"},
      {[] {
         return Row({2, 3});
       },
       "Invalid type of width parameter!"},
      {[] { return CpxNum(2, 0); }, "Invalid type of width parameter!"},
      {[] { return Int8Num(2); }, "Invalid type of width parameter!"},
      {[] { return Text("3"); }, "Invalid type of width parameter!"},
  };
  for (const WidthCase& c : cases) {
    auto h = Open("boxer", {c.width(), Num(1), Num(1)});
    EXPECT_EQ(SizesError(*h), c.message);
    // The parameter check has to refuse the same value with the same text, so a width changed
    // later meets the same rule as one given at the start.
    EXPECT_FALSE(h->checkParameters());
    EXPECT_EQ(h->errorStatus(), c.message);
  }
}

TEST(Boxer, AWrongParameterCountDeclaresNothing) {
  auto h = Open("boxer", {Num(3), Num(1)});
  EXPECT_TRUE(h->initializeSizes());  // the host reports the count itself
  EXPECT_EQ(ssGetNumInputPorts(h->S()), 0);
  EXPECT_EQ(ssGetNumOutputPorts(h->S()), 0);
}

TEST(Boxer, KeepsEveryElementUnderTheKeepingPolicy) {
  auto h = Boxer(3, 1, 1);
  SetReals(*h, {1, kNaN, 3});
  ASSERT_TRUE(h->outputs());
  const RealMatrix* v = RealOut(*h);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->rows, 3);
  EXPECT_EQ(v->cols, 1);
  EXPECT_EQ(v->gap, 0);
  EXPECT_EQ(v->mode, StorageMode::MST);
  // NaN is unequal to itself, so comparing the vectors with == would fail even when the contents
  // are right.
  EXPECT_TRUE(SameElements(Elements(v), {1, kNaN, 3}));
}

TEST(Boxer, DropsNaNKeepingOneHandleAndReusingStorageWhileTheCountHolds) {
  auto h = Boxer(4, 1, 0);
  SetReals(*h, {1, kNaN, 3, kNaN});
  ASSERT_TRUE(h->outputs());
  const RealMatrix* v = RealOut(*h);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->rows, 2);
  EXPECT_EQ(v->cols, 1);
  EXPECT_TRUE(SameElements(Elements(v), {1, 3}));

  // The matrix is read again through the old pointer v, which works only because the block updates
  // the same matrix object at each step.
  SetReals(*h, {4, 5, 6, 7});  // another count: storage replaced, same handle
  ASSERT_TRUE(h->outputs());
  EXPECT_EQ(RealOut(*h), v);
  EXPECT_EQ(v->rows, 4);
  EXPECT_TRUE(SameElements(Elements(v), {4, 5, 6, 7}));
  // Taken only now that the count is 4, so that the next step, also with 4 elements, can show that
  // the storage is reused.
  const double* storage = v->data;

  SetReals(*h, {8, 9, 10, 11});  // same count: the storage is overwritten in place
  ASSERT_TRUE(h->outputs());
  EXPECT_EQ(RealOut(*h), v);
  EXPECT_EQ(v->data, storage);
  EXPECT_TRUE(SameElements(Elements(v), {8, 9, 10, 11}));

  SetReals(*h, {kNaN, 12, kNaN, kNaN});
  ASSERT_TRUE(h->outputs());
  EXPECT_NE(v->data, storage);
  EXPECT_EQ(v->rows, 1);
  EXPECT_TRUE(SameElements(Elements(v), {12}));
}

TEST(Boxer, AnAllNaNInputUnderTheDroppingPolicyGivesTheEmptyVector) {
  auto h = Boxer(3, 1, 0);
  // A first step publishes three elements, so the empty result has to clear an earlier vector and
  // not merely start out empty.
  SetReals(*h, {1, 2, 3});
  ASSERT_TRUE(h->outputs());
  SetReals(*h, {kNaN, kNaN, kNaN});
  ASSERT_TRUE(h->outputs());
  const RealMatrix* v = RealOut(*h);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->numel, 0);
  // Empty means 0 x 0 with no data, not 0 x 1, and the handle itself is still not null.
  EXPECT_EQ(v->rows, 0);
  EXPECT_EQ(v->cols, 0);
  EXPECT_EQ(v->data, nullptr);
}

TEST(Boxer, ComplexElementsAreDroppedByTheirRealPartOnly) {
  auto h = Boxer(3, 0, 0);
  h->setInput(kIn, 0, cd(kNaN, 1));
  h->setInput(kIn, 1, cd(1, kNaN));
  h->setInput(kIn, 2, cd(2, -3));
  ASSERT_TRUE(h->outputs());
  const ComplexMatrix* v = ComplexOut(*h);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->rows, 2);
  EXPECT_EQ(v->cols, 1);
  // The element 1+NaN*i stays because its real part is a number; NaN+1i was dropped although its
  // imaginary part is valid.
  EXPECT_TRUE(SameElements(Elements(v), {cd(1, kNaN), cd(2, -3)}));
}

TEST(Boxer, ComplexElementsAreAllKeptUnderTheKeepingPolicy) {
  auto h = Boxer(2, 2, 1);
  h->setInput(kIn, 0, cd(kNaN, 1));
  h->setInput(kIn, 1, cd(4, 5));
  ASSERT_TRUE(h->outputs());
  EXPECT_TRUE(SameElements(Elements(ComplexOut(*h)), {cd(kNaN, 1), cd(4, 5)}));
}

TEST(Boxer, ThePolicyIsTruncatedAndReadAtEveryStep) {
  struct Case {
    double policy;
    std::size_t published;
  };
  // Both 0.4 and -0.9 truncate to 0 and drop the NaN, leaving 2 of the 3 elements; -1, 1 and 2
  // keep all 3.
  const Case cases[] = {{0.4, 2}, {-0.9, 2}, {0, 2}, {-1, 3}, {1, 3}, {2, 3}};
  // One block serves all the cases, so a policy read only at the start would fail at the first
  // case that expects 3.
  auto h = Boxer(3, 1, 0);
  for (const Case& c : cases) {
    ASSERT_TRUE(h->tuneParameter(2, Num(c.policy))) << h->errorStatus();
    SetReals(*h, {1, kNaN, 2});
    ASSERT_TRUE(h->outputs());
    EXPECT_EQ(Elements(RealOut(*h)).size(), c.published) << "policy " << c.policy;
  }
}

}  // namespace
}  // namespace routing_test
