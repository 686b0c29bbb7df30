// Dialog parameters tuned between steps through the harness: the blocks read their
// dialog values from a cache, and the next step must still see the new value.
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/blocks/resonators/block_harness_support.h"

namespace resonators_test {
namespace {

// One step of a tuning sequence: the feedback switch set before it (negative: left as
// it is), the sample, and the filter output the step must give.
struct TunedStep {
  double feedback;
  cd u;
  cd y;
};

// One resonator at z = 1 with r = 1, w = 1, d = 0: the output is the state, and the
// update adds u (open) or u - s (feedback) to it, so a stale switch shows one step later.
TEST(ParamTuning, RingsetFeedbackTakesEffectAtTheNextStep) {
  auto h = Open("Ringset", {Num(0), Num(1), Num(1), Num(1)});
  ASSERT_TRUE(Ready(*h));
  CompositeValue params{TypeCode::ResParam};
  SetResParam(params, {1.0}, {1.0}, {1.0}, 0.0);
  h->setInputHandle(1, 0, &params);
  h->setInput(2, 0, 1.0);
  const TunedStep steps[] = {
      {-1, 1.0, 0.0},   // x: 0 -> 1
      {-1, 1.0, 1.0},   // x: 1 -> 2
      {1, 5.0, 2.0},    // feedback: x + (5 - 2) = 5
      {-1, 5.0, 5.0},   // x + (5 - 5) = 5
      {0.4, 1.0, 5.0},  // truncated to 0, open again: x + 1 = 6
      {-1, 0.0, 6.0},
  };
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    SCOPED_TRACE(k);
    if (steps[k].feedback >= 0) {
      ASSERT_TRUE(h->tuneParameter(0, Num(steps[k].feedback))) << h->errorStatus();
    }
    h->setInput(0, 0, steps[k].u);
    ASSERT_TRUE(Step(*h));
    EXPECT_EQ(steps[k].y, h->outputComplex(1, 0));
  }
}

// A started Sinesum of the given unit on one phasor of frequency 0.25, at t = 1.
class SinesumTuning : public ::testing::Test {
 protected:
  void open(double unit) {
    h = Open("Sinesum", {Num(unit), Num(1)});
    ASSERT_TRUE(Ready(*h));
    FeedOnePhasor(*h, in, 0.25);
    h->setTime(1.0);
  }
  std::unique_ptr<sfsim::BlockHarness> h;
  OnePhasor in;
};

TEST_F(SinesumTuning, TheUnitTakesEffectAtTheNextStep) {
  open(1);
  const struct {
    double unit;
    cd y;
  } cases[] = {{1, {0, 1}}, {0, std::polar(1.0, 0.25)}, {2, std::polar(1.0, 0.25)}, {1.5, {0, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    ASSERT_TRUE(h->tuneParameter(0, Num(c.unit))) << h->errorStatus();
    ASSERT_TRUE(Step(*h));
    EXPECT_NEAR(c.y.real(), h->outputComplex(0, 0).real(), 1e-15);
    EXPECT_NEAR(c.y.imag(), h->outputComplex(0, 0).imag(), 1e-15);
  }
}

// mdlCheckParameters judges the new value in place: refused, the old value stays and the
// steps go on with what the block cached from it.
TEST_F(SinesumTuning, ARefusedValueLeavesTheOldOneInPlace) {
  open(0);
  EXPECT_FALSE(h->tuneParameter(1, Row({0.1, 0})));
  EXPECT_EQ(h->errorStatus(), "Invalid sample time parameter!");
  EXPECT_EQ(mxGetNumberOfElements(ssGetSFcnParam(h->S(), 1)), 1u);
  EXPECT_EQ(mxGetScalar(ssGetSFcnParam(h->S(), 1)), 1.0);
  ASSERT_TRUE(h->tuneParameter(1, Num(0.5))) << h->errorStatus();
  EXPECT_EQ(mxGetScalar(ssGetSFcnParam(h->S(), 1)), 0.5);
  ASSERT_TRUE(Step(*h));
  EXPECT_NEAR(std::cos(0.25), h->outputComplex(0, 0).real(), 1e-15);  // still angular
}

}  // namespace
}  // namespace resonators_test
