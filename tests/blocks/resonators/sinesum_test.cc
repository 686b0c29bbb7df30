// Sinesum through the harness: the phasor sum at the host's time, the unit switch, and
// missing or unequal inputs.
#include <complex>
#include <numbers>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/blocks/resonators/block_harness_support.h"

namespace resonators_test {
namespace {

// Feeds a Sinesum block frequencies and amplitudes through two input handles, sets the host time,
// runs one output step and compares the complex result with a sum worked out by hand. The table
// opens a new block for each case; the second test keeps one block open over several times, then
// edits its frequency in place. The time has to be set before the output step it is meant for.
constexpr double kPi = std::numbers::pi;

// The expected value is the sum over k of a[k] * exp(i*w[k]*t), where w is f in angular units and
// 2*pi*f in cycles.
struct SumCase {
  const char* name;
  double unitSwitch;
  std::optional<std::vector<double>> f;  // none: null handle
  std::optional<std::vector<cd>> a;
  double t;
  cd expected;
};

TEST(Sinesum, PhasorSumsAtTheCurrentTime) {
  // A frequency of 0.25 cycles gives the phase 2*pi*0.25*1 = pi/2 at t = 1, which turns amplitude
  // 1 into i.
  const SumCase cases[] = {
      {"constant", 0, std::vector<double>{0}, std::vector<cd>{2.0}, 5.0, 2.0},
      {"quarter turn in cycles", 1, std::vector<double>{0.25}, std::vector<cd>{1.0}, 1.0, {0, 1}},
      {"switch 1.7 means cycles",
       1.7,
       std::vector<double>{0.25},
       std::vector<cd>{1.0},
       1.0,
       {0, 1}},
      {"angular", 0, std::vector<double>{kPi / 2}, std::vector<cd>{1.0}, 1.0, {0, 1}},
      {"switch 2 means angular",
       2,
       std::vector<double>{kPi / 2},
       std::vector<cd>{1.0},
       1.0,
       {0, 1}},
      {"cancelling pair", 1, std::vector<double>{1, 1}, std::vector<cd>{1.0, -1.0}, 0.3, 0.0},
      {"extra frequency ignored",
       0,
       std::vector<double>{0, 0, 0},
       std::vector<cd>{{1, 1}, 2.0},
       1.0,
       {3, 1}},
      {"extra amplitude ignored",
       0,
       std::vector<double>{0},
       std::vector<cd>{{1, 1}, 2.0},
       1.0,
       {1, 1}},
      {"null frequencies", 0, std::nullopt, std::vector<cd>{1.0}, 1.0, 0.0},
      {"null amplitudes", 0, std::vector<double>{0}, std::nullopt, 1.0, 0.0},
      {"complex amplitude rotates",
       1,
       std::vector<double>{0.5},
       std::vector<cd>{{0, 2}},
       1.0,
       {0, -2}},
  };
  for (const SumCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = Open("Sinesum", {Num(c.unitSwitch), Num(1)});
    ASSERT_TRUE(Ready(*h));
    RealMatrix f;
    ComplexMatrix a;
    // Frequencies go in as a row and amplitudes as a column, so they pair by element position, not
    // by shape.
    if (c.f) Fill(f, 1, static_cast<std::int32_t>(c.f->size()), *c.f);
    if (c.a) Fill(a, static_cast<std::int32_t>(c.a->size()), 1, *c.a);
    h->setInputHandle(0, 0, c.f ? &f : nullptr);
    h->setInputHandle(1, 0, c.a ? &a : nullptr);
    h->setTime(c.t);
    ASSERT_TRUE(h->outputs()) << h->errorStatus();
    const cd y = h->outputComplex(0, 0);
    // In doubles cos(pi/2) is about 6e-17 and not 0, so the quarter turns need a tolerance.
    EXPECT_NEAR(c.expected.real(), y.real(), 1e-15);
    EXPECT_NEAR(c.expected.imag(), y.imag(), 1e-15);
  }
}

// The phase follows the time directly, so a frequency change shows at once.
TEST(Sinesum, PhaseIsRecomputedFromTime) {
  auto h = Open("Sinesum", {Num(1), Num(1)});
  ASSERT_TRUE(Ready(*h));
  OnePhasor in;
  FeedOnePhasor(*h, in, 0.125);
  // The uneven jump from 2 to 7 would expose a phase that advances by a fixed amount per step.
  for (double t : {0.0, 1.0, 2.0, 7.0}) {
    h->setTime(t);
    ASSERT_TRUE(h->outputs());
    const cd expected = std::polar(1.0, 2 * kPi * 0.125 * t);
    EXPECT_NEAR(expected.real(), h->outputComplex(0, 0).real(), 1e-15) << t;
    EXPECT_NEAR(expected.imag(), h->outputComplex(0, 0).imag(), 1e-15) << t;
  }
  // No handle is set again here. At t = 1 the new phase is pi/2, so the imaginary part is 1; the
  // old 0.125 would give about 0.707.
  in.f.data[0] = 0.25;
  h->setTime(1.0);
  ASSERT_TRUE(h->outputs());
  EXPECT_NEAR(1.0, h->outputComplex(0, 0).imag(), 1e-15);
}

}  // namespace
}  // namespace resonators_test
