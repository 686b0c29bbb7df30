// "roots" through mexCallMATLAB, and the kernel behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "engine/mx/roots.h"
#include "host/mx.h"
#include "tests/mx/mx_fixture.h"

namespace sfsim::mx::testing {
namespace {

using Complex = std::complex<double>;
using RootsTest = RunTest;

// Every expected root is matched by a distinct computed one within tol.
void ExpectSameRoots(std::vector<Complex> got, const std::vector<Complex>& want, double tol) {
  // With equal sizes there is a computed root left for each turn of the loop, so `best` can be
  // dereferenced.
  ASSERT_EQ(got.size(), want.size());
  for (const Complex& w : want) {
    auto best = std::min_element(got.begin(), got.end(), [&](Complex a, Complex b) {
      return std::abs(a - w) < std::abs(b - w);
    });
    EXPECT_LT(std::abs(*best - w), tol) << "root " << w << " found as " << *best;
    // A matched root is used up, so a double root has to be found twice: {0.0, 0.0} needs two
    // zeros. `got` is passed by value, which leaves the caller's list alone.
    got.erase(best);
  }
}

// Coefficients run from the highest power down, so {1, -3, 2} is x^2 - 3x + 2. An empty list gives
// a 1-by-0 array.
mxArray* Row(const std::vector<double>& c) {
  mxArray* a = mxCreateDoubleMatrix(1, c.size(), mxREAL);
  std::copy(c.begin(), c.end(), mxGetPr(a));
  return a;
}

// Reads through mxGetPr, so it serves double arrays only. A real array has no imaginary storage,
// so its elements get 0.0.
std::vector<Complex> Elements(const mxArray* a) {
  std::vector<Complex> out;
  for (std::size_t k = 0; k < mxGetNumberOfElements(a); ++k) {
    out.emplace_back(mxGetPr(a)[k], mxIsComplex(a) ? mxGetPi(a)[k] : 0.0);
  }
  return out;
}

// `complex` says whether the result must have an imaginary part; real roots must come back as a
// real array.
struct RootsCase {
  std::vector<double> coefficients;
  std::vector<Complex> roots;
  bool complex;
};

// Order is not checked, only the set of roots. For x^2 - 1.2x + 1 the discriminant is 1.44 - 4 =
// -2.56, which gives 0.6 and an imaginary part of 1.6 / 2 = 0.8.
TEST_F(RootsTest, ReturnsAColumnOfTheRootsLikeMatlab) {
  const RootsCase cases[] = {
      {{1, -3, 2}, {2.0, 1.0}, false},
      {{0, 0, 1, -1}, {1.0}, false},   // leading zeros dropped
      {{1, 0, 0}, {0.0, 0.0}, false},  // trailing zeros give roots at 0
      {{2, -2, 0}, {1.0, 0.0}, false},
      {{1, 0, 1}, {Complex(0, 1), Complex(0, -1)}, true},
      {{1, -1.2, 1}, {Complex(0.6, 0.8), Complex(0.6, -0.8)}, true},
      {{5}, {}, false},  // a constant: zeros(0, 1)
      {{0, 0}, {}, false},
      {{}, {}, false},
  };
  for (const RootsCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.coefficients));
    mxArray* in = Row(c.coefficients);
    mxArray* out = nullptr;
    ASSERT_EQ(mexCallMATLAB(1, &out, 1, &in, "roots"), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(mxIsDouble(out));
    EXPECT_EQ(mxGetN(out), 1u) << "a column, also when empty";
    EXPECT_EQ(mxIsComplex(out), c.complex);
    ExpectSameRoots(Elements(out), c.roots, 1e-12);
    if (c.complex) {
      // Conjugate pairs come out exactly conjugate.
      const auto r = Elements(out);
      // Compared without a tolerance, so that the sum or product of a pair has an imaginary part
      // of exactly zero. Both complex rows have just two roots, so these two are the pair.
      EXPECT_EQ(r[0], std::conj(r[1]));
    }
  }
  EXPECT_EQ(EndCallback(), nullptr);
}

TEST_F(RootsTest, AcceptsColumnsAndSingleAndRejectsMatrices) {
  mxArray* column = mxCreateDoubleMatrix(3, 1, mxREAL);
  mxGetPr(column)[0] = 1;
  mxGetPr(column)[1] = -3;
  mxGetPr(column)[2] = 2;
  mxArray* out = nullptr;
  ASSERT_EQ(mexCallMATLAB(1, &out, 1, &column, "roots"), 0);
  ExpectSameRoots(Elements(out), {2.0, 1.0}, 1e-12);

  mxArray* single = mxCreateNumericMatrix(1, 2, mxSINGLE_CLASS, mxREAL);
  static_cast<float*>(mxGetData(single))[0] = 2;
  static_cast<float*>(mxGetData(single))[1] = -1;
  ASSERT_EQ(mexCallMATLAB(1, &out, 1, &single, "roots"), 0);
  EXPECT_TRUE(mxIsSingle(out));
  // 2x - 1 has the root 0.5, which single holds exactly. It is read with mxGetScalar because
  // Elements goes through mxGetPr, which is null for a single array.
  EXPECT_EQ(mxGetScalar(out), 0.5);

  mxArray* complexIn = mxCreateDoubleMatrix(1, 2, mxCOMPLEX);
  // The elements not set here are zero from creation, so the coefficients are 1 and -2i.
  mxGetPr(complexIn)[0] = 1;
  mxGetPi(complexIn)[1] = -2;  // x - 2i
  ASSERT_EQ(mexCallMATLAB(1, &out, 1, &complexIn, "roots"), 0);
  ExpectSameRoots(Elements(out), {Complex(0, 2)}, 1e-12);
  EXPECT_EQ(EndCallback(), nullptr);

  // Comes after the EndCallback that proves the earlier calls left no error, so the message below
  // can only be from this one.
  mxArray* matrix = mxCreateDoubleMatrix(2, 2, mxREAL);
  EXPECT_NE(mexCallMATLAB(1, &out, 1, &matrix, "roots"), 0);
  EXPECT_NE(EndCallback(), nullptr);
}

// A failed call still sets `out`, to an empty double array, so a caller that ignores the status
// does not read through null. The "eig" row has good input and fails on the name alone; {1e-300,
// -1e300} has its root at 1e600.
TEST_F(RootsTest, FailuresLeaveAnEmptyArrayAndAMessage) {
  struct Failure {
    std::vector<double> input;
    const char* function;
    const char* message;
  };
  const Failure failures[] = {
      {{1, NAN, 2}, "roots", "roots: input to ROOTS must not contain NaN or Inf."},
      {{1, -INFINITY}, "roots", "roots: input to ROOTS must not contain NaN or Inf."},
      {{1, 2}, "eig", "Undefined function 'eig'"},
      {{1e-300, -1e300}, "roots", "roots: a root of the polynomial is beyond the range of double."},
      // eps x^3 + P x^2 - P x - eps has a root near -P / eps.
      {{0x1p-52, 1.6e308, -1.6e308, -0x1p-52},
       "roots",
       "roots: a root of the polynomial is beyond the range of double."},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.message);
    mxArray* in = Row(f.input);
    mxArray* out = nullptr;
    EXPECT_NE(mexCallMATLAB(1, &out, 1, &in, f.function), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(mxIsDouble(out));
    EXPECT_TRUE(mxIsEmpty(out));
    // Has to be called in each turn: only the first error is kept until a callback ends, so one
    // left over would hide the next. It also reclaims `in` and `out`.
    const char* error = EndCallback();
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, f.message);
  }
  EXPECT_EQ(LiveArrays(), 0u) << "inputs and outputs were temporaries";
}

