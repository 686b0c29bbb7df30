// Ringset through the harness: parameter and state triggers, resizes that keep the
// leading states, state loads, and what the outputs carry without valid parameters.
#include <complex>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/blocks/resonators/block_harness_support.h"

namespace resonators_test {
namespace {

enum In { kSample = 0, kParams = 1, kParamTrigger = 2, kStates = 3, kStateTrigger = 4 };
enum Out { kStateSum = 0, kFilter = 1, kStatesOut = 2 };

class RingsetTest : public ::testing::Test {
 protected:
  void open(double feedback, double paramKind = 1, double stateKind = 1) {
    h = Open("Ringset", {Num(feedback), Num(paramKind), Num(stateKind), Num(1)});
    ASSERT_TRUE(Ready(*h));
  }
  const ComplexMatrix* states() {
    return static_cast<const ComplexMatrix*>(h->outputHandle(kStatesOut, 0));
  }
  // One step with input u; returns output 1.
  cd step(cd u) {
    h->setInput(kSample, 0, u);
    EXPECT_TRUE(Step(*h));
    return h->outputComplex(kFilter, 0);
  }
  // Resonators that hold their states: z = 1, r = 0, so an update changes nothing.
  void holding(CompositeValue& p, int n) {
    SetResParam(p, std::vector<cd>(n, 1.0), std::vector<cd>(n, 1.0), std::vector<double>(n, 0.0),
                0.0);
  }

