// polecast through the harness: port layouts per placement mode, the parameter check,
// when the trigger converts, what invalid transfer functions leave on the output, and
// the vector input of given and guided placement.
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/block_harness.h"
#include "typedsignal/typedsignal.h"

namespace filterdesign_test {
namespace {

using namespace block_test;

// Drives the polecast plug-in step by step and compares the ResParam value on its output with
// known results. A fixture owns the transfer function and vector inputs, opens the block with a
// mode and a trigger kind, and hands it pointers to those inputs, so a test changes an input by
// editing it in place before the next step. Conversion happens in the update half of a step, and
// the result is read back afterwards through the output handle. The layout and parameter tests
// open the harness directly, because they stop before the block is started.
enum In { kTf = 0, kVector = 1 };

// An empty list becomes 0 by 0, not 1 by 0; the empty denominator case reaches the block in this
// shape.
void SetRow(RealMatrix& m, const std::vector<double>& v) {
  m.resize(v.empty() ? 0 : 1, static_cast<std::int32_t>(v.size()));
  for (std::size_t k = 0; k < v.size(); ++k) m.data[k] = v[k];
}

void SetTf(CompositeValue& tf, const std::vector<double>& num, const std::vector<double>& den) {
  SetRow(*tf.realItem(TransferFnField::num), num);
  SetRow(*tf.realItem(TransferFnField::den), den);
}

// Keeps one opened block together with the inputs it reads by address. open() has to come first: h
// is null until then, and step() and the accessors dereference it.
class PolecastTest : public ::testing::Test {
 protected:
  void open(double mode, double kind = 1) {
    h = Open("polecast", {Num(mode), Num(kind)});
    ASSERT_TRUE(Ready(*h));
    // From mode 2 up the vector sits at port 1 and pushes the trigger to port 2; below 2 the
    // trigger is port 1 itself.
    triggerPort = mode >= 2 ? 2 : 1;
  }
  // One step with the trigger at `level`.
  void step(double level) {
    // Set before Step, because the update call inside it acts on this level. The other inputs keep
    // the handles they were given earlier.
    h->setInput(triggerPort, 0, level);
    ASSERT_TRUE(Step(*h));
  }
  const CompositeValue& out() {
    const auto* v = static_cast<const CompositeValue*>(h->outputHandle(0, 0));
    EXPECT_NE(v, nullptr);
    return *v;
  }
  std::vector<cd> z() { return Elements(out().complexItem(ResParamField::z)); }
  double d() { return out().realItem(ResParamField::d)->data[0]; }
  // The state before any conversion and after an invalid one: z, w and r without elements, and d
  // still a scalar, equal to zero. The size of d is tested before d() reads its first element.
  bool fresh() {
    const CompositeValue& v = out();
    return v.complexItem(ResParamField::z)->numel == 0 &&
           v.complexItem(ResParamField::w)->numel == 0 &&
           v.realItem(ResParamField::r)->numel == 0 && v.realItem(ResParamField::d)->numel == 1 &&
           d() == 0.0;
  }