// Degree 20 with ten conjugate pairs of known roots at different radii.
TEST(PolynomialRoots, IsAccurateAtDegreeTwenty) {
  std::vector<Complex> want;
  for (int k = 0; k < 10; ++k) {
    // Radii run from 0.5 to 0.95 and angles from pi/21 to 19 pi/21, strictly between 0 and pi, so
    // no root is real and each differs from its conjugate.
    const Complex r = std::polar(0.5 + 0.05 * k, std::numbers::pi * (2 * k + 1) / 21.0);
    want.push_back(r);
    want.push_back(std::conj(r));
  }
  std::vector<Complex> poly{1.0};
  for (const Complex& r : want) {
    poly.push_back(0.0);
    // Multiplies the polynomial by (x - r) in place. Going from the end keeps poly[i - 1] at its
    // old value until it has been used: {1, -2} with r = 1 is first extended to {1, -2, 0}, then
    // becomes {1, -2, 2} and {1, -3, 2}.
    for (std::size_t i = poly.size() - 1; i > 0; --i) poly[i] -= r * poly[i - 1];
  }
  std::vector<double> re;
  // The roots come in conjugate pairs, so the imaginary parts of the coefficients are only
  // rounding and can be dropped.
  for (const Complex& c : poly) re.push_back(c.real());
  ExpectSameRoots(PolynomialRoots(re.data(), nullptr, re.size()), want, 1e-8);

  // The roots of unity: x^20 - 1.
  std::vector<double> unity(21, 0.0);
  unity.front() = 1;
  unity.back() = -1;
  std::vector<Complex> circle;
  for (int k = 0; k < 20; ++k) circle.push_back(std::polar(1.0, 2 * std::numbers::pi * k / 20));
  ExpectSameRoots(PolynomialRoots(unity.data(), nullptr, unity.size()), circle, 1e-12);
}

