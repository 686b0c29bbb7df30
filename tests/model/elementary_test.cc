// The elementary built-ins (Gain, Sum, Product, UnitDelay, SineWave and the complex
// converters) inside small models: values worked out by hand, the widths and
// complexity they settle, and the faults they report at load and at compile.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "engine/builtins/builtins.h"
#include "engine/sim/harness.h"
#include "tests/model/model_run.h"

namespace sfsim::testing {
namespace {

using C = std::complex<double>;
using Rows = std::vector<std::vector<C>>;
constexpr double kPi = std::numbers::pi;

// One small model and the signal it must give. The block under test is named "out", since
// LoggedRowByRow joins its first output to the log; a case that looks at another port, such as
// "parts:1", sends it through a Gain with default settings named "out".
struct ValueCase {
  const char* name;
  // JSON objects separated by commas, without the list's brackets, because the log block is
  // appended to them.
  std::string blocks;  // the model's blocks; "y" is logged by a ToWorkspace named "log"
  // Written the same way, without the line to the log. Empty for a source such as SineWave, which
  // has no input.
  std::string lines;
  // The number of rows also sets the length of the run, so there must be at least one. A plain
  // number stands for a complex value with imaginary part 0.
  Rows expected;  // one row per step (step 1 from 0)
  // Whether the logged signal is of complex type. Checked apart from the values, because a complex
  // signal whose imaginary parts are all 0 has the same numbers as a real one.
  bool complex;
  // Absolute, and applied to the real and the imaginary part separately. 0 asks for exact
  // equality; the cases that go through sin or atan2 allow a few rounding errors.
  double tolerance = 0.0;
};

// GoogleTest finds this by the argument's type, so it has to be in the type's namespace. Without
// it a failure would print the raw bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.name;
}

// Equal, or both NaN, or within the tolerance.
::testing::AssertionResult Close(double actual, double expected, double tolerance) {
  // The plain comparison is needed for infinities: Inf - Inf is NaN, which is within no tolerance,
  // and "ProductDividesAScalar" expects an Inf. Here 0 and -0 count as equal; SameDouble is the
  // check that tells them apart.
  if (actual == expected || (std::isnan(actual) && std::isnan(expected)) ||
      std::fabs(actual - expected) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not " << expected;
}

// Two suites use this fixture: the elementary blocks, and further down the filters and wiring
// blocks. A case of either needs no more than its entry in the table.
class Values : public ::testing::TestWithParam<ValueCase> {};

// Builds the whole model text around the case, runs it, and compares type, number of rows, width
// and then each element, in that order, so that a wrong shape is reported before values are read.
TEST_P(Values, LoggedRowByRow) {
  const ValueCase& c = GetParam();
  // The step is 1 and both ends are included: one expected row gives stop 0 and a single step at
  // time 0, four rows give stop 3. An empty table would wrap around here, as size() is unsigned.
  const std::string stop = std::to_string(c.expected.size() - 1);
  const std::string logLine = R"({"from": "out", "to": "log"})";
  // The comma is put in only when the case has lines of its own; a leading comma would make the
  // JSON invalid.
  const std::string lines = c.lines.empty() ? logLine : c.lines + ", " + logLine;
  auto logged = RunModel(ModelText(R"({"stop": )" + stop + R"(, "step": 1})",
                                   c.blocks + R"(, {"name": "log", "block": "ToWorkspace",
                                                    "variable": "y"})",
                                   lines));
  // at() throws when nothing was logged under "y", which fails the test instead of comparing an
  // empty signal.
  const LoggedSignal& y = logged.at("y");
  EXPECT_EQ(y.complex, c.complex);
  // An ASSERT, as the loop below indexes the logged rows by the expected count; the width is
  // checked the same way for each row.
  ASSERT_EQ(y.values.size(), c.expected.size());
  for (std::size_t r = 0; r < c.expected.size(); ++r) {
    ASSERT_EQ(y.values[r].size(), c.expected[r].size()) << "row " << r;
    for (std::size_t k = 0; k < c.expected[r].size(); ++k) {
      EXPECT_TRUE(Close(y.values[r][k].real(), c.expected[r][k].real(), c.tolerance))
          << "row " << r << " element " << k;
      EXPECT_TRUE(Close(y.values[r][k].imag(), c.expected[r][k].imag(), c.tolerance))
          << "row " << r << " element " << k;
    }
  }
}

