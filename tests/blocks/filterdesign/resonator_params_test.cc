// The resonator parameter computation, with the array runtime's "roots": the worked
// examples, the decisions on short root lists and odd numerators, the helper steps
// against plain references, and the realisation property for random transfer functions.
#include "blocks/filterdesign/resonator_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "tests/blocks/filterdesign/transfer_functions.h"

namespace {

using filterdesign::ComputeResonatorParams;
using filterdesign::Placement;
using filterdesign_test::BankImpulseResponse;
using filterdesign_test::DirectImpulseResponse;
using filterdesign_test::RandomStable;
using filterdesign_test::RelativeError;
using filterdesign_test::Resonators;
using filterdesign_test::TransferFunction;
using cd = std::complex<double>;

// Checks the conversion of a transfer function num/den into resonator poles z, gains r, weights w
// and a direct term d. Most tests build a TransferFn value, run the conversion and read the result
// into plain vectors, which are compared with hand-worked numbers or with an impulse response
// computed directly from num and den. Others call the sorting, scaling, gain and angle steps on
// their own, or swap in a "roots" that returns too few values. Tests about reuse of an earlier
// result call the conversion directly with one output value, since the shared helper makes a new
// one each time.
constexpr double kTol = 1e-12;
// Plain integers, because the conversion takes the placement as an int32 and must also cope with
// values outside the enumeration, such as 7.
constexpr std::int32_t kAutomatic = static_cast<std::int32_t>(Placement::Automatic);
constexpr std::int32_t kGiven = static_cast<std::int32_t>(Placement::Given);
constexpr std::int32_t kGuided = static_cast<std::int32_t>(Placement::Guided);

void SetRow(RealMatrix& m, const std::vector<double>& v) {
  m.resize(1, static_cast<std::int32_t>(v.size()));
  for (std::size_t k = 0; k < v.size(); ++k) m.data[k] = v[k];
}

CompositeValue MakeTf(const TransferFunction& tf) {
  CompositeValue value(TypeCode::TransferFn);
  SetRow(*value.realItem(TransferFnField::num), tf.num);
  SetRow(*value.realItem(TransferFnField::den), tf.den);
  return value;
}

// Row or column, the elements lie in the same order in data; just the shape differs. An empty list
// gives a 1 by 0 matrix, so a caller that wants "no vector" has to pass a null pointer instead.
ComplexMatrix MakeVector(const std::vector<cd>& v, bool column = false) {
  const auto n = static_cast<std::int32_t>(v.size());
  ComplexMatrix m(column ? n : 1, column ? 1 : n);
  for (std::int32_t k = 0; k < n; ++k) m.data[k] = Complex(v[k].real(), v[k].imag());
  return m;
}

std::vector<cd> Elements(const ComplexMatrix& m) {
  std::vector<cd> out;
  for (std::int32_t k = 0; k < m.numel; ++k) out.emplace_back(m.data[k].re, m.data[k].im);
  return out;
}

// The braces select the iterator-pair constructor, as pointers don't convert to double. An empty
// matrix gives an empty vector.
std::vector<double> Elements(const RealMatrix& m) {
  return {m.data, m.data + m.numel};
}

Resonators Read(const CompositeValue& res) {
  Resonators bank;
  bank.z = Elements(*res.complexItem(ResParamField::z));
  bank.w = Elements(*res.complexItem(ResParamField::w));
  bank.r = Elements(*res.realItem(ResParamField::r));
  bank.d = res.realItem(ResParamField::d)->data[0];
  return bank;
}

// Starts from a new output value on each call, so nothing of an earlier conversion can leak into
// the result. A null vector stands for an absent one.
Resonators Convert(const TransferFunction& tf, std::int32_t placement,
                   const ComplexMatrix* vector = nullptr) {
  const CompositeValue value = MakeTf(tf);
  CompositeValue out(TypeCode::ResParam);
  ComputeResonatorParams(value, placement, vector, out);
  return Read(out);
}

// H(x) = sum b_m x^-m / sum a_m x^-m.
cd Evaluate(const TransferFunction& tf, cd x) {
  cd b = 0.0;
  cd a = 0.0;
  for (std::size_t m = 0; m < tf.num.size(); ++m) b += tf.num[m] * std::pow(x, -double(m));
  for (std::size_t m = 0; m < tf.den.size(); ++m) a += tf.den[m] * std::pow(x, -double(m));
  return b / a;
}

// Compares position by position, so it checks the order of the poles as well as their values. The
// fatal size check guards the indexing.
void ExpectNear(const std::vector<cd>& actual, const std::vector<cd>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t k = 0; k < actual.size(); ++k) {
    EXPECT_NEAR(actual[k].real(), expected[k].real(), kTol) << "element " << k;
    EXPECT_NEAR(actual[k].imag(), expected[k].imag(), kTol) << "element " << k;
  }
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t k = 0; k < actual.size(); ++k) {
    EXPECT_NEAR(actual[k], expected[k], kTol) << "element " << k;
  }
}

