// The numerical kernels of Ringset, Ringcell, tessera and Sinesum against plain
// std::complex references, random data from fixed seeds, and hand-computed cases.
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/resonators/resonator_bank.h"
#include "blocks/resonators/ring_params.h"
#include "blocks/resonators/volterra.h"
#include "blocks/routing/phasor_sum.h"
#include "typedsignal/complex.h"

namespace {

using cd = std::complex<double>;

// References are worked out in std::complex while the kernels take Complex, so values cross
// between the two through this function and FromStd, real and imaginary part separately.
cd ToStd(const Complex& c) {
  return {c.re, c.im};
}
Complex FromStd(const cd& c) {
  return {c.real(), c.imag()};
}

constexpr double kPi = std::numbers::pi;

// The tolerance is absolute and applies to each part on its own. A failure is recorded without
// ending the test, so the loops that call this go on.
void ExpectNearC(const cd& expected, const Complex& actual, double tol) {
  EXPECT_NEAR(expected.real(), actual.re, tol);
  EXPECT_NEAR(expected.imag(), actual.im, tol);
}

// ---- Resonator bank

// Runs the bank for `steps` samples with random parameters and inputs and compares every
// output with a std::complex transcription of the difference equations.
void RunBankAgainstReference(std::size_t n, bool feedback, unsigned seed) {
  // All random data comes from this one generator, so adding or reordering a draw changes each
  // value drawn after it.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  // Both state vectors start at zero: x explicitly, xs through the default value of std::complex.
  std::vector<Complex> z(n), w(n), x(n, Complex{0.0, 0.0});
  std::vector<double> r(n);
  std::vector<cd> zs(n), ws(n), xs(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double angle = kPi * uni(gen);
    const double radius = 0.5 + 0.4 * std::abs(uni(gen));  // a stable open bank
    zs[j] = std::polar(radius, angle);
    // Elements in braces are evaluated left to right, so the real part reliably takes the first
    // draw.
    ws[j] = {uni(gen), uni(gen)};
    z[j] = FromStd(zs[j]);
    w[j] = FromStd(ws[j]);
    // Dividing by n keeps the sum of |r| at or below 0.2 for any bank size. With n = 32 each gain
    // is at most 0.00625 in magnitude, so the feedback through s does not grow stronger as the
    // bank gets larger.
    r[j] = 0.2 * uni(gen) / static_cast<double>(n);
  }
  const double d = uni(gen);
  // z, w and r stay constant during the run, so their terms are worked out once before the loop
  // and reused in each step.
  std::vector<resonators::WeightTerms> weights;
  std::vector<resonators::PoleTerms> poles;
  for (std::size_t j = 0; j < n; ++j) {
    weights.push_back(resonators::WeightTermsOf(w[j]));
    poles.push_back(resonators::PoleTermsOf(z[j], r[j]));
  }
  for (int step = 0; step < 50; ++step) {
    const cd u{uni(gen), uni(gen)};
    // The reference reads s and y from the states before the update. The loop that writes xs
    // therefore has to come last, or y would already contain the current input through the states.
    cd s = 0.0;
    for (const cd& v : xs) s += v;
    const cd e = feedback ? u - s : u;
    cd y = d * e;
    for (std::size_t j = 0; j < n; ++j) y += ws[j] * xs[j];
    for (std::size_t j = 0; j < n; ++j) xs[j] = zs[j] * (xs[j] + r[j] * e);

    Complex sk, qk;
    // The sums come first because the feedback form of e needs s from the same step. BankUpdate
    // comes after them because it overwrites x.
    resonators::BankSums(weights.data(), x.data(), n, sk, qk);
    const Complex sOnly = resonators::StateSum(x.data(), n);
    // This comparison is exact, so StateSum and BankSums must round alike. Changing the order of
    // additions in just one of them can fail here even when both stay within 1e-12 of the
    // reference.
    EXPECT_EQ(sOnly.re, sk.re);
    EXPECT_EQ(sOnly.im, sk.im);
    const Complex ek = resonators::DrivingTerm(FromStd(u), sk, feedback);
    const Complex yk = resonators::BankOutput(d, ek, qk);
    resonators::BankUpdate(x.data(), poles.data(), n, ek);
    ExpectNearC(s, sk, 1e-12);
    ExpectNearC(y, yk, 1e-12);
  }
  // The update of the last step reaches no output, so the states are compared directly. This also
  // shows errors in single states that would cancel in their sum.
  for (std::size_t j = 0; j < n; ++j) ExpectNearC(xs[j], x[j], 1e-12);
}

TEST(ResonatorBankKernel, MatchesComplexReference) {
  struct Case {
    std::size_t n;
    bool feedback;
  };
  // The seed depends on n alone, so the open and the feedback run of the same size use identical
  // data: both n = 5 cases run with seed 1239.
  const Case cases[] = {{1, false}, {1, true}, {5, false}, {5, true}, {32, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " feedback=" << c.feedback);
    RunBankAgainstReference(c.n, c.feedback, 1234u + static_cast<unsigned>(c.n));
  }
}

// One resonator at z = 1 with unit gain and weight closed by the feedback is a one-step
// delay: y[k] = u[k-1], and the state sum equals the output.
TEST(ResonatorBankKernel, IntegratorInFeedbackIsUnitDelay) {
  // With these terms the update is x + (u - x) = u. After the first input x is 1+2j; the second
  // gives e = (-3+0.5j) - (1+2j) = -4-1.5j, and x becomes -3+0.5j, which is the output of the
  // third step.
  const resonators::WeightTerms w = resonators::WeightTermsOf({1.0, 0.0});
  const resonators::PoleTerms pole = resonators::PoleTermsOf({1.0, 0.0}, 1.0);
  Complex x{0.0, 0.0};
  const Complex inputs[] = {{1.0, 2.0}, {-3.0, 0.5}, {4.0, -1.0}, {0.25, 0.0}};
  Complex previous{0.0, 0.0};
  for (const Complex& u : inputs) {
    Complex s, q;
    resonators::BankSums(&w, &x, 1, s, q);
    const Complex e = resonators::DrivingTerm(u, s, true);
    const Complex y = resonators::BankOutput(0.0, e, q);
    // Exact comparison works because the inputs are small multiples of 0.25, so their sums and
    // differences are not rounded.
    EXPECT_EQ(previous.re, y.re);
    EXPECT_EQ(previous.im, y.im);
    EXPECT_EQ(s.re, y.re);
    EXPECT_EQ(s.im, y.im);
    resonators::BankUpdate(&x, &pole, 1, e);
    previous = u;
  }
}

TEST(ResonatorBankKernel, LoadFrontCopiesClearsOrKeeps) {
  struct Case {
    std::vector<double> offered;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {{10, 20}, {10, 20, 0}},           // shorter: the rest is cleared
      {{10, 20, 30, 40}, {10, 20, 30}},  // longer: only the first n are used
      {{}, {1, 2, 3}},                   // empty: the states stay
  };
  for (const Case& c : cases) {
    // LoadFront writes in place, so each case starts from a new 1, 2, 3. In the empty case data()
    // may be a null pointer, passed with count 0.
    std::vector<double> x{1, 2, 3};
    resonators::LoadFront(x.data(), x.size(), c.offered.data(), c.offered.size());
    EXPECT_EQ(c.expected, x);
  }
}

// ---- Ringcell parameters

TEST(RingParamsKernel, MatchesComplexReference) {
  std::mt19937 gen(99);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  for (std::size_t n : {1u, 2u, 7u}) {
    // With m = 0 the numerator is an empty product, and with n = 1 the denominator is one; both
    // then stay 1, so n = 1 with m = 0 expects a gain of 1.
    for (std::size_t m : {0u, 1u, 3u}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " m=" << m);
      std::vector<double> angles(n);
      for (double& a : angles) a = kPi * uni(gen);
      std::vector<Complex> zeros(m);
      for (Complex& c : zeros) c = {uni(gen), uni(gen)};
      std::vector<Complex> z(n), w(n);
      std::vector<double> r(n);
      resonators::BuildResonators(angles.data(), n, 1.0, zeros.data(), m, z.data(), w.data(),
                                  r.data());
      for (std::size_t i = 0; i < n; ++i) {
        const cd q = std::exp(cd(0.0, -angles[i]));
        cd num = 1.0, den = 1.0;
        for (const Complex& c : zeros) num *= 1.0 - q * ToStd(c);
        // The factor for k = i would be 1 - q * conj(q) = 0, since q has the negated angle, so it
        // must be left out of the denominator.
        for (std::size_t k = 0; k < n; ++k)
          if (k != i) den *= 1.0 - q * std::exp(cd(0.0, angles[k]));
        ExpectNearC(q, z[i], 1e-15);
        // Random angles that lie close together make den small and the gain large. The tolerance
        // therefore grows with |num / den| above 1 and stays at 1e-9 below it.
        EXPECT_NEAR((num / den).real(), r[i], 1e-9 * std::max(1.0, std::abs(num / den)));
        EXPECT_EQ(1.0, w[i].re);
        EXPECT_EQ(0.0, w[i].im);
      }
    }
  }
}