TEST(PolynomialRoots, BalancingKeepsWidelyScaledRootsAccurate) {
  // Roots over twelve orders of magnitude, each wanted to a relative 1e-12 (an
  // unbalanced companion matrix loses about half the digits here).
  const std::vector<double> want{1e-6, 1e-3, 1.0, 1e3, 1e6};
  std::vector<double> poly{1.0};
  for (double r : want) {
    poly.push_back(0.0);
    for (std::size_t i = poly.size() - 1; i > 0; --i) poly[i] -= r * poly[i - 1];
  }
  const auto got = PolynomialRoots(poly.data(), nullptr, poly.size());
  ASSERT_EQ(got.size(), want.size());
  for (double r : want) {
    double best = INFINITY;
    // The error is divided by the root, since an absolute 1e-12 would let the root 1e-6 be off by
    // one part in a million. Matches are not removed here: the roots lie a factor of 1000 apart,
    // so one result cannot serve two of them.
    for (const Complex& z : got) best = std::min(best, std::abs(z - r) / r);
    EXPECT_LT(best, 1e-12) << "root " << r;
  }
}

// Coefficients near the ends of the double range, whose quotients overflow or underflow
// unless the polynomial is scaled first; each wanted root within a relative 1e-10 (an
// absolute one for roots below 1).
TEST(PolynomialRoots, FindsRootsOfCoefficientsOfAnySize) {
  struct Case {
    std::vector<Complex> coefficients;
    std::vector<Complex> roots;
  };
  // The square roots of -i are (1 - i) and (-1 + i) times this, which gives the roots of x^2 +
  // 1e308 i.
  const double half = std::sqrt(0.5);
  // Where the sizes differ this much, neighbouring coefficients give the roots: {1, 1e308, -1e308,
  // 1} has -1e308 from the first two, 1 from the middle two and 1e-308 from the last two.
  const Case cases[] = {
      {{1, 0, 1e308}, {Complex(0, 1e154), Complex(0, -1e154)}},
      {{1e-300, 1, 1e300},
       {Complex(-0.5e300, std::sqrt(0.75) * 1e300), Complex(-0.5e300, -std::sqrt(0.75) * 1e300)}},
      {{1, 1e308, -1e308, 1}, {-1e308, 1.0, 1e-308}},
      {{1e300, -1e-300}, {0.0}},  // 1e-600 underflows to 0
      {{1, 0, Complex(0, 1e308)}, {1e154 * Complex(half, -half), 1e154 * Complex(-half, half)}},
      {{Complex(0, 1e-300), 1, 1e-300}, {Complex(0, 1e300), -1e-300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.coefficients));
    std::vector<double> re;
    std::vector<double> im;
    bool complex = false;
    for (const Complex& v : c.coefficients) {
      re.push_back(v.real());
      im.push_back(v.imag());
      complex = complex || v.imag() != 0.0;
    }
    // Null stands for a polynomial with real coefficients, so the rows cover both forms of the
    // call.
    std::vector<Complex> got = PolynomialRoots(re.data(), complex ? im.data() : nullptr, re.size());
    ASSERT_EQ(got.size(), c.roots.size());
    for (const Complex& w : c.roots) {
      // Keeps the divisor at 1 or more, as one wanted root is 0.0. For a root of 1e154 an error
      // below 1e144 passes, while for 1e-308 the limit is an absolute 1e-10.
      const double scale = std::max(1.0, std::abs(w));
      auto best = std::min_element(got.begin(), got.end(), [&](Complex a, Complex b) {
        return std::abs(a - w) < std::abs(b - w);
      });
      EXPECT_LT(std::abs(*best - w) / scale, 1e-10) << "root " << w << " found as " << *best;
      got.erase(best);
    }
  }
}

}  // namespace
}  // namespace sfsim::mx::testing