// `values` is pasted in as JSON. The outer list has one entry for each step and an inner list is
// the vector of that step: "[[1, 2], [3, 4]]" gives {1, 2} at step 0 and {3, 4} at step 1, while
// "[2, 3]" gives the scalar 2 and then 3.
std::string Seq(const char* name, const char* values) {
  return std::string(R"({"name": ")") + name + R"(", "block": "Sequence", "values": )" + values +
         "}";
}
// `value` is pasted in as JSON too, so it can be a number, a list or an object with "re" and "im";
// a list is one vector held for the whole run, not a value for each step.
std::string Const(const char* name, const char* value) {
  return std::string(R"({"name": ")") + name + R"(", "block": "Constant", "value": )" + value + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Elementary, Values,
    ::testing::Values(
        ValueCase{"GainScalarOnAVector",
                  Seq("u", "[[1, 2], [3, 4]]") + R"(, {"name": "out", "block": "Gain", "gain": 2})",
                  R"({"from": "u", "to": "out"})",
                  {{2, 4}, {6, 8}},
                  false},
        ValueCase{"GainPerElementExpandsAScalarInput",
                  Const("u", "3") + R"(, {"name": "out", "block": "Gain", "gain": [1, -1, 2]})",
                  R"({"from": "u", "to": "out"})",
                  {{3, -3, 6}},
                  false},
        ValueCase{
            "GainComplexOnRealInput",
            Const("u", "2") + R"(, {"name": "out", "block": "Gain", "gain": {"re": 0, "im": 1}})",
            R"({"from": "u", "to": "out"})",
            {{C(0, 2)}},
            true},
        ValueCase{"GainRealOnComplexInput",
                  Const("u", R"({"re": [1, -1], "im": [2, 0.5]})") +
                      R"(, {"name": "out", "block": "Gain", "gain": -2})",
                  R"({"from": "u", "to": "out"})",
                  {{C(-2, -4), C(2, -1)}},
                  true},
        ValueCase{"SumSignsWithAScalarExpanded",
                  Const("a", "[1, 2]") + "," + Const("b", "5") + "," + Const("c", "[10, 20]") +
                      R"(, {"name": "out", "block": "Sum", "signs": "+-+"})",
                  R"({"from": "a", "to": "out:0"}, {"from": "b", "to": "out:1"},
                     {"from": "c", "to": "out:2"})",
                  {{6, 17}},
                  false},
        ValueCase{"SumOfRealAndComplex",
                  Const("a", "1") + "," + Const("b", R"({"re": 2, "im": 3})") +
                      R"(, {"name": "out", "block": "Sum", "signs": "-+"})",
                  R"({"from": "a", "to": "out:0"}, {"from": "b", "to": "out:1"})",
                  {{C(1, 3)}},
                  true},
        ValueCase{"ProductElementwise",
                  Seq("a", "[[2, 3], [-1, 0.5]]") + "," + Const("b", "[4, 5]") +
                      R"(, {"name": "out", "block": "Product"})",
                  R"({"from": "a", "to": "out:0"}, {"from": "b", "to": "out:1"})",
                  {{8, 15}, {-4, 2.5}},
                  false},
        ValueCase{"ProductDividesAScalar",
                  Const("a", "6") + "," + Const("b", "[2, 3, 0]") +
                      R"(, {"name": "out", "block": "Product", "ops": "*/"})",
                  R"({"from": "a", "to": "out:0"}, {"from": "b", "to": "out:1"})",
                  {{3, 2, INFINITY}},
                  false},
        ValueCase{"ProductComplex",
                  Const("a", R"({"re": 1, "im": 1})") + "," + Const("b", R"({"re": 1, "im": -1})") +
                      "," + Const("c", R"({"re": 0, "im": 2})") +
                      R"(, {"name": "out", "block": "Product", "ops": "**/"})",
                  R"({"from": "a", "to": "out:0"}, {"from": "b", "to": "out:1"},
                     {"from": "c", "to": "out:2"})",
                  {{C(0, -1)}},
                  true},
        ValueCase{"UnitDelayStartsAtInitial",
                  Seq("u", "[[1, 2], [3, 4], [5, 6]]") +
                      R"(, {"name": "out", "block": "UnitDelay", "initial": [7, 8]})",
                  R"({"from": "u", "to": "out"})",
                  {{7, 8}, {1, 2}, {3, 4}},
                  false},
        ValueCase{"UnitDelayComplexInitialRealInput",
                  Seq("u", "[2, 3]") +
                      R"(, {"name": "out", "block": "UnitDelay", "initial": {"re": 1, "im": -1}})",
                  R"({"from": "u", "to": "out"})",
                  {{C(1, -1)}, {2}},
                  true},
        // y = u + y(k-1): the delay breaks the loop through the Sum.
        ValueCase{"UnitDelayInAFeedbackLoop",
                  Const("u", "[1, 10]") + R"(, {"name": "out", "block": "Sum"},
                      {"name": "z", "block": "UnitDelay"})",
                  R"({"from": "u", "to": "out:0"}, {"from": "z", "to": "out:1"},
                     {"from": "out", "to": "z"})",
                  {{1, 10}, {2, 20}, {3, 30}, {4, 40}},
                  false},
        ValueCase{"RealImagToComplexExpandsAScalar",
                  Const("re", "[1, 2]") + "," + Const("im", "3") +
                      R"(, {"name": "out", "block": "RealImagToComplex"})",
                  R"({"from": "re", "to": "out:0"}, {"from": "im", "to": "out:1"})",
                  {{C(1, 3), C(2, 3)}},
                  true},
        ValueCase{"ComplexToRealImagRealPart",
                  Const("u", R"({"re": [3, -1], "im": [4, 2]})") +
                      R"(, {"name": "out", "block": "ComplexToRealImag"})",
                  R"({"from": "u", "to": "out"})",
                  {{3, -1}},
                  false},
        ValueCase{"ComplexToRealImagOfARealSignal",
                  Const("u", "5") + R"(, {"name": "parts", "block": "ComplexToRealImag"},
                      {"name": "out", "block": "Gain"})",
                  R"({"from": "u", "to": "parts"}, {"from": "parts:1", "to": "out"})",
                  {{0}},
                  false},
        ValueCase{"ComplexToMagnitudeAngleMagnitude",
                  Const("u", R"({"re": [3, -2], "im": [4, 0]})") +
                      R"(, {"name": "out", "block": "ComplexToMagnitudeAngle"})",
                  R"({"from": "u", "to": "out"})",
                  {{5, 2}},
                  false},
        ValueCase{"ComplexToMagnitudeAngleAngle",
                  Const("u", R"({"re": [3, -2, 0], "im": [3, 0, -1]})") +
                      R"(, {"name": "mag", "block": "ComplexToMagnitudeAngle"},
                      {"name": "out", "block": "Gain"})",
                  R"({"from": "u", "to": "mag"}, {"from": "mag:1", "to": "out"})",
                  {{kPi / 4, kPi, -kPi / 2}},
                  false,
                  1e-15},
        // 2 sin(pi/2 t) + 1 at t = 0, 1, 2, 3: frequency in rad/s.
        ValueCase{"SineWaveFromTheStepIndex",
                  R"({"name": "out", "block": "SineWave", "amplitude": 2,
                      "frequency": 1.5707963267948966,
                      "bias": 1})",
                  "",
                  {{1}, {3}, {1}, {-1}},
                  false,
                  1e-14},
        // cos as a sine with phase pi/2; one frequency per element.
        ValueCase{"SineWavePerElement",
                  R"({"name": "out", "block": "SineWave", "frequency": [0, 3.141592653589793],
                      "phase": 1.5707963267948966, "amplitude": [3, 1]})",
                  "",
                  {{3, 1}, {3, -1}, {3, 1}},
                  false,
                  1e-14},
        // The default frequency is 1 rad/s: sin(t), not sin(2 pi t).
        ValueCase{"SineWaveDefaultsInRadians",
                  R"({"name": "out", "block": "SineWave"})",
                  "",
                  {{0}, {0.8414709848078965}, {0.90929742682568171}},
                  false,
                  1e-15},
        // At hits k = 0 .. 4: 2 sin(2 pi (k + 1) / 4) + 1, and sin(2 pi (k - 6) / 8).
        ValueCase{"SineWaveSampleBased",
                  R"({"name": "out", "block": "SineWave", "sine_type": "sample",
                      "amplitude": [2, 1], "bias": [1, 0], "samples_per_period": [4, 8],
                      "offset_samples": [1, -6], "frequency": 99})",
                  "",
                  {{3, 1}, {1, 0.70710678118654757}, {-1, 0}, {1, -0.70710678118654757}, {3, -1}},
                  false,
                  1e-15}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// MATLAB's arithmetic where Inf, NaN and signed zeros meet real and complex operands,