// N equally spaced angles: every gain is 1/N, given in radians or in cycles.
TEST(RingParamsKernel, EquallySpacedAnglesGiveOneOverN) {
  // For n = 4 and the first angle, the denominator is (1 - j) * 2 * (1 + j) = 4, so the gain is
  // 1/4.
  for (std::size_t n = 1; n <= 9; ++n) {
    std::vector<double> cycles(n), radians(n);
    for (std::size_t k = 0; k < n; ++k) {
      cycles[k] = static_cast<double>(k) / static_cast<double>(n);
      radians[k] = 2.0 * kPi * cycles[k];
    }
    // The factor turns the given angles into radians. With n = 4 and k = 1, 0.25 cycles times
    // kTwoPi and pi/2 times 1.0 are the same angle.
    for (const auto& [angles, factor] : {std::pair{&cycles, kTwoPi}, std::pair{&radians, 1.0}}) {
      std::vector<Complex> z(n), w(n);
      std::vector<double> r(n);
      resonators::BuildResonators(angles->data(), n, factor, nullptr, 0, z.data(), w.data(),
                                  r.data());
      for (double ri : r) EXPECT_NEAR(1.0 / static_cast<double>(n), ri, 1e-13) << "n=" << n;
    }
  }
}

TEST(RingParamsKernel, HandComputedCases) {
  {  // angles +-pi/2: z = -j, j and both gains 1/2
    // For the first resonator the denominator is 1 - (-j)(-j) = 2, hence the gain 1/2.
    const double angles[] = {kPi / 2, -kPi / 2};
    Complex z[2], w[2];
    double r[2];
    resonators::BuildResonators(angles, 2, 1.0, nullptr, 0, z, w, r);
    ExpectNearC({0.0, -1.0}, z[0], 1e-15);
    ExpectNearC({0.0, 1.0}, z[1], 1e-15);
    EXPECT_NEAR(0.5, r[0], 1e-15);
    EXPECT_NEAR(0.5, r[1], 1e-15);
  }
  {  // angle 0 with a zero at 1: the zero cancels the resonator
    const double angle = 0.0;
    const Complex zero{1.0, 0.0};
    Complex z, w;
    // Starting at -1 makes sure that the expected 0 was written by the call. The numerator is 1 -
    // 1 * 1 = 0 and the denominator an empty product.
    double r = -1.0;
    resonators::BuildResonators(&angle, 1, 1.0, &zero, 1, &z, &w, &r);
    EXPECT_EQ(0.0, r);
    EXPECT_EQ(1.0, z.re);
  }
}

