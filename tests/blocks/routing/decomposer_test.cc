// decomposer through the harness: the port layout of every kind, the kind check, and the
// fields it lays out from composites, null handles and values of another type.
#include <cmath>

#include "tests/blocks/routing/routing_support.h"

namespace routing_test {
namespace {

// Drives the decomposer block through a test harness and checks its ports, the kinds it refuses
// and what it writes. A test opens the block with the composite kind as its one parameter, runs
// sizes and start, sets a composite's address on the single input, steps, and reads the outputs
// back. The port layout is checked against a table, while the value tests build their own
// composites and compare doubles by value and handles by address. Those composites are locals of
// the test, so each has to outlive the steps that read it.
enum Port { kIn = 0 };

// The position in outputs is the port number, so the entries must stand in the order in which the
// block declares its fields.
struct Layout {
  double kind;
  const char* inputType;
  std::vector<std::pair<int, const char*>> outputs;  // width, type name (null: double)
};

// The row for 6.8 repeats the row for 6 because the kind is cut to a whole number before it
// selects a layout. ResParam mixes both sorts of output: three handles, then d as a plain double.
const Layout kLayouts[] = {
    {1, "FilterParam", {{1, nullptr}, {1, nullptr}, {1, nullptr}, {2, nullptr}, {2, nullptr}}},
    {2, "ResParam", {{1, "CpxVector"}, {1, "CpxVector"}, {1, "Vector"}, {1, nullptr}}},
    {3, "TransferFn", {{1, "Vector"}, {1, "Vector"}}},
    {4, "StateMtcs", {{1, "Matrix"}, {1, "Matrix"}, {1, "Matrix"}, {1, "Matrix"}}},
    {5, "TesseraParam", {{1, "Vector"}, {1, "Matrix"}}},
    {6, "LatticeParam", {{1, "Vector"}, {1, "Vector"}}},
    {6.8, "LatticeParam", {{1, "Vector"}, {1, "Vector"}}},
};

// Uses EXPECT rather than ASSERT because the ASSERT macros return without a value and so compile
// only in void functions. A failure here is recorded, but the calling test still goes on with the
// harness.
std::unique_ptr<sfsim::BlockHarness> Decomposer(double kind) {
  auto h = Open("decomposer", {Num(kind)});
  EXPECT_TRUE(Sized(*h));
  EXPECT_TRUE(Start(*h));
  return h;
}

TEST(Decomposer, DeclaresOnePortPerFieldOfTheKind) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(testing::Message() << "kind " << l.kind);
    auto h = Open("decomposer", {Num(l.kind)});
    ASSERT_TRUE(Sized(*h));
    SimStruct* S = h->S();
    ASSERT_EQ(ssGetNumInputPorts(S), 1);
    EXPECT_EQ(ssGetInputPortWidth(S, kIn), 1);
    EXPECT_EQ(ssGetInputPortDataType(S, kIn), h->typeId(l.inputType));
    EXPECT_EQ(ssGetInputPortComplexSignal(S, kIn), COMPLEX_NO);
    EXPECT_EQ(ssGetInputPortDirectFeedThrough(S, kIn), 1);
    // Has to stop the test on a mismatch: the loop below runs over the block's own port count and
    // indexes l.outputs with it, so one port too many would read past the end.
    ASSERT_EQ(ssGetNumOutputPorts(S), static_cast<int>(l.outputs.size()));
    for (int j = 0; j < ssGetNumOutputPorts(S); ++j) {
      const auto& [width, type] = l.outputs[static_cast<std::size_t>(j)];
      EXPECT_EQ(ssGetOutputPortWidth(S, j), width) << "output " << j;
      EXPECT_EQ(ssGetOutputPortDataType(S, j), type ? h->typeId(type) : SS_DOUBLE)
          << "output " << j;
      EXPECT_EQ(ssGetOutputPortComplexSignal(S, j), COMPLEX_NO) << "output " << j;
    }
    ASSERT_TRUE(h->initializeSampleTimes());
    EXPECT_EQ(ssGetSampleTime(S, 0), INHERITED_SAMPLE_TIME);
  }
}