// with values worked out by hand. Each part is compared bit for bit: NaN as NaN, and a
// zero by its sign.
struct ArithmeticCase {
  const char* name;
  std::string block;                // the block "out"
  std::vector<std::string> inputs;  // a Constant on each input port, in order
  // For a real result the imaginary part is written as 0 and has to read back as +0, because
  // SameDouble compares its sign as well.
  C expected;
  // The type of the logged signal. It is independent of `expected`: a NaN or a zero in the
  // imaginary part does not show whether the output was complex.
  bool complex;
};

void PrintTo(const ArithmeticCase& c, std::ostream* os) {
  *os << c.name;
}

::testing::AssertionResult SameDouble(double actual, double expected) {
  // NaN is tested first since it equals nothing, itself included. For the rest == is not enough,
  // as 0 == -0 holds: with expected -0 and actual 0 the sign bits differ and the check fails.
  // Infinities pass by ==, with their signs compared too.
  const bool same = std::isnan(expected)
                        ? std::isnan(actual)
                        : actual == expected && std::signbit(actual) == std::signbit(expected);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not " << expected;
}

class Arithmetic : public ::testing::TestWithParam<ArithmeticCase> {};

// Makes the model from the case: "out", one Constant for each input and the log, run for a single
// step. The inputs are generated, so a case cannot join a Constant to the wrong port.
TEST_P(Arithmetic, AsMatlabComputesIt) {
  const ArithmeticCase& c = GetParam();
  // Both texts start with an entry that is always there, "out" and its line to the log, so each
  // addition in the loop can begin with a comma.
  std::string blocks = c.block, lines = R"({"from": "out", "to": "log"})";
  for (std::size_t p = 0; p < c.inputs.size(); ++p) {
    // For inputs {"2", kInfPlusI} the loop adds the Constants "in0" and "in1" and joins them to
    // "out:0" and "out:1".
    const std::string name = "in" + std::to_string(p);
    blocks += R"(, {"name": ")" + name + R"(", "block": "Constant", "value": )" + c.inputs[p] + "}";
    lines += R"(, {"from": ")" + name + R"(", "to": "out:)" + std::to_string(p) + "\"}";
  }
  // Stop 0 means one step at time 0, hence the single row asserted below. The results do not
  // depend on time.
  auto logged = RunModel(ModelText(R"({"stop": 0, "step": 1})",
                                   blocks + R"(, {"name": "log", "block": "ToWorkspace",
                                                  "variable": "y"})",
                                   lines));
  const LoggedSignal& y = logged.at("y");
  ASSERT_EQ(y.values.size(), 1u);
  EXPECT_EQ(y.complex, c.complex);
  // The inputs are scalars, or lists of one element, so the first element of the row is the whole
  // result.
  EXPECT_TRUE(SameDouble(y.values[0][0].real(), c.expected.real())) << "real part";
  EXPECT_TRUE(SameDouble(y.values[0][0].imag(), c.expected.imag())) << "imaginary part";
}

constexpr double kInf = INFINITY;
constexpr double kNaN = NAN;
// JSON has no literal for infinity or NaN, so they are written as the strings "Inf" and "NaN",
// which the loader takes as numbers in a Constant's value.
const std::string kInfPlusI = R"({"re": "Inf", "im": 1})";
// The imaginary part is a negative zero, which an extra + 0 on the way would turn into +0; the Sum
// cases use it to show that there is none.
const std::string kMinusOneMinusZeroI = R"({"re": -1, "im": -0.0})";