  std::unique_ptr<sfsim::BlockHarness> h;
  CompositeValue params{TypeCode::ResParam};
};

TEST_F(RingsetTest, WithoutValidParametersOutputsStayZero) {
  open(1);
  h->setInput(kParamTrigger, 0, 1.0);  // fires every step, over a null handle
  for (cd u : {cd(1, 2), cd(-3, 4)}) {
    EXPECT_EQ(cd(0, 0), step(u));
    EXPECT_EQ(cd(0, 0), h->outputComplex(kStateSum, 0));
    ASSERT_NE(nullptr, states());
    EXPECT_EQ(0, states()->numel);
  }
}

// One resonator at z = 1 with r = 1, w = 1, d = 0: an accumulator of the earlier inputs in
// an open bank, a unit delay in a closed one (where the state sum is the output).
TEST_F(RingsetTest, IntegratorOpenAndClosed) {
  const std::vector<cd> u = {{1, 2}, {-3, 0.5}, {4, -1}, {0.25, 0}, {2, 2}};
  for (bool feedback : {false, true}) {
    SCOPED_TRACE(feedback ? "feedback" : "open");
    open(feedback ? 1 : 0);
    SetResParam(params, {1.0}, {1.0}, {1.0}, 0.0);
    h->setInputHandle(kParams, 0, &params);
    h->setInput(kParamTrigger, 0, 1.0);
    cd sum = 0.0;
    for (std::size_t k = 0; k < u.size(); ++k) {
      const cd expected = feedback ? (k == 0 ? cd(0, 0) : u[k - 1]) : sum;
      const cd y = step(u[k]);
      EXPECT_EQ(expected, y) << "step " << k;
      if (feedback && k > 0) {
        EXPECT_EQ(y, h->outputComplex(kStateSum, 0));
      }
      sum += u[k];
    }
  }
}

// Direct gain and weights: y = d*e + sum w*x, with e = u - s under feedback.
TEST_F(RingsetTest, OutputWeighsStatesAndDirectTerm) {
  open(1);
  SetResParam(params, {1.0, 1.0}, {{2, 1}, {0, -1}}, {0.0, 0.0}, 0.5);
  h->setInputHandle(kParams, 0, &params);
  h->setInput(kParamTrigger, 0, 1.0);
  ComplexMatrix load;
  Fill(load, 2, 1, {{1, 1}, {3, 0}});
  h->setInputHandle(kStates, 0, &load);
  h->setInput(kStateTrigger, 0, 1.0);
  step({0, 0});  // takes the parameters and loads x = [1+i, 3]
  h->setInput(kStateTrigger, 0, 0.0);
  const cd u(2, -2);
  const cd x0(1, 1), x1(3, 0), s = x0 + x1;
  const cd expected = 0.5 * (u - s) + cd(2, 1) * x0 + cd(0, -1) * x1;
  EXPECT_EQ(expected, step(u));
  EXPECT_EQ(s, h->outputComplex(kStateSum, 0));
}

struct TriggerCase {
  int paramKind;
  std::vector<double> levels;  // the parameter trigger's input at each step
  int takenAtStep;             // first update that takes the parameters, -1 for none
};

TEST_F(RingsetTest, ParameterTriggerKinds) {
  const TriggerCase cases[] = {
      {1, {1, 1}, 0},        // level: fires at once
      {2, {1, 0}, 1},        // inverted level
      {3, {1, 1, 0, 1}, 3},  // rising: high from the start is no rise
      {4, {1, 0}, 1},        // falling
      {5, {0, 0, 1}, 2},     // any change
      {3, {1, 1, 1}, -1},
  };
  for (const TriggerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.paramKind);
    open(0, c.paramKind, 1);
    holding(params, 2);
    h->setInputHandle(kParams, 0, &params);
    int taken = -1;
    for (std::size_t k = 0; k < c.levels.size(); ++k) {
      h->setInput(kParamTrigger, 0, c.levels[k]);
      step(1.0);
      if (taken < 0 && states()->numel == 2) taken = static_cast<int>(k);
    }
    EXPECT_EQ(c.takenAtStep, taken);
  }
}

// The state trigger is wired to input 4 with its own kind: rising, so a load happens at
// the step where its input rises, not while it stays high.
TEST_F(RingsetTest, StateTriggerOnItsOwnInputAndKind) {
  open(0, 1, 3);
  holding(params, 1);
  h->setInputHandle(kParams, 0, &params);
  h->setInput(kParamTrigger, 0, 1.0);
  ComplexMatrix load;
  Fill(load, 1, 1, {{7, 7}});
  h->setInputHandle(kStates, 0, &load);
  const double levels[] = {1, 1, 0, 1};
  const cd expected[] = {0, 0, 0, {7, 7}};
  for (int k = 0; k < 4; ++k) {
    h->setInput(kStateTrigger, 0, levels[k]);
    step(0.0);
    EXPECT_EQ(std::vector<cd>{expected[k]}, Elements(states())) << "step " << k;
  }
}

struct LoadCase {
  std::vector<cd> offered;
  std::vector<cd> expected;  // states after the loading update (z = 2 doubles them)
};

TEST_F(RingsetTest, StateLoadsShorterLongerEmptyAndNull) {
  const LoadCase cases[] = {
      {{{1, 0}}, {{2, 0}, {0, 0}, {0, 0}}},
      {{{1, 0}, {2, 0}, {3, 0}, {4, 0}}, {{2, 0}, {4, 0}, {6, 0}}},
      {{}, {{2, 2}, {2, 2}, {2, 2}}},  // empty: the states are kept, then advanced
  };
  for (bool null : {false, true}) {
    for (const LoadCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "offered " << c.offered.size() << (null ? " null" : ""));
      open(0);
      SetResParam(params, std::vector<cd>(3, 2.0), std::vector<cd>(3, 1.0), {0, 0, 0}, 0.0);
      h->setInputHandle(kParams, 0, &params);
      h->setInput(kParamTrigger, 0, 1.0);
      ComplexMatrix first, offered;
      Fill(first, 3, 1, std::vector<cd>(3, {0.5, 0.5}));
      h->setInputHandle(kStates, 0, &first);
      h->setInput(kStateTrigger, 0, 1.0);
      step(0.0);  // states [1+i, 1+i, 1+i]
      Fill(offered, static_cast<std::int32_t>(c.offered.size()), 1, c.offered);
      h->setInputHandle(kStates, 0, null ? nullptr : &offered);
      step(0.0);
      EXPECT_EQ(null ? std::vector<cd>(3, {2, 2}) : c.expected, Elements(states()));
    }
  }
}

// A new resonator count keeps the leading states: new ones start at 0.
TEST_F(RingsetTest, ResizeKeepsLeadingStates) {
  open(0);
  holding(params, 2);
  h->setInputHandle(kParams, 0, &params);
  h->setInput(kParamTrigger, 0, 1.0);
  ComplexMatrix load;
  Fill(load, 2, 1, {{1, 0}, {2, 0}});
  h->setInputHandle(kStates, 0, &load);
  h->setInput(kStateTrigger, 0, 1.0);
  step(0.0);
  h->setInput(kStateTrigger, 0, 0.0);
  holding(params, 4);
  step(0.0);
  EXPECT_EQ((std::vector<cd>{1, 2, 0, 0}), Elements(states()));
  holding(params, 1);
  step(0.0);
  EXPECT_EQ(std::vector<cd>{1}, Elements(states()));
}