  // The inputs outlive the block that reads them.
  CompositeValue tf{TypeCode::TransferFn};
  ComplexMatrix vector;
  // Declared after tf and vector on purpose: members are destroyed in reverse order, so the block
  // goes first.
  std::unique_ptr<sfsim::BlockHarness> h;
  int triggerPort = 1;
};

// The size check is fatal and comes first, so the loop can't index past the shorter list. The
// error is the distance in the complex plane, not a separate bound on each part.
void ExpectZ(const std::vector<cd>& actual, const std::vector<cd>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t k = 0; k < actual.size(); ++k) {
    EXPECT_NEAR(std::abs(actual[k] - expected[k]), 0.0, 1e-12) << "element " << k;
  }
}

// ---- Set-up

struct Layout {
  double mode;
  std::vector<std::string> inputs;
};

void PrintTo(const Layout& c, std::ostream* os) {
  *os << "mode " << c.mode;
}

class PolecastLayout : public ::testing::TestWithParam<Layout> {};

// Fractional modes are accepted: 1.9 gives the two ports of mode 1, and 3.5 the three ports of
// mode 3. Start isn't needed, as ports and sample times are declared before it.
TEST_P(PolecastLayout, PortsFollowThePlacementMode) {
  const Layout& c = GetParam();
  auto h = Open("polecast", {Num(c.mode), Num(3)});
  ASSERT_TRUE(h->initializeSizes()) << h->errorStatus();
  ASSERT_TRUE(h->initializeSampleTimes());
  SimStruct* S = h->S();
  ASSERT_EQ(ssGetNumInputPorts(S), static_cast<int>(c.inputs.size()));
  for (int k = 0; k < ssGetNumInputPorts(S); ++k) {
    EXPECT_EQ(ssGetInputPortDataType(S, k), h->typeId(c.inputs[k])) << "input " << k;
    EXPECT_EQ(ssGetInputPortWidth(S, k), 1);
    // No feedthrough on any input, which fits a block that converts in update: its outputs call
    // has no need of the current inputs.
    EXPECT_EQ(ssGetInputPortDirectFeedThrough(S, k), 0);
    EXPECT_EQ(ssGetInputPortComplexSignal(S, k), 0);
  }
  ASSERT_EQ(ssGetNumOutputPorts(S), 1);
  EXPECT_EQ(ssGetOutputPortDataType(S, 0), h->typeId("ResParam"));
  EXPECT_EQ(ssGetOutputPortWidth(S, 0), 1);
  EXPECT_EQ(ssGetSampleTime(S, 0), INHERITED_SAMPLE_TIME);
  EXPECT_EQ(ssGetOffsetTime(S, 0), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, PolecastLayout,
                         ::testing::Values(Layout{1, {"TransferFn", "double"}},
                                           Layout{1.9, {"TransferFn", "double"}},
                                           Layout{2, {"TransferFn", "CpxVector", "double"}},
                                           Layout{3.5, {"TransferFn", "CpxVector", "double"}}));

struct BadParams {
  double mode;
  double kind;
  const char* message;
  int inputs;  // ports declared despite the error
};

void PrintTo(const BadParams& c, std::ostream* os) {
  *os << "mode " << c.mode << " kind " << c.kind;
}

class PolecastParams : public ::testing::TestWithParam<BadParams> {};

// Both entry points must give the same message. The port count shows how far set-up got: a bad
// mode stops it before any port exists, while a bad kind is reported after the mode's ports are
// declared.
TEST_P(PolecastParams, OutOfRangeValuesAreRefused) {
  const BadParams& c = GetParam();
  auto h = Open("polecast", {Num(c.mode), Num(c.kind)});
  EXPECT_FALSE(h->initializeSizes());
  EXPECT_EQ(h->errorStatus(), c.message);
  EXPECT_EQ(ssGetNumInputPorts(h->S()), c.inputs);
  EXPECT_FALSE(h->checkParameters());
  EXPECT_EQ(h->errorStatus(), c.message);
}

const char* const kBadMode = "Invalid placement mode: must be 1, 2 or 3";
const char* const kBadKind = "Invalid trigger kind: must be 1 to 5";

// The case with mode 0 and kind 0 fixes the order of the checks: the mode message wins. NaN is
// refused for either parameter, though it compares false with both ends of a range.
INSTANTIATE_TEST_SUITE_P(
    Values, PolecastParams,
    ::testing::Values(BadParams{0, 1, kBadMode, 0}, BadParams{0.9, 1, kBadMode, 0},
                      BadParams{4, 1, kBadMode, 0}, BadParams{-1, 1, kBadMode, 0},
                      BadParams{std::nan(""), 1, kBadMode, 0}, BadParams{0, 0, kBadMode, 0},
                      BadParams{1, 0, kBadKind, 2}, BadParams{2, 6, kBadKind, 3},
                      BadParams{3, -2, kBadKind, 3}, BadParams{1, std::nan(""), kBadKind, 2}));

// With one parameter instead of two there is no mode and kind pair to lay out ports from, so
// neither inputs nor outputs may appear.
TEST(Polecast, WrongParameterCountDeclaresNoPorts) {
  auto h = Open("polecast", {Num(1)});
  h->initializeSizes();
  EXPECT_EQ(ssGetNumInputPorts(h->S()), 0);
  EXPECT_EQ(ssGetNumOutputPorts(h->S()), 0);
}

// ---- Trigger

struct TriggerCase {
  double kind;
  std::vector<double> levels;
  std::vector<double> d;  // the direct term after each step: k + 1 when step k converted
};

void PrintTo(const TriggerCase& c, std::ostream* os) {
  *os << "kind " << c.kind;
}

class PolecastTrigger : public PolecastTest, public ::testing::WithParamInterface<TriggerCase> {};

// The numerator changes before each step, so d tells which step converted last. With den = [1
// -0.5], d equals the numerator: 3 after a conversion at k = 2, and unchanged if the trigger
// didn't fire.
TEST_P(PolecastTrigger, ConvertsWhenTheTriggerFires) {
  const TriggerCase& c = GetParam();
  open(1, c.kind);
  h->setInputHandle(kTf, 0, &tf);
  const void* handle = nullptr;
  for (std::size_t k = 0; k < c.levels.size(); ++k) {
    SetTf(tf, {static_cast<double>(k + 1)}, {1, -0.5});
    step(c.levels[k]);
    // The handle from the first step must stay valid for the whole run; a conversion rewrites the
    // value behind it instead of moving it.
    if (k == 0) handle = h->outputHandle(0, 0);
    EXPECT_EQ(h->outputHandle(0, 0), handle) << "step " << k;
    EXPECT_EQ(d(), c.d[k]) << "step " << k;
    EXPECT_EQ(z().size(), c.d[k] == 0.0 ? 0u : 1u) << "step " << k;
  }
}

// Kind 1 converts while the level is 1, kind 2 while it is 0, kind 3 on a rise, kind 4 on a fall
// and kind 5 on both. The first step never counts as an edge: kind 3 starts at level 1 and d stays
// 0 until the rise at k = 3 gives 4.
INSTANTIATE_TEST_SUITE_P(Kinds, PolecastTrigger,
                         ::testing::Values(TriggerCase{1, {1, 1, 0, 1}, {1, 2, 2, 4}},
                                           TriggerCase{2, {1, 0, 0, 1}, {0, 2, 3, 3}},
                                           TriggerCase{3, {1, 1, 0, 1}, {0, 0, 0, 4}},
                                           TriggerCase{4, {1, 0, 1, 0}, {0, 2, 2, 4}},
                                           TriggerCase{5, {0, 0, 1, 1, 0}, {0, 0, 3, 3, 5}}));

TEST_F(PolecastTest, OutputIsFreshBeforeTheFirstConversion) {
  open(1, 3);
  SetTf(tf, {1}, {1, -0.5});
  h->setInputHandle(kTf, 0, &tf);
  // Outputs runs without update, so no conversion can have happened and the initial value shows.
  ASSERT_TRUE(h->outputs());
  EXPECT_TRUE(fresh());
}

// ---- Invalid transfer functions

struct InvalidTf {
  const char* name;
  std::vector<double> num;
  std::vector<double> den;
  bool null;
};

void PrintTo(const InvalidTf& c, std::ostream* os) {
  *os << c.name;
}

class PolecastInvalid : public PolecastTest, public ::testing::WithParamInterface<InvalidTf> {};

// A valid second-order conversion comes first, so that a fresh output afterwards proves a reset
// and not just an untouched initial value.
TEST_P(PolecastInvalid, ResetsTheOutputWithoutAnError) {
  const InvalidTf& c = GetParam();
  open(1, 1);
  h->setInputHandle(kTf, 0, &tf);
  SetTf(tf, {1, 0.2}, {1, -0.9, 0.5});
  step(1);
  ASSERT_EQ(z().size(), 2u);
  SetTf(tf, c.num, c.den);
  if (c.null) h->setInputHandle(kTf, 0, nullptr);
  step(1);  // no error status either
  EXPECT_TRUE(fresh());
}

INSTANTIATE_TEST_SUITE_P(
    Values, PolecastInvalid,
    ::testing::Values(InvalidTf{"null", {1}, {1, 0.5}, true},
                      InvalidTf{"empty_denominator", {1}, {}, false},
                      InvalidTf{"zero_denominator", {1}, {0, 0}, false},
                      InvalidTf{"zero_numerator", {0, 0, 0}, {1, 0.5}, false},
                      InvalidTf{"numerator_longer", {1, 2, 3}, {0, 1, 1}, false},
                      // Valid, but "roots" finds one pole where two are needed.
                      InvalidTf{"leading_zero_denominator", {1}, {0, 1, 0.5}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A failing "roots" call is treated differently from an invalid transfer function: it ends the
// step with an error. NaN in the denominator makes "roots" refuse its argument.
TEST_F(PolecastTest, FailedRootsCallStopsWithItsMessage) {
  open(1, 1);
  SetTf(tf, {1}, {1, std::nan("")});
  h->setInputHandle(kTf, 0, &tf);
  h->setInput(triggerPort, 0, 1.0);
  // Outputs still succeeds, since the conversion and its error belong to update.
  ASSERT_TRUE(h->outputs());
  EXPECT_FALSE(h->update());
  EXPECT_NE(h->errorStatus().find("roots"), std::string::npos) << h->errorStatus();
}

// ---- The vector input

struct VectorCase {
  const char* name;
  double mode;
  std::vector<cd> vector;  // empty: a null handle
  std::vector<cd> z;
};

void PrintTo(const VectorCase& c, std::ostream* os) {
  *os << c.name;
}

const cd I(0, 1);

class PolecastVector : public PolecastTest, public ::testing::WithParamInterface<VectorCase> {};

// num = [1 0.2], den = [1 -0.9 0.5]: automatic placement takes the sum set 0.6 -+ 0.8i.
TEST_P(PolecastVector, PlacesThePoles) {
  const VectorCase& c = GetParam();
  open(c.mode, 1);
  SetTf(tf, {1, 0.2}, {1, -0.9, 0.5});
  h->setInputHandle(kTf, 0, &tf);
  vector.resize(1, static_cast<std::int32_t>(c.vector.size()));
  for (std::size_t k = 0; k < c.vector.size(); ++k) {
    vector.data[k] = {c.vector[k].real(), c.vector[k].imag()};
  }
  h->setInputHandle(kVector, 0, c.vector.empty() ? nullptr : &vector);
  step(1);
  ExpectZ(z(), c.z);
  // d is b0 over the leading denominator coefficient, 1 / 1 here, whichever poles are placed.
  EXPECT_NEAR(d(), 1.0, 1e-15);
}

// Roots of den + reverse(den) = [1.5 -1.8 1.5], that is x^2 - 1.2x + 1, in the block's order with
// the negative imaginary part first.
const std::vector<cd> kSumSet = {cd(0.6, -0.8), cd(0.6, 0.8)};

// Given poles are scaled to the unit circle and sorted: i and -2i become -i and i. The reference
// 1, -1 matches the roots of reverse(den) - den = [-0.5 0 0.5]. A null handle or a wrong length
// falls back to the automatic choice.
INSTANTIATE_TEST_SUITE_P(Placements, PolecastVector,
                         ::testing::Values(VectorCase{"given", 2, {I, -2.0 * I}, {-I, I}},
                                           VectorCase{"given_null", 2, {}, kSumSet},
                                           VectorCase{"given_wrong_length", 2, {I}, kSumSet},
                                           VectorCase{
                                               "guided_difference", 3, {1.0, -1.0}, {1.0, -1.0}},
                                           VectorCase{"guided_sum", 3, kSumSet, kSumSet},
                                           VectorCase{"guided_null", 3, {}, kSumSet}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace filterdesign_test