// The rule behind most cases: a real operand acts on each part and is not widened to x + 0i. So 2
// * (Inf + i) is Inf + 2i, where a full complex product would get 0 * Inf = NaN in the imaginary
// part, and adding 2 to -1 - 0i leaves -0. An operand that is complex does multiply in full: i *
// Inf is 0 * Inf + 1 * Inf i = NaN + Inf i. A sum must not start from 0 either: 0 + -0 is +0, but
// the sum of two negative zeros is -0, and minus a single 0 is -0 where 0 - 0 would be +0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Arithmetic,
    ::testing::Values(ArithmeticCase{"GainRealOnInfPlusI",
                                     R"({"name": "out", "block": "Gain", "gain": 2})",
                                     {kInfPlusI},
                                     C(kInf, 2),
                                     true},
                      ArithmeticCase{"GainRealOnNaNPlusI",
                                     R"({"name": "out", "block": "Gain", "gain": 2})",
                                     {R"({"re": "NaN", "im": 1})"},
                                     C(kNaN, 2),
                                     true},
                      ArithmeticCase{
                          "GainImaginaryUnitOnRealInf",
                          R"({"name": "out", "block": "Gain", "gain": {"re": 0, "im": 1}})",
                          {R"(["Inf"])"},
                          C(kNaN, kInf),
                          true},
                      ArithmeticCase{"GainMinusOneOnComplexZero",
                                     R"({"name": "out", "block": "Gain", "gain": -1})",
                                     {R"({"re": 0, "im": 0})"},
                                     C(-0.0, -0.0),
                                     true},
                      ArithmeticCase{"ProductOfOneInputPassesItThrough",
                                     R"({"name": "out", "block": "Product", "ops": "*"})",
                                     {kInfPlusI},
                                     C(kInf, 1),
                                     true},
                      ArithmeticCase{"ProductOfOneInputNegativeZero",
                                     R"({"name": "out", "block": "Product", "ops": "*"})",
                                     {"-0.0"},
                                     C(-0.0, 0),
                                     false},
                      ArithmeticCase{"ProductDividingOneInput",
                                     R"({"name": "out", "block": "Product", "ops": "/"})",
                                     {"-4"},
                                     C(-0.25, 0),
                                     false},
                      ArithmeticCase{"ProductRealTimesComplex",
                                     R"({"name": "out", "block": "Product", "ops": "**"})",
                                     {"2", kInfPlusI},
                                     C(kInf, 2),
                                     true},
                      ArithmeticCase{"ProductComplexOverReal",
                                     R"({"name": "out", "block": "Product", "ops": "*/"})",
                                     {kInfPlusI, "2"},
                                     C(kInf, 0.5),
                                     true},
                      ArithmeticCase{"SumOfOneKeepsANegativeZeroImaginaryPart",
                                     R"({"name": "out", "block": "Sum", "signs": "+"})",
                                     {kMinusOneMinusZeroI},
                                     C(-1, -0.0),
                                     true},
                      ArithmeticCase{"SumMinusOfZero",
                                     R"({"name": "out", "block": "Sum", "signs": "-"})",
                                     {"0"},
                                     C(-0.0, 0),
                                     false},
                      ArithmeticCase{"SumOfNegativeZeros",
                                     R"({"name": "out", "block": "Sum", "signs": "++"})",
                                     {"-0.0", "-0.0"},
                                     C(-0.0, 0),
                                     false},
                      ArithmeticCase{"SumRealAddsToTheRealPartOnly",
                                     R"({"name": "out", "block": "Sum", "signs": "++"})",
                                     {kMinusOneMinusZeroI, "2"},
                                     C(1, -0.0),
                                     true},
                      ArithmeticCase{"SumInfMinusInf",
                                     R"({"name": "out", "block": "Sum", "signs": "+-"})",
                                     {R"(["Inf"])", R"(["Inf"])"},
                                     C(kNaN, 0),
                                     false}),
    [](const ::testing::TestParamInfo<ArithmeticCase>& info) { return info.param.name; });

// A run can start at any time: start and stop are both absolute, so 1000000 to 1000003 is four
// steps and not a million.
TEST(SineWave, UsesTheAbsoluteTimeFarFromZero) {
  // sin(pi/2 t) at t = 10^6 .. 10^6 + 3: the phase of t, not of the steps since start.
  auto logged = RunModel(ModelText(R"({"start": 1000000, "stop": 1000003, "step": 1})",
                                   R"({"name": "s", "block": "SineWave",
                                       "frequency": 1.5707963267948966},
                                      {"name": "log", "block": "ToWorkspace", "variable": "y"})",
                                   R"({"from": "s", "to": "log"})"));
  const LoggedSignal& y = logged.at("y");
  ASSERT_EQ(y.values.size(), 4u);
  // 10^6 is a multiple of 4 and the sine's period is 4 s, so the first step falls on a whole
  // number of turns (250000) and the next ones on a quarter, a half and three quarters.
  const double expected[] = {0, 1, 0, -1};
  // The tolerance is wider than elsewhere because the phase is about 1.57 million, where
  // neighbouring doubles lie about 2.3e-10 apart; the rounded pi/2 in the model, multiplied by
  // 10^6, adds an error of similar size.
  for (std::size_t r = 0; r < 4; ++r) EXPECT_NEAR(y.values[r][0].real(), expected[r], 1e-9);
}

// The simulation settings give no "step" here, so the block's sample_time of 0.25 is what the time
// grid has to come from.
TEST(SineWave, OwnSampleTimeSetsTheBaseStep) {
  auto logged = RunModel(ModelText(R"({"stop": 1})",
                                   R"({"name": "s", "block": "SineWave", "sample_time": 0.25,
                                       "frequency": 6.283185307179586},
                                      {"name": "log", "block": "ToWorkspace", "variable": "y"})",
                                   R"({"from": "s", "to": "log"})"));
  const LoggedSignal& y = logged.at("y");
  // Quarters are exact in binary, so the times can be compared without a tolerance. Stop 1 is
  // included, which makes five rows.
  const std::vector<double> times = {0, 0.25, 0.5, 0.75, 1};
  EXPECT_EQ(y.time, times);
  ASSERT_EQ(y.values.size(), 5u);
  // With a frequency of 2 pi rad/s the phase at 0.25 s is pi/2 and at 0.75 s it is 3 pi/2, the two
  // extremes of the wave. A grid with another step would miss them.
  EXPECT_NEAR(y.values[1][0].real(), 1.0, 1e-15);  // sin(2 pi / 4)
  EXPECT_NEAR(y.values[3][0].real(), -1.0, 1e-15);
}