// ---- Volterra filter

TEST(VolterraKernel, MatchesQuadraticFormReference) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> uni(-2.0, 2.0);
  for (std::size_t n : {1u, 3u, 10u}) {
    for (std::size_t gap : {0u, 2u}) {
      // With a gap the columns of M are longer than n, and the unused entries hold random values
      // too. For n = 3 and ld = 5, M(1,2) is at 1 + 2 * 5 = 11; stepping by n would read index 7
      // and give another sum.
      const std::size_t ld = n + gap;
      std::vector<double> x(n), m(n), M(ld * n);
      for (double& v : x) v = uni(gen);
      for (double& v : m) v = uni(gen);
      for (double& v : M) v = uni(gen);
      double expected = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        expected += m[i] * x[i];
        for (std::size_t k = 0; k < n; ++k) expected += x[i] * M[i + k * ld] * x[k];
      }
      EXPECT_NEAR(expected, resonators::VolterraOutput(x.data(), m.data(), M.data(), n, ld), 1e-12)
          << "n=" << n << " gap=" << gap;
    }
  }
}

TEST(VolterraKernel, CrossTermIsProductOfTwoTaps) {
  const double x[] = {3.0, -5.0};
  const double m[] = {0.0, 0.0};
  // Entry (0,1) is at 0 + 1 * 2 = 2. Its mirror (1,0) stays 0, so the product 3 * -5 is counted
  // once.
  const double M[] = {0.0, 0.0, 1.0, 0.0};  // M(0,1) = 1, column-major
  EXPECT_EQ(-15.0, resonators::VolterraOutput(x, m, M, 2, 2));
  const double lin[] = {2.0, 7.0};
  const double zero[] = {0.0, 0.0, 0.0, 0.0};
  EXPECT_EQ(2.0 * 3.0 + 7.0 * -5.0, resonators::VolterraOutput(x, lin, zero, 2, 2));
}