TEST(Decomposer, RefusesAKindOutsideOneToSixAndDeclaresNoPorts) {
  // These values mark the edges of the accepted range: 0.9 cuts to 0 and is refused, whereas 6.8
  // in kLayouts cuts to 6 and passes. NaN compares false with every number, so a plain test for
  // below 1 or above 6 would let it through.
  for (double kind : {0.0, 0.9, 7.0, -1.0, std::nan("")}) {
    auto h = Open("decomposer", {Num(kind)});
    EXPECT_EQ(SizesError(*h), "Invalid composite kind: must be 1 to 6") << kind;
    EXPECT_EQ(ssGetNumInputPorts(h->S()), 0);
    EXPECT_EQ(ssGetNumOutputPorts(h->S()), 0);
  }
}

// w and R are written as 1 x 2 rows, so each vector must hold two values.
void SetFilterParam(CompositeValue& p, double fclass, double type, double order,
                    std::vector<double> w, std::vector<double> R) {
  Fill(*p.realItem(FilterParamField::fclass), 1, 1, {fclass});
  Fill(*p.realItem(FilterParamField::type), 1, 1, {type});
  Fill(*p.realItem(FilterParamField::order), 1, 1, {order});
  Fill(*p.realItem(FilterParamField::w), 1, 2, w);
  Fill(*p.realItem(FilterParamField::R), 1, 2, R);
}

// Flattens the five ports into seven numbers: three scalars, then two elements each from ports 3
// and 4. Case::want below relies on this order.
std::vector<double> FilterOutputs(sfsim::BlockHarness& h) {
  return {h.outputDouble(0, 0), h.outputDouble(1, 0), h.outputDouble(2, 0), h.outputDouble(3, 0),
          h.outputDouble(3, 1), h.outputDouble(4, 0), h.outputDouble(4, 1)};
}

TEST(Decomposer, LaysOutAFilterParamAsDoublesWithTruncatedIntegers) {
  struct Case {
    double fclass, type, order;
    std::vector<double> want;  // fclass, type, order, w0, w1, R0, R1
  };
  // Truncation goes toward zero: -1.5 becomes -1, where rounding down would give -2. Only the
  // first three fields are cut; w keeps its 0.1 and 0.2.
  const Case cases[] = {
      {2.9, -1.5, 4, {2, -1, 4, 0.1, 0.2, 1, 40}},
      {1, 3.99, 7.5, {1, 3, 7, 0.1, 0.2, 1, 40}},
  };
  for (const Case& c : cases) {
    auto h = Decomposer(1);
    CompositeValue p(TypeCode::FilterParam);
    SetFilterParam(p, c.fclass, c.type, c.order, {0.1, 0.2}, {1, 40});
    h->setInputHandle(kIn, 0, &p);
    ASSERT_TRUE(h->outputs());
    EXPECT_TRUE(SameElements(FilterOutputs(*h), c.want));
  }
  // A small negative value truncates to a plain zero, not a negative one.
  auto h = Decomposer(1);
  CompositeValue p(TypeCode::FilterParam);
  SetFilterParam(p, -0.5, 0, 1, {0.1, 0.2}, {1, 40});
  h->setInputHandle(kIn, 0, &p);
  ASSERT_TRUE(h->outputs());
  // Negative zero compares equal to zero, so only the sign bit can tell a conversion through an
  // integer from a floating-point truncation, which would turn -0.5 into -0.0.
  EXPECT_FALSE(std::signbit(h->outputDouble(0, 0)));
}

TEST(Decomposer, HandsOutTheCompositesOwnFieldsAsHandles) {
  struct Case {
    double kind;
    TypeCode type;
  };
  // Kinds 3 to 6 output nothing but handles, so one loop serves them. Kinds 1 and 2 have double
  // outputs and get tests of their own.
  const Case cases[] = {{3, TypeCode::TransferFn},
                        {4, TypeCode::StateMtcs},
                        {5, TypeCode::TesseraParam},
                        {6, TypeCode::LatticeParam}};
  for (const Case& c : cases) {
    auto h = Decomposer(c.kind);
    CompositeValue value(c.type);
    h->setInputHandle(kIn, 0, &value);
    ASSERT_TRUE(h->outputs());
    // Field j must leave through port j, and equal addresses show that the matrix itself is handed
    // on, not a copy.
    for (int j = 0; j < value.count; ++j)
      EXPECT_EQ(h->outputHandle(j, 0), value.items[j]) << "kind " << c.kind << " field " << j;
  }
}