// A constant's output is made once a run, at its first hit, and must stay for every
// later step, in a second run of the same simulation too (which starts from zeroed
// signals).
TEST(Constant, HoldsItsValueAtEveryStepOfEveryRun) {
  // The simulation is built here and not through RunModel so that the same object can be run
  // twice. The hooks are set first because the options are handed over when it is constructed.
  SimOptions options;
  options.hooks.afterCallback = mx::AfterCallback;
  options.hooks.pending = mx::CallbackPending();
  // The Product of the constant [1, -2] and the sequence 1, 2, 3, 4 shows at each step whether the
  // constant is still there: had its output been lost after the first step, the later rows would
  // not be multiples of it.
  Simulation sim(
      loadModelText(ModelText(R"({"stop": 3, "step": 1})",
                              Const("c", "[1, -2]") + "," + Seq("s", "[[1], [2], [3], [4]]") +
                                  R"(, {"name": "out", "block": "Product"},
                                                {"name": "log", "block": "ToWorkspace",
                                                 "variable": "y"})",
                              R"({"from": "c", "to": "out:0"},
                                            {"from": "s", "to": "out:1"},
                                            {"from": "out", "to": "log"})"),
                    "m.json"),
      options);
  // Nothing is rebuilt between the two passes. The second is the one that fails if the simulation
  // takes the constant's output as already made although the signals were zeroed again.
  for (int run = 0; run < 2; ++run) {
    mx::BeginRun();
    sim.run();
    mx::EndRun();
    // The variables are read after EndRun: the log belongs to the workspace and outlives the run,
    // until ClearWorkspace.
    const auto vars = mx::Variables();
    ASSERT_EQ(vars.size(), 1u);
    // Read before the workspace is cleared, since `vars` refers to the arrays in it.
    const LoggedSignal y = ReadLogged(vars[0].value);
    const Rows expected = {{1, -2}, {2, -4}, {3, -6}, {4, -8}};
    EXPECT_EQ(y.values, expected) << "run " << run;
    // Leaves an empty workspace for the next pass, so that its single "y" can only come from its
    // own run, and for the tests that follow.
    mx::ClearWorkspace();
  }
}

// Drives the block callback by callback, because a whole model would not show what outputs() does
// when the input changes without an update() in between.
TEST(UnitDelay, OutputDoesNotReadTheInputOfTheSameStep) {
  ModelDesc model = loadModelText(
      ModelText(R"({"stop": 1})", R"({"name": "z", "block": "UnitDelay", "initial": 4})"),
      "m.json");
  BlockDesc& block = model.blocks.at(0);
  // The exchange takes the parameter arrays out of the block's description and leaves it an empty
  // list, so that they are handed to the harness and not held in two places.
  BlockHarness h(block.bind, block.name, std::exchange(block.params, {}),
                 HostHooks{nullptr, mx::AfterCallback});
  // The order of the calls is that of a host: sizes first, which sets up the ports, then the
  // input's width and type, then sample times and start, and after these outputs and update for
  // each step.
  ASSERT_TRUE(h.initializeSizes()) << h.errorStatus();
  // The flag tells the host that the output does not need this step's input. It is what lets a
  // UnitDelay stand in a feedback loop, as in "UnitDelayInAFeedbackLoop", without making it an
  // algebraic loop.
  EXPECT_EQ(ssGetInputPortDirectFeedThrough(h.S(), 0), 0);
  // No line feeds the port here, so the test settles what a model would take from the connected
  // output: one real element. This comes before start().
  h.setInputWidth(0, 1);
  h.setInputComplexity(0, false);
  ASSERT_TRUE(h.initializeSampleTimes() && h.start()) << h.errorStatus();
  // The input is 9 before the first outputs(), and the output must still be the initial 4:
  // outputs() reports the state and leaves the input alone.
  h.setInput(0, 0, 9.0);
  ASSERT_TRUE(h.outputs());
  EXPECT_EQ(h.outputDouble(0, 0), 4.0);
  // update() is what takes the input into the state, so the 9 shows at the following outputs(). &&
  // keeps the two calls in this order and stops at the first that fails.
  ASSERT_TRUE(h.update() && h.outputs());
  EXPECT_EQ(h.outputDouble(0, 0), 9.0);
  // A new input without an update() changes nothing: the output stays 9. A block that read its
  // input in outputs() would give -1 here.
  h.setInput(0, 0, -1.0);
  ASSERT_TRUE(h.outputs());
  EXPECT_EQ(h.outputDouble(0, 0), 9.0);
}

// A model in which each block is valid by itself but whose connections do not fit, so the fault
// appears when widths, types and order are settled.
struct CompileFault {
  const char* name;
  // Written as in ValueCase, but with no "out" and no log: the model is not expected to get as far
  // as a step.
  std::string blocks;
  std::string lines;
  std::vector<std::string> fragments;  // each appears in the message
};

void PrintTo(const CompileFault& c, std::ostream* os) {
  *os << c.name;
}

class CompileFaults : public ::testing::TestWithParam<CompileFault> {};

// The fault has to arrive as an exception derived from std::exception; anything else thrown leaves
// the handler unused and fails the test by itself.
TEST_P(CompileFaults, NamesTheBlockAndTheCause) {
  const CompileFault& c = GetParam();
  // Stays empty when nothing is thrown, which is how the test tells that a faulty model ran after
  // all.
  std::string message;
  try {
    RunModel(ModelText(R"({"stop": 1})", c.blocks, c.lines));
  } catch (const std::exception& e) {
    message = e.what();
  }
  // Stops here in that case, as a search for the fragments in an empty text would only add noise.
  ASSERT_FALSE(message.empty()) << "the model ran";
  for (const std::string& f : c.fragments) EXPECT_NE(message.find(f), std::string::npos) << message;
}