TEST(VolterraKernel, DelayAdvanceShiftsAndDuplicatesFront) {
  std::vector<double> x{1, 2, 3, 4};
  resonators::DelayAdvance(x.data(), x.size(), 9.0);
  // The new sample fills the first two places, so the old front value 1 drops out along with the
  // last value 4, while 2 and 3 move one place back.
  EXPECT_EQ((std::vector<double>{9, 9, 2, 3}), x);
  std::vector<double> one{1};
  resonators::DelayAdvance(one.data(), 1, 5.0);
  EXPECT_EQ(std::vector<double>{5}, one);
  resonators::DelayAdvance(nullptr, 0, 5.0);  // an empty line has nothing to move
}

// ---- Sinesum phasor sum

TEST(PhasorSumKernel, MatchesComplexExponentials) {
  std::mt19937 gen(2024);
  std::uniform_real_distribution<double> uni(-3.0, 3.0);
  const std::size_t n = 6;
  std::vector<double> f(n);
  std::vector<Complex> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    f[i] = uni(gen);
    a[i] = {uni(gen), uni(gen)};
  }
  for (double t : {0.0, 0.1, 2.5, 17.0}) {
    for (bool cycles : {false, true}) {
      // Each term is a * exp(j f t), with the phase multiplied by 2 pi for frequencies in cycles.
      // At t = 0 both units must give the plain sum of the amplitudes.
      cd expected = 0.0;
      for (std::size_t i = 0; i < n; ++i)
        expected += ToStd(a[i]) * std::exp(cd(0.0, f[i] * t * (cycles ? 2.0 * kPi : 1.0)));
      ExpectNearC(expected, routing::PhasorSum(f.data(), a.data(), n, t, cycles), 1e-12);
    }
  }
}

TEST(PhasorSumKernel, HandComputedCases) {
  struct Case {
    std::vector<double> f;
    std::vector<Complex> a;
    double t;
    bool cycles;
    Complex expected;
  };
  const Case cases[] = {
      {{0.0}, {{2.0, 0.0}}, 3.7, false, {2.0, 0.0}},               // f = 0: constant
      {{0.25}, {{1.0, 0.0}}, 1.0, true, {0.0, 1.0}},               // quarter turn
      {{kPi / 2}, {{1.0, 0.0}}, 1.0, false, {0.0, 1.0}},           // same in radians
      {{1.0, 1.0}, {{1.0, 0.0}, {-1.0, 0.0}}, 0.3, true, {0, 0}},  // cancelling pair
      {{0.0}, {{0.0, 1.0}}, 1.0, false, {0.0, 1.0}},               // imaginary amplitude
  };
  for (const Case& c : cases) {
    // The count comes from the amplitudes, so a row needs at least as many frequencies as
    // amplitudes.
    ExpectNearC(ToStd(c.expected),
                routing::PhasorSum(c.f.data(), c.a.data(), c.a.size(), c.t, c.cycles), 1e-15);
  }
}

}  // namespace