// d has to remain a scalar when the lists are emptied; its size is asserted before data[0] is
// read. Zero is compared exactly, since it is set and not computed.
void ExpectFresh(const CompositeValue& res) {
  EXPECT_EQ(res.complexItem(ResParamField::z)->numel, 0);
  EXPECT_EQ(res.complexItem(ResParamField::w)->numel, 0);
  EXPECT_EQ(res.realItem(ResParamField::r)->numel, 0);
  ASSERT_EQ(res.realItem(ResParamField::d)->numel, 1);
  EXPECT_EQ(res.realItem(ResParamField::d)->data[0], 0.0);
}

// ---- Worked examples

struct Example {
  // Doubles as the suffix of the test name, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  TransferFunction tf;
  std::int32_t placement;
  std::vector<cd> vector;  // given poles or reference; empty for none
  std::vector<cd> z;
  std::vector<double> r;
  std::vector<cd> w;  // empty: w = H(z) checked instead
  double d;
};

void PrintTo(const Example& c, std::ostream* os) {
  *os << c.name;
}

const cd I(0.0, 1.0);

// For den = [1 -0.9 0.5] the difference set is 1, -1 with gains 0.6 / 2 = 0.3 and 2.4 / 2 = 1.2,
// and the sum set 0.6 -+ 0.8i has gains 0.25 each. Automatic placement takes the sum set here. For
// den = [1 -0.5] the gains are 0.5 at z = 1 and 1.5 at z = -1, and z = 1 is taken. With den = [1
// 0] both gains are 1 and automatic placement takes z = 1, the difference set, whereas a guided
// tie takes the sum set.
const Example kExamples[] = {
    {"first_order", {{1}, {1, -0.5}}, kAutomatic, {}, {1.0}, {0.5}, {2.0}, 1.0},
    {"automatic_sum_set",
     {{1, 0.2}, {1, -0.9, 0.5}},
     kAutomatic,
     {},
     {cd(0.6, -0.8), cd(0.6, 0.8)},
     {0.25, 0.25},
     {cd(2, 2), cd(2, -2)},
     1.0},
    {"guided_difference_set",
     {{1, 0.2}, {1, -0.9, 0.5}},
     kGuided,
     {1.0, -1.0},
     {1.0, -1.0},
     {0.3, 1.2},
     {2.0, 1.0 / 3.0},
     1.0},
    {"guided_sum_set",
     {{1, 0.2}, {1, -0.9, 0.5}},
     kGuided,
     {cd(0.6, -0.8), cd(0.6, 0.8)},
     {cd(0.6, -0.8), cd(0.6, 0.8)},
     {0.25, 0.25},
     {cd(2, 2), cd(2, -2)},
     1.0},
    {"given_sorted", {{1, 0.2}, {1, -0.9, 0.5}}, kGiven, {I, -I}, {-I, I}, {0.25, 0.25}, {}, 1.0},
    {"given_scaled_to_unit",
     {{1, 0.2}, {1, -0.9, 0.5}},
     kGiven,
     {3.0 * I, -0.25 * I},
     {-I, I},
     {0.25, 0.25},
     {},
     1.0},
    {"single_coefficients", {{2}, {4}}, kAutomatic, {}, {}, {}, {}, 0.5},
    {"pole_at_zero", {{1}, {1, 0}}, kAutomatic, {}, {1.0}, {1.0}, {1.0}, 1.0},
    // Z- = {1}, Z+ = {-1}: i lies as far from one as from the other, and a tie takes the
    // sum set.
    {"guided_tie", {{1}, {1, 0}}, kGuided, {I}, {-1.0}, {1.0}, {1.0}, 1.0},
    {"guided_toward_one", {{1}, {1, 0}}, kGuided, {cd(2, 0.1)}, {1.0}, {1.0}, {1.0}, 1.0},
    {"denominator_of_zeros", {{1}, {0, 0}}, kAutomatic, {}, {}, {}, {}, 0.0},
    // Given placement with a vector of the wrong length falls back to automatic.
    {"given_wrong_length", {{1}, {1, -0.5}}, kGiven, {I, -I}, {1.0}, {0.5}, {2.0}, 1.0},
    // Placements outside 1..3 count as automatic.
    {"unknown_placement", {{1}, {1, -0.5}}, 7, {}, {1.0}, {0.5}, {2.0}, 1.0},
    // A numerator without b0: d = b0 / c = 0 and the resonators carry the response.
    {"numerator_without_b0", {{0, 1}, {1, -0.5}}, kAutomatic, {}, {1.0}, {0.5}, {2.0}, 0.0},
};