// Where the widths come from: a Sum or Gain takes the widest of its operands, and an operand of
// another width is allowed only as a scalar, so [1, 2] with [1, 2, 3] fails while 5 with [1, 2] is
// expanded. Demux has two ports by default, and 3 elements do not divide by 2; with outputs [2,
// -1] the first port takes both elements and leaves none for the -1, which stands for the rest.
// The complex signal passes the Gain and is refused at the line into "j", so the message names
// both ends of that line. In the last case "s" needs "g" and "g" needs "s" within the same step.
INSTANTIATE_TEST_SUITE_P(
    Elementary, CompileFaults,
    ::testing::Values(
        CompileFault{"SumOfTwoWidths",
                     Const("a", "[1, 2]") + "," + Const("b", "[1, 2, 3]") +
                         R"(, {"name": "s", "block": "Sum"})",
                     R"({"from": "a", "to": "s:0"}, {"from": "b", "to": "s:1"})",
                     {"block 's' (Sum)", "input port 1 has width 3 but the output has width 2"}},
        CompileFault{
            "GainWiderThanItsInput",
            Const("a", "[1, 2]") + R"(, {"name": "g", "block": "Gain", "gain": [1, 2, 3]})",
            R"({"from": "a", "to": "g"})",
            {"block 'g' (Gain)", "input port 0 has width 2 but the output has width 3"}},
        CompileFault{
            "InitialOfAnotherWidth",
            Const("a", "[1, 2, 3]") + R"(, {"name": "z", "block": "UnitDelay", "initial": [0, 0]})",
            R"({"from": "a", "to": "z"})",
            {"block 'z' (UnitDelay)", "width 3"}},
        CompileFault{
            "ComplexIntoARealOnlyPath",
            Const("a", R"({"re": 1, "im": 1})") +
                R"(, {"name": "g", "block": "Gain"}, {"name": "j", "block": "RealImagToComplex"})",
            R"({"from": "a", "to": "g"}, {"from": "g", "to": "j:0"})",
            {"output g:0 gives double, complex", "input j:0 takes double, real"}},
        CompileFault{"DemuxOfAnUnevenVector",
                     Const("a", "[1, 2, 3]") + R"(, {"name": "d", "block": "Demux"})",
                     R"({"from": "a", "to": "d"})",
                     {"block 'd' (Demux)", "3 elements do not split evenly over 2 ports"}},
        CompileFault{
            "DemuxWithNothingLeftForTheRest",
            Const("a", "[1, 2]") + R"(, {"name": "d", "block": "Demux", "outputs": [2, -1]})",
            R"({"from": "a", "to": "d"})",
            {"block 'd' (Demux)", "the vector has 2 elements, too few for the ports' 2"}},
        CompileFault{
            "LoopWithoutADelay",
            Const("a", "1") + R"(, {"name": "s", "block": "Sum"}, {"name": "g", "block": "Gain"})",
            R"({"from": "a", "to": "s:0"}, {"from": "g", "to": "s:1"},
                        {"from": "s", "to": "g"})",
            {"algebraic loop", "s", "g"}}),
    [](const ::testing::TestParamInfo<CompileFault>& info) { return info.param.name; });

// A single block with a setting that is wrong whatever it is connected to, so loading must refuse
// it before there is a simulation.
struct LoadFault {
  const char* name;
  std::string block;  // one block, on line 1 of the blocks list
  // Parts of the message and not the whole, so that its wording can change around them; the cases
  // pick out the key at fault and the rule it broke.
  std::vector<std::string> fragments;
};

void PrintTo(const LoadFault& c, std::ostream* os) {
  *os << c.name;
}

// Used by two suites, the elementary blocks here and the filters and wiring blocks at the end.
class LoadFaults : public ::testing::TestWithParam<LoadFault> {};

// Only the loader is called, so a fault that came up later, at compile or in the run, would not be
// caught here: the message would stay empty and the test fail.
TEST_P(LoadFaults, ReportedWithPlaceBlockAndKey) {
  std::string message;
  try {
    // The line break pushes the block from the first line of the model text to the second, so the
    // place in the message can be checked against a line other than the first.
    loadModelText(ModelText(R"({"stop": 1})", "\n" + GetParam().block), "m.json");
  } catch (const std::exception& e) {
    message = e.what();
  }
  ASSERT_FALSE(message.empty()) << "the model loaded";
  EXPECT_EQ(message.rfind("m.json:2:", 0), 0u) << message;
  for (const std::string& f : GetParam().fragments)
    EXPECT_NE(message.find(f), std::string::npos) << message;
}

// What the cases show beyond their own key: NaN is refused for a gain although a Constant takes
// it. The sine's settings may be scalars or vectors of one common width, so 2 and 3 elements
// clash. samples_per_period is checked even though this sine is left at its default type, which
// does not count samples. "gain" is a valid key of another block, so the known keys are those of
// the block's own type.
INSTANTIATE_TEST_SUITE_P(
    Elementary, LoadFaults,
    ::testing::Values(
        LoadFault{"SumSignsOtherThanPlusMinus",
                  R"({"name": "s", "block": "Sum", "signs": "+*"})",
                  {"block 's'", "key 'signs'", "+ and -"}},
        LoadFault{"SumWithoutSigns",
                  R"({"name": "s", "block": "Sum", "signs": ""})",
                  {"key 'signs'", "one per input"}},
        LoadFault{"ProductOps", R"({"name": "p", "block": "Product", "ops": "*x"})", {"key 'ops'"}},
        LoadFault{"GainText",
                  R"({"name": "g", "block": "Gain", "gain": "two"})",
                  {"key 'gain'", "must be a number"}},
        LoadFault{"GainMatrix",
                  R"({"name": "g", "block": "Gain", "gain": [[1, 2], [3, 4]]})",
                  {"key 'gain'", "scalar or a vector"}},
        LoadFault{"GainNaN",
                  R"({"name": "g", "block": "Gain", "gain": [1, "NaN"]})",
                  {"key 'gain'", "finite"}},
        LoadFault{"DelaySampleTimeZero",
                  R"({"name": "z", "block": "UnitDelay", "sample_time": 0})",
                  {"key 'sample_time'", "greater than 0"}},
        LoadFault{"SineSettingsOfTwoWidths",
                  R"({"name": "w", "block": "SineWave", "amplitude": [1, 2],
                      "frequency": [1, 2, 3]})",
                  {"key 'amplitude'", "has 2 elements but another setting has 3"}},
        LoadFault{"SineUnknownType",
                  R"({"name": "w", "block": "SineWave", "sine_type": "phase"})",
                  {"key 'sine_type'", "\"time\" or \"sample\""}},
        LoadFault{"SineFractionalPeriod",
                  R"({"name": "w", "block": "SineWave", "samples_per_period": 2.5})",
                  {"key 'samples_per_period'", "whole numbers >= 1"}},
        LoadFault{"SineComplexPhase",
                  R"({"name": "w", "block": "SineWave", "phase": {"re": 1, "im": 1}})",
                  {"key 'phase'", "must be real"}},
        LoadFault{"ConverterWithAKey",
                  R"({"name": "c", "block": "ComplexToRealImag", "gain": 1})",
                  {"unknown key \"gain\""}}),
    [](const ::testing::TestParamInfo<LoadFault>& info) { return info.param.name; });