TEST(Decomposer, SharesTheResParamFieldsSoRewritesShowThroughTheSameHandle) {
  auto h = Decomposer(2);
  CompositeValue p(TypeCode::ResParam);
  Fill(*p.complexItem(ResParamField::z), 1, 2, {cd(1, 2), cd(3, 4)});
  Fill(*p.realItem(ResParamField::d), 1, 1, {0.25});
  h->setInputHandle(kIn, 0, &p);
  ASSERT_TRUE(h->outputs());
  EXPECT_EQ(h->outputHandle(0, 0), p.items[ResParamField::z]);
  EXPECT_EQ(h->outputHandle(1, 0), p.items[ResParamField::w]);
  EXPECT_EQ(h->outputHandle(2, 0), p.items[ResParamField::r]);
  EXPECT_EQ(h->outputDouble(3, 0), 0.25);

  // The composite is rewritten in place and the input handle is not set again. z grows from two to
  // three elements behind the same address, whereas d was copied out as a double and needs the
  // next step to turn from 0.25 into -2.
  Fill(*p.complexItem(ResParamField::z), 1, 3, {cd(5, 6), cd(7, 8), cd(9, 10)});
  Fill(*p.realItem(ResParamField::d), 1, 1, {-2});
  ASSERT_TRUE(h->outputs());
  const auto* z = static_cast<const ComplexMatrix*>(h->outputHandle(0, 0));
  EXPECT_EQ(z, p.items[ResParamField::z]);
  EXPECT_TRUE(SameElements(Elements(z), {cd(5, 6), cd(7, 8), cd(9, 10)}));
  EXPECT_EQ(h->outputDouble(3, 0), -2.0);
}

// Zeros and null handles on every output, for a null input or one that does not hold
// the kind's fields.
::testing::AssertionResult AllZeroOrNull(sfsim::BlockHarness& h) {
  SimStruct* S = h.S();
  for (int j = 0; j < ssGetNumOutputPorts(S); ++j) {
    for (int k = 0; k < ssGetOutputPortWidth(S, j); ++k) {
      // The port's type picks the accessor, as a handle port must not be read as a double. NaN
      // differs from 0.0 and so counts as a failure too.
      if (ssGetOutputPortDataType(S, j) == SS_DOUBLE) {
        if (h.outputDouble(j, k) != 0.0)
          return ::testing::AssertionFailure() << "output " << j << " is " << h.outputDouble(j, k);
      } else if (h.outputHandle(j, k) != nullptr) {
        return ::testing::AssertionFailure() << "output " << j << " is not null";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Decomposer, ANullInputGivesZerosAndNullHandlesForEveryKind) {
  // Listed in kind order, so kind k finds its type at index k - 1.
  const TypeCode types[] = {TypeCode::FilterParam, TypeCode::ResParam,     TypeCode::TransferFn,
                            TypeCode::StateMtcs,   TypeCode::TesseraParam, TypeCode::LatticeParam};
  for (int kind = 1; kind <= 6; ++kind) {
    auto h = Decomposer(kind);
    // A first step with a value, so the null step has something to overwrite.
    CompositeValue value(types[kind - 1]);
    // Kind 1 has only double outputs and needs non-zero fields for the check before the null step
    // to mean anything. Kind 2 already shows handles; its d is set so that the double has
    // something to clear as well.
    if (kind == 1) SetFilterParam(value, 1, 2, 3, {0.1, 0.2}, {1, 40});
    if (kind == 2) Fill(*value.realItem(ResParamField::d), 1, 1, {5});
    h->setInputHandle(kIn, 0, &value);
    ASSERT_TRUE(h->outputs());
    ASSERT_FALSE(AllZeroOrNull(*h));
    h->setInputHandle(kIn, 0, nullptr);
    ASSERT_TRUE(h->outputs());
    EXPECT_TRUE(AllZeroOrNull(*h)) << "kind " << kind;
  }
}

TEST(Decomposer, AValueOfAnotherTypeReadsAsNoValue) {
  auto h = Decomposer(1);
  CompositeValue p(TypeCode::FilterParam);
  SetFilterParam(p, 1, 2, 3, {0.1, 0.2}, {1, 40});
  h->setInputHandle(kIn, 0, &p);
  ASSERT_TRUE(h->outputs());
  CompositeValue other(TypeCode::TransferFn);  // two fields where a FilterParam has five
  // The step must still succeed: a value of the wrong type is no error. The first step left
  // non-zero outputs, so the zeros checked below have to be written by this one.
  h->setInputHandle(kIn, 0, &other);
  ASSERT_TRUE(h->outputs());
  EXPECT_TRUE(AllZeroOrNull(*h));
}

}  // namespace
}  // namespace routing_test