class WorkedExample : public testing::TestWithParam<Example> {};

TEST_P(WorkedExample, GivesTheExpectedFields) {
  const Example& ex = GetParam();
  const ComplexMatrix vector = MakeVector(ex.vector);
  const Resonators bank = Convert(ex.tf, ex.placement, ex.vector.empty() ? nullptr : &vector);
  ExpectNear(bank.z, ex.z);
  ExpectNear(bank.r, ex.r);
  std::vector<cd> w = ex.w;
  // Each weight is the value of H at its pole. An example without poles leaves the list empty here
  // as well, which is then the expected result.
  if (w.empty()) {
    for (const cd& zi : ex.z) w.push_back(Evaluate(ex.tf, zi));
  }
  ExpectNear(bank.w, w);
  EXPECT_NEAR(bank.d, ex.d, kTol);
}

INSTANTIATE_TEST_SUITE_P(Examples, WorkedExample, testing::ValuesIn(kExamples),
                         [](const auto& info) { return std::string(info.param.name); });

// A candidate polynomial of zeros only has no roots: the other set is taken whatever the
// gains or the reference say. Its resonators sit on poles of H, so only z and r are finite.
TEST(ResonatorParams, OnlyCompleteSetIsChosen) {
  struct Case {
    TransferFunction tf;
    std::int32_t placement;
    std::vector<cd> reference;
    cd z;
  };
  const Case cases[] = {
      {{{1}, {1, 1}}, kAutomatic, {}, -1.0},  // reverse(den) - den = 0
      {{{1}, {1, 1}}, kGuided, {1.0}, -1.0},  // the reference points at the missing set
      {{{1}, {1, -1}}, kAutomatic, {}, 1.0},  // den + reverse(den) = 0
      {{{1}, {1, -1}}, kGuided, {-1.0}, 1.0},
  };
  for (const Case& c : cases) {
    const ComplexMatrix reference = MakeVector(c.reference);
    const Resonators bank = Convert(c.tf, c.placement, c.reference.empty() ? nullptr : &reference);
    ExpectNear(bank.z, {c.z});
    ExpectNear(bank.r, {0.0});
  }
}