// A trigger that meets an invalid ResParam empties the parameters: the states stay and
// do not advance; output 1 is 0 and output 0 the sum of the states kept.
TEST_F(RingsetTest, InvalidParametersFreezeStatesAndZeroTheOutput) {
  open(0);
  SetResParam(params, {1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}, 0.0);
  h->setInputHandle(kParams, 0, &params);
  h->setInput(kParamTrigger, 0, 1.0);
  step({1, 1});
  step({2, 0});  // states [3+i, 3+i]
  CompositeValue broken(TypeCode::ResParam);
  SetResParam(broken, {1.0, 1.0}, {1.0}, {1.0, 1.0}, 0.0);  // w shorter than z
  h->setInputHandle(kParams, 0, &broken);
  step({5, 5});  // y still uses the old parameters; then they are emptied
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(cd(0, 0), step({9, 9}));
    EXPECT_EQ(cd(6, 2), h->outputComplex(kStateSum, 0));
    EXPECT_EQ((std::vector<cd>{{3, 1}, {3, 1}}), Elements(states()));
  }
  h->setInputHandle(kParams, 0, &params);  // valid again: the states move on
  step({1, 0});
  EXPECT_EQ((std::vector<cd>{{4, 1}, {4, 1}}), Elements(states()));
}

// New values of the same size, taken by the trigger, replace every coefficient the steps
// use: the update's gains and poles at once, the weights and the direct gain from the
// next output step on.
TEST_F(RingsetTest, NewValuesOfTheSameSizeReplaceEveryCoefficient) {
  open(0);
  SetResParam(params, {1.0}, {1.0}, {1.0}, 0.0);
  h->setInputHandle(kParams, 0, &params);
  h->setInput(kParamTrigger, 0, 1.0);
  EXPECT_EQ(cd(0, 0), step(1.0));  // x = (0 + 1*1) * 1
  SetResParam(params, {2.0}, {3.0}, {0.5}, 1.0);
  EXPECT_EQ(cd(1, 0), step(2.0));  // y = 0*2 + 1*1 with the old copy; x = (1 + 0.5*2) * 2
  EXPECT_EQ(std::vector<cd>{4}, Elements(states()));
  EXPECT_EQ(cd(12, 0), step(0.0));  // y = 1*0 + 3*4
}

// With feedback, the driving term of an update uses the state sum of the same step's
// output, taken before that update resizes or loads the states.
TEST_F(RingsetTest, FeedbackUsesSumFromBeforeResizeAndLoad) {
  open(1);
  SetResParam(params, {1.0}, {1.0}, {1.0}, 0.0);
  h->setInputHandle(kParams, 0, &params);
  h->setInput(kParamTrigger, 0, 1.0);
  step(4.0);  // x = [4]
  SetResParam(params, {1.0, 1.0}, {1.0, 1.0}, {1.0, 0.5}, 0.0);
  ComplexMatrix load;
  Fill(load, 2, 1, {{10, 0}, {20, 0}});
  h->setInputHandle(kStates, 0, &load);
  h->setInput(kStateTrigger, 0, 1.0);
  step(6.0);  // s = 4 from the output step, so e = 6 - 4 = 2
  EXPECT_EQ((std::vector<cd>{12, 21}), Elements(states()));
}

// Once the shapes are settled, steps reuse the storage of the states and of the
// parameter copy, even with the trigger taking the parameters at every step.
TEST_F(RingsetTest, SettledShapesKeepTheirStorage) {
  open(1);
  SetResParam(params, {{0, 1}, {0, -1}}, {1.0, 1.0}, {0.5, 0.5}, 0.0);
  h->setInputHandle(kParams, 0, &params);
  h->setInput(kParamTrigger, 0, 1.0);
  step(1.0);
  const ComplexMatrix* x = states();
  const Complex* storage = x->data;
  for (int k = 0; k < 5; ++k) step(1.0);
  EXPECT_EQ(x, states());
  EXPECT_EQ(storage, states()->data);
}

// The feedback flag is a tunable dialog parameter: changed between two steps, it decides
// the output step and the update step of the very next step. One resonator at z = 1 with
// r = 1, w = 1 and d = 1 gives y = u + x open and y = u closed, so each step shows which
// flag its output step read, and the next one which flag the update read.
TEST_F(RingsetTest, AFeedbackFlagChangedBetweenStepsTakesEffectAtTheNextStep) {
  open(0);
  SetResParam(params, {1.0}, {1.0}, {1.0}, 1.0);
  h->setInputHandle(kParams, 0, &params);
  h->setInput(kParamTrigger, 0, 1.0);
  const double flags[] = {0, 0, 1, 1, 0, 1, 0, 0};
  cd x = 0.0;  // the state after the previous update; none before the first
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(testing::Message() << "step " << k << " flag " << flags[k]);
    ASSERT_TRUE(h->tuneParameter(0, Num(flags[k]))) << h->errorStatus();
    const cd u(k + 1.0, 0.5 * k);
    const cd e = flags[k] != 0 ? u - x : u;
    EXPECT_EQ(k == 0 ? cd(0, 0) : e + x, step(u));
    x = x + e;  // the update with this step's flag and state sum
  }
}

}  // namespace
}  // namespace resonators_test