// ---- The discrete filters and the wiring blocks

INSTANTIATE_TEST_SUITE_P(
    FiltersAndWiring, Values,
    ::testing::Values(
        // The defaults num 1, den [1, 0.5]: y[k] = u[k] - 0.5 y[k-1] on a constant 1.
        ValueCase{"DiscreteFilterFirstOrder",
                  Const("u", "1") + R"(, {"name": "out", "block": "DiscreteFilter"})",
                  R"({"from": "u", "to": "out"})",
                  {{1}, {0.5}, {0.75}, {0.625}},
                  false},
        // den [1, -0.5]; w[-1] = 2 is the steady state of direct form II for input 1.
        ValueCase{"DiscreteFilterInitialStateOfDirectFormII",
                  Const("u", "1") + R"(, {"name": "out", "block": "DiscreteFilter",
                                          "den": [1, -0.5], "initial": 2})",
                  R"({"from": "u", "to": "out"})",
                  {{2}, {2}, {2}},
                  false},
        // Complex coefficient on a real input: y = 1i u.
        ValueCase{"DiscreteFilterComplexCoefficient",
                  Const("u", "2") + R"(, {"name": "out", "block": "DiscreteFilter",
                                          "num": {"re": 0, "im": 1}, "den": 1})",
                  R"({"from": "u", "to": "out"})",
                  {{C(0, 2)}, {C(0, 2)}},
                  true},
        // One filter per element of a complex vector.
        ValueCase{"DiscreteFilterPerElement",
                  Const("u", R"({"re": [1, 2], "im": [0, 1]})") +
                      R"(, {"name": "out", "block": "DiscreteFilter", "den": [1, -0.5]})",
                  R"({"from": "u", "to": "out"})",
                  {{C(1, 0), C(2, 1)}, {C(1.5, 0), C(3, 1.5)}},
                  true},
        // 1 / (z - 0.5) is z^-1 / (1 - 0.5 z^-1): a delay first.
        ValueCase{"DiscreteTransferFcnStrictlyProper",
                  Const("u", "1") + R"(, {"name": "out", "block": "DiscreteTransferFcn",
                                          "num": 1, "den": [1, -0.5]})",
                  R"({"from": "u", "to": "out"})",
                  {{0}, {1}, {1.5}, {1.75}},
                  false},
        // out = H(1 - out), H = 1 / (z - 0.5): no direct feedthrough, so not an
        // algebraic loop; y[k+1] = 0.5 y[k] + 1 - y[k].
        ValueCase{"DiscreteTransferFcnClosesALoop",
                  Const("one", "1") + R"(, {"name": "e", "block": "Sum", "signs": "+-"},
                      {"name": "out", "block": "DiscreteTransferFcn", "num": 1,
                       "den": [1, -0.5]})",
                  R"({"from": "one", "to": "e:0"}, {"from": "out", "to": "e:1"},
                     {"from": "e", "to": "out"})",
                  {{0}, {1}, {0.5}, {0.75}},
                  false},
        // The past input u[-1] = 4: 0.5 * 2 + 0.5 * 4, then 2.
        ValueCase{"DiscreteFIRWithPastInput",
                  Const("u", "2") + R"(, {"name": "out", "block": "DiscreteFIR", "initial": 4})",
                  R"({"from": "u", "to": "out"})",
                  {{3}, {2}, {2}},
                  false},
        // (1 + z^-1) then 1 / (1 - 0.5 z^-1), the input scaled by 2, on a constant 1.
        ValueCase{"BiquadSectionsInCascadeWithGain",
                  Const("u", "1") + R"(, {"name": "out", "block": "Biquad",
                      "sos": [[1, 1, 0, 1, 0, 0], [2, 0, 0, 2, -1, 0]], "gain": 2})",
                  R"({"from": "u", "to": "out"})",
                  {{2}, {5}, {6.5}, {7.25}},
                  false},
        // A later section with b0 = 0 (z^-1 / (1 - 0.5 z^-1)) delays the whole cascade: its
        // output comes from its states alone, the input unread.
        ValueCase{"BiquadWithADelayingLaterSection",
                  Const("u", "1") + R"(, {"name": "out", "block": "Biquad",
                      "sos": [[1, 1, 0, 1, 0, 0], [0, 1, 0, 1, -0.5, 0]]})",
                  R"({"from": "u", "to": "out"})",
                  {{0}, {1}, {2.5}, {3.25}},
                  false},
        ValueCase{"SaturationPerElementNaNPasses",
                  Const("u", R"([-1, 0.2, 2, "NaN"])") +
                      R"(, {"name": "out", "block": "Saturation", "upper": [0.5, 0.1, 3, 1]})",
                  R"({"from": "u", "to": "out"})",
                  {{-0.5, 0.1, 2, NAN}},
                  false},
        ValueCase{"SwitchAtLeastThreshold",
                  Const("a", "[1, 2, 3]") + "," + Const("c", "[-1, 0, 1]") + "," + Const("b", "9") +
                      R"(, {"name": "out", "block": "Switch"})",
                  R"({"from": "a", "to": "out:0"}, {"from": "c", "to": "out:1"},
                     {"from": "b", "to": "out:2"})",
                  {{9, 2, 3}},
                  false},
        ValueCase{"SwitchAboveThreshold",
                  Const("a", "[1, 2, 3]") + "," + Const("c", "[-1, 0, 1]") + "," + Const("b", "9") +
                      R"(, {"name": "out", "block": "Switch", "criteria": "u2 > Threshold"})",
                  R"({"from": "a", "to": "out:0"}, {"from": "c", "to": "out:1"},
                     {"from": "b", "to": "out:2"})",
                  {{9, 9, 3}},
                  false},
        ValueCase{"SwitchNonzeroComplexData",
                  Const("a", R"({"re": [1, 2, 3], "im": [1, 1, 1]})") + "," +
                      Const("c", "[-1, 0, 1]") + "," + Const("b", "9") +
                      R"(, {"name": "out", "block": "Switch", "criteria": "u2 ~= 0",
                            "threshold": 5})",
                  R"({"from": "a", "to": "out:0"}, {"from": "c", "to": "out:1"},
                     {"from": "b", "to": "out:2"})",
                  {{C(1, 1), C(9, 0), C(3, 1)}},
                  true},
        ValueCase{"MuxJoinsRealAndComplex",
                  Const("a", "[1, 2]") + "," + Const("b", R"({"re": 3, "im": 4})") +
                      R"(, {"name": "out", "block": "Mux"})",
                  R"({"from": "a", "to": "out:0"}, {"from": "b", "to": "out:1"})",
                  {{C(1, 0), C(2, 0), C(3, 4)}},
                  true},
        ValueCase{"DemuxSplitsEvenly",
                  Const("u", "[1, 2, 3, 4]") + R"(, {"name": "split", "block": "Demux"},
                      {"name": "out", "block": "Gain"}, {"name": "rest", "block": "Terminator"})",
                  R"({"from": "u", "to": "split"}, {"from": "split:1", "to": "out"},
                     {"from": "split:0", "to": "rest"})",
                  {{3, 4}},
                  false},
        ValueCase{"DemuxGivenWidths",
                  Const("u", "[1, 2, 3, 4]") +
                      R"(, {"name": "split", "block": "Demux", "outputs": [1, -1]},
                      {"name": "out", "block": "Gain"})",
                  R"({"from": "u", "to": "split"}, {"from": "split:1", "to": "out"})",
                  {{2, 3, 4}},
                  false},
        ValueCase{"GroundTakesTheWidthOfItsLine",
                  Const("a", "[1, 2]") + R"(, {"name": "zero", "block": "Ground"},
                      {"name": "mix", "block": "Mux", "inputs": [-1, 3]},
                      {"name": "out", "block": "Gain"})",
                  R"({"from": "a", "to": "mix:0"}, {"from": "zero", "to": "mix:1"},
                     {"from": "mix", "to": "out"})",
                  {{1, 2, 0, 0, 0}},
                  false}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    FiltersAndWiring, LoadFaults,
    ::testing::Values(
        LoadFault{"FilterDenominatorStartingWithZero",
                  R"({"name": "f", "block": "DiscreteFilter", "den": [0, 1]})",
                  {"block 'f'", "key 'den'", "first coefficient must not be 0"}},
        LoadFault{"ImproperTransferFcn",
                  R"({"name": "f", "block": "DiscreteTransferFcn", "num": [1, 2, 3],
                      "den": [1, 2]})",
                  {"key 'num'", "order 2, more than the denominator's 1", "proper"}},
        LoadFault{"FilterInitialOfAnotherLength",
                  R"({"name": "f", "block": "DiscreteFilter", "initial": [1, 2, 3]})",
                  {"key 'initial'", "has 3 values", "one per state (1)"}},
        LoadFault{"BiquadRowOfFive",
                  R"({"name": "f", "block": "Biquad", "sos": [1, 2, 3, 1, 2]})",
                  {"key 'sos'", "rows [b0 b1 b2 a0 a1 a2]"}},
        LoadFault{"BiquadA0Zero",
                  R"({"name": "f", "block": "Biquad", "sos": [[1, 0, 0, 1, 0, 0],
                                                             [1, 0, 0, 0, 1, 0]]})",
                  {"key 'sos'", "row 2 has a0 = 0"}},
        LoadFault{"SaturationLowerAboveUpper",
                  R"({"name": "s", "block": "Saturation", "upper": [1, 2], "lower": [0, 3]})",
                  {"key 'lower'", "not be above upper"}},
        LoadFault{"SwitchUnknownCriteria",
                  R"({"name": "s", "block": "Switch", "criteria": "u2 < 0"})",
                  {"key 'criteria'", "\"u2 >= Threshold\""}},
        LoadFault{"MuxOfNoInputs",
                  R"({"name": "m", "block": "Mux", "inputs": 0})",
                  {"key 'inputs'", "whole number >= 1"}},
        LoadFault{"PriorityNotWhole",
                  R"({"name": "g", "block": "Gain", "priority": 1.5})",
                  {"block 'g'", "\"priority\" must be a whole number"}}),
    [](const ::testing::TestParamInfo<LoadFault>& info) { return info.param.name; });

}  // namespace
}  // namespace sfsim::testing