// The output shape must not follow the shape of the given vector: two poles as a column still
// produce 1 by 2 fields.
TEST(ResonatorParams, FieldsAreRowsOfN) {
  const CompositeValue tf = MakeTf({{1, 0.2}, {1, -0.9, 0.5}});
  for (const bool column : {false, true}) {
    const ComplexMatrix given = MakeVector({I, -I}, column);
    CompositeValue out(TypeCode::ResParam);
    ComputeResonatorParams(tf, kGiven, &given, out);
    for (std::int32_t k : {ResParamField::z, ResParamField::w, ResParamField::r}) {
      std::int32_t rows = 0;
      std::int32_t cols = 0;
      out.itemShape(k, rows, cols);
      EXPECT_EQ(rows, 1) << "field " << k << (column ? " from a column" : " from a row");
      EXPECT_EQ(cols, 2) << "field " << k;
    }
  }
}

// Scaling 3i to unit magnitude and sorting have to work on a copy. The vector belongs to the
// caller, who may pass it again on the next conversion.
TEST(ResonatorParams, GivenVectorIsNotChanged) {
  const CompositeValue tf = MakeTf({{1, 0.2}, {1, -0.9, 0.5}});
  const ComplexMatrix given = MakeVector({3.0 * I, -I});
  CompositeValue out(TypeCode::ResParam);
  ComputeResonatorParams(tf, kGiven, &given, out);
  ExpectNear(Elements(given), {3.0 * I, -I});
}

TEST(ResonatorParams, InvalidPreviousResultIsReplaced) {
  CompositeValue out(TypeCode::ResParam);
  ComputeResonatorParams(MakeTf({{1, 0.2}, {1, -0.9, 0.5}}), kAutomatic, nullptr, out);
  ASSERT_EQ(out.complexItem(ResParamField::z)->numel, 2);
  // den = [0 0]: no leading coefficient at all.
  ComputeResonatorParams(MakeTf({{1}, {0, 0}}), kAutomatic, nullptr, out);
  ExpectFresh(out);
}

// Both conversions are of second order, so the fields keep their size and the buffers must be
// reused. The second transfer function differs, which makes it a real recomputation.
TEST(ResonatorParams, RepeatedConversionKeepsStorage) {
  const CompositeValue tf = MakeTf({{1, 0.2}, {1, -0.9, 0.5}});
  CompositeValue out(TypeCode::ResParam);
  ComputeResonatorParams(tf, kAutomatic, nullptr, out);
  const void* z = out.complexItem(ResParamField::z)->data;
  const void* w = out.complexItem(ResParamField::w)->data;
  const void* r = out.realItem(ResParamField::r)->data;
  ComputeResonatorParams(MakeTf({{1}, {1, -0.1, 0.3}}), kAutomatic, nullptr, out);
  EXPECT_EQ(out.complexItem(ResParamField::z)->data, z);
  EXPECT_EQ(out.complexItem(ResParamField::w)->data, w);
  EXPECT_EQ(out.realItem(ResParamField::r)->data, r);
}

TEST(ResonatorParams, LeadingZeroDenominatorGivesFreshValue) {
  // den = [0 1 0.5] passes validation but "roots" finds one pole where two are needed.
  CompositeValue out(TypeCode::ResParam);
  // Leaves two poles in out first, so that the fresh value expected below has to come from
  // clearing it.
  ComputeResonatorParams(MakeTf({{1, 0.2}, {1, -0.9, 0.5}}), kAutomatic, nullptr, out);
  ComputeResonatorParams(MakeTf({{1}, {0, 1, 0.5}}), kAutomatic, nullptr, out);
  ExpectFresh(out);
}

// ---- Short root lists from a "roots" that drops the last root of chosen calls.

int callCount = 0;
// These two are globals because the replacement for "roots" is passed as a plain function and has
// nowhere else to keep state. A test must set both right before the conversion it examines.
unsigned shortCalls = 0;  // bit k set: call k returns one root less

// Makes the real call, then lowers the row count of its column result by one, which hides the last
// root. The counter advances on each call, shortened or not, so bit positions match the call
// order. An empty result stays empty.
int ShorteningRoots(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
  const int status = mexCallMATLAB(nlhs, plhs, nrhs, prhs, name);
  if ((shortCalls >> callCount++) & 1u) {
    const std::size_t m = mxGetM(plhs[0]);
    mxSetM(plhs[0], m > 0 ? m - 1 : 0);
  }
  return status;
}

struct ShortCase {
  const char* name;
  std::int32_t placement;
  // For example 0b110 shortens calls 1 and 2, which spoils both candidate sets but leaves the
  // poles complete.
  unsigned shortCalls;        // calls: 0 poles, 1 difference set, 2 sum set
  std::vector<cd> expectedZ;  // empty: a fresh value
};

void PrintTo(const ShortCase& c, std::ostream* os) {
  *os << c.name;
}

// num = [1 0.2], den = [1 -0.9 0.5]: automatic takes the sum set, the reference [1, -1]
// the difference set.
const ShortCase kShortCases[] = {
    {"poles", kAutomatic, 0b001, {}},
    {"difference_set_automatic", kAutomatic, 0b010, {cd(0.6, -0.8), cd(0.6, 0.8)}},
    {"sum_set_automatic", kAutomatic, 0b100, {1.0, -1.0}},
    {"sum_set_guided", kGuided, 0b100, {1.0, -1.0}},
    {"difference_set_guided", kGuided, 0b010, {cd(0.6, -0.8), cd(0.6, 0.8)}},
    {"both_sets", kAutomatic, 0b110, {}},
    {"given_poles", kGiven, 0b001, {}},
};

class ShortRoots : public testing::TestWithParam<ShortCase> {};

// A short list of poles ends in a fresh value, even with given placement, because the gains need
// the poles of den. A short candidate set just drops out: the other one is used, against the gains
// or the reference if need be. With both short, nothing is left to place.
TEST_P(ShortRoots, NeverReadPastTheList) {
  const ShortCase& c = GetParam();
  const CompositeValue tf = MakeTf({{1, 0.2}, {1, -0.9, 0.5}});
  // The reference 1, -1 points at the difference set, so the guided case with that set shortened
  // has to go against its reference. Automatic placement receives the vector too and has to ignore
  // it.
  const ComplexMatrix vector =
      MakeVector(c.placement == kGiven ? std::vector<cd>{I, -I} : std::vector<cd>{1.0, -1.0});
  CompositeValue out(TypeCode::ResParam);
  ComputeResonatorParams(tf, kAutomatic, nullptr, out);  // a previous result to replace
  // Reset after the preparatory conversion, which uses the ordinary "roots", so that call 0 is the
  // poles call of the conversion under test.
  callCount = 0;
  shortCalls = c.shortCalls;
  ComputeResonatorParams(tf, c.placement, &vector, out, ShorteningRoots);
  if (c.expectedZ.empty()) {
    ExpectFresh(out);
  } else {
    ExpectNear(Elements(*out.complexItem(ResParamField::z)), c.expectedZ);
    EXPECT_EQ(out.realItem(ResParamField::r)->numel, 2);
    EXPECT_EQ(out.complexItem(ResParamField::w)->numel, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, ShortRoots, testing::ValuesIn(kShortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The steps against plain references

TEST(ResonatorOrder, SortsNonRealFirstThenDescendingReal) {
  const std::vector<cd> sorted = {cd(0.5, -0.5), cd(0.5, 0.5), cd(-0.2, -1), cd(-0.2, 1),
                                  cd(1, 0),      cd(0, 0),     cd(-1, 0)};
  std::mt19937 rng(7);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<cd> shuffled = sorted;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    ComplexMatrix v = MakeVector(shuffled);
    filterdesign::SortResonatorOrder(v.data, v.numel);
    ExpectNear(Elements(v), sorted);
  }
}

// NaN compares false with everything, so no order can be expected. What must hold is that elements
// are merely rearranged: the two finite reals, 1 and 2, are both still there afterwards. Elements
// with a NaN part never equal either one and don't disturb the count.
TEST(ResonatorOrder, NaNStaysInsideTheArray) {
  const double nan = std::nan("");
  ComplexMatrix v = MakeVector({cd(nan, 1), cd(1, 0), cd(0, nan), cd(nan, nan), cd(2, 0)});
  filterdesign::SortResonatorOrder(v.data, v.numel);
  int reals = 0;
  for (const cd& x : Elements(v)) reals += x == cd(1, 0) || x == cd(2, 0);
  EXPECT_EQ(reals, 2);
}

// 3 + 4i is divided by its magnitude 5. Zero has no angle to keep and stays zero instead of
// turning into NaN by 0 / 0.
TEST(ScaleToUnitMagnitude, KeepsAnglesAndZeros) {
  ComplexMatrix v = MakeVector({cd(3, 4), cd(0, 0), cd(-2, 0)});
  filterdesign::ScaleToUnitMagnitude(v.data, v.numel);
  ExpectNear(Elements(v), {cd(0.6, 0.8), cd(0, 0), cd(-1, 0)});
}

// Reference: the product of 1 - conj(z_i) p_j over all poles, divided by the product of 1 -
// conj(z_i) z_j over the other resonators, of which the real part is the gain. For n = 1 the
// divisor is the empty product, 1.
TEST(GainProduct, MatchesTheProductFormula) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 1; n <= 8; ++n) {
    std::vector<Complex> Z(n), P(n);
    std::vector<cd> z(n), p(n);
    for (int k = 0; k < n; ++k) {
      z[k] = std::polar(1.0, std::numbers::pi * u(rng));
      // The factor 0.7 keeps the poles inside the unit circle: the corner of the square lies at
      // about 0.99.
      p[k] = cd(u(rng), u(rng)) * 0.7;
      Z[k] = Complex(z[k].real(), z[k].imag());
      P[k] = Complex(p[k].real(), p[k].imag());
    }
    for (int i = 0; i < n; ++i) {
      cd numer = 1.0;
      cd denom = 1.0;
      for (int j = 0; j < n; ++j) {
        numer *= 1.0 - std::conj(z[i]) * p[j];
        if (j != i) denom *= 1.0 - std::conj(z[i]) * z[j];
      }
      // Two resonator poles that happen to lie close together make the divisor small and the
      // quotient large, so the bound grows with its magnitude. The 1e-14 covers quotients near
      // zero.
      EXPECT_NEAR(filterdesign::GainProduct(Z.data(), P.data(), n, i), (numer / denom).real(),
                  1e-12 * std::abs(numer / denom) + 1e-14)
          << "n = " << n << ", i = " << i;
    }
  }
}

// The range is [-pi, pi). Opposite directions give -pi whichever comes first, so +pi never
// appears, and a zero value counts as angle 0.
TEST(WrappedAngleDifference, LiesInHalfOpenRange) {
  struct Case {
    cd x, y;
    double expected;
  };
  const double pi = std::numbers::pi;
  const Case cases[] = {{1.0, I, -pi / 2}, {I, 1.0, pi / 2}, {-1.0, 1.0, -pi},
                        {1.0, -1.0, -pi},  {1.0, 1.0, 0.0},  {cd(0, 0), 1.0, 0.0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(
        filterdesign::WrappedAngleDifference({c.x.real(), c.x.imag()}, {c.y.real(), c.y.imag()}),
        c.expected, 1e-15)
        << c.x << " vs " << c.y;
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-pi, pi);
  for (int k = 0; k < 1000; ++k) {
    const double ax = u(rng);
    const double ay = u(rng);
    const double got = filterdesign::WrappedAngleDifference({std::cos(ax), std::sin(ax)},
                                                            {std::cos(ay), std::sin(ay)});
    ASSERT_GE(got, -pi);
    ASSERT_LT(got, pi);
    // The plain difference may lie outside the range, so the two are compared modulo a full turn.
    // For angles 3 and -3 the difference 6 should come back as 6 - 2 pi, about -0.283; remainder()
    // brings the gap between them to zero.
    EXPECT_NEAR(std::remainder(got - (ax - ay), 2 * pi), 0.0, 1e-12);
  }
}

// ---- Realisation: the bank with feedback has num/den as its transfer function.

std::vector<cd> SortedRoots(std::vector<double> poly) {
  RealMatrix in(1, static_cast<std::int32_t>(poly.size()));
  for (std::size_t k = 0; k < poly.size(); ++k) in.data[k] = poly[k];
  mxArray* arg = ToMxArray(in);
  mxArray* out = nullptr;
  mexCallMATLAB(1, &out, 1, &arg, "roots");
  ComplexMatrix roots;
  roots.assignFromMxArray(out);
  // Both arrays belong to this function: the call creates the result and leaves its argument
  // alone. The roots are taken over first.
  mxDestroyArray(out);
  mxDestroyArray(arg);
  filterdesign::SortResonatorOrder(roots.data, roots.numel);
  return Elements(roots);
}

// The impulse response of the bank must match that of num/den for either candidate set, so the
// placement may change z, r and w but not the overall behaviour. Fixed seeds make a failure
// repeatable.
TEST(Realisation, RandomStableTransferFunctions) {
  std::mt19937 rng(2024);
  for (int order = 1; order <= 12; ++order) {
    for (int trial = 0; trial < 4; ++trial) {
      const TransferFunction tf = RandomStable(rng, order);
      const std::vector<double> expected = DirectImpulseResponse(tf, 200);
      // The candidate sets as references, so guided placement is tried with both.
      std::vector<double> difference(tf.den.size()), sum(tf.den.size());
      for (std::size_t k = 0; k < tf.den.size(); ++k) {
        // den minus its reverse, up to sign, and den plus its reverse: [1 -0.9 0.5] gives [-0.5 0
        // 0.5] and [1.5 -1.8 1.5].
        difference[k] = tf.den[tf.den.size() - 1 - k] - tf.den[k];
        sum[k] = tf.den[k] + tf.den[tf.den.size() - 1 - k];
      }
      const ComplexMatrix towardDifference = MakeVector(SortedRoots(difference));
      const ComplexMatrix towardSum = MakeVector(SortedRoots(sum));
      struct Run {
        const char* name;
        std::int32_t placement;
        const ComplexMatrix* vector;
      };
      for (const Run run : {Run{"automatic", kAutomatic, nullptr},
                            Run{"guided to the difference set", kGuided, &towardDifference},
                            Run{"guided to the sum set", kGuided, &towardSum}}) {
        const Resonators bank = Convert(tf, run.placement, run.vector);
        ASSERT_EQ(bank.z.size(), static_cast<std::size_t>(order));
        // A relative bound looser than kTol, as rounding builds up over 200 samples of feedback
        // and in root finding up to order 12.
        EXPECT_LT(RelativeError(BankImpulseResponse(bank, 200), expected), 1e-9)
            << run.name << ", order " << order << ", trial " << trial;
      }
      // Guided placement really chose the set it was guided to.
      ExpectNear(Convert(tf, kGuided, &towardSum).z, Elements(towardSum));
    }
  }
}

TEST(Realisation, NumeratorLongerThanDenominator) {
  // Leading zeros let num outgrow den: den is extended with zero poles.
  for (const TransferFunction& tf :
       {TransferFunction{{0, 0, 1}, {1, -0.5}}, TransferFunction{{0, 1, 0.3, -0.2}, {2, 0.4, 0.1}},
        TransferFunction{{0, 1}, {1, -0.5}}}) {
    const Resonators bank = Convert(tf, kAutomatic);
    // The longer list sets the order: three numerator and two denominator coefficients make two
    // resonators, four and three make three. The leading zeros count towards the length, and as b0
    // is zero the direct term is exactly zero.
    EXPECT_EQ(bank.z.size(), std::max(tf.num.size(), tf.den.size()) - 1);
    EXPECT_EQ(bank.d, 0.0);
    EXPECT_LT(RelativeError(BankImpulseResponse(bank, 60), DirectImpulseResponse(tf, 60)), 1e-9);
  }
}

}  // namespace
