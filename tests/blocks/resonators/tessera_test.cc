// tessera through the harness: filter outputs for hand-computed coefficient sets, the
// delay line under invalid and missing coefficients, length changes and loads.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/blocks/resonators/block_harness_support.h"

namespace resonators_test {
namespace {

enum In { kSample = 0, kCoefficients = 1, kLine = 2, kLoadTrigger = 3 };
enum Out { kFilter = 0, kLineOut = 1 };

class TesseraTest : public ::testing::Test {
 protected:
  void open(double kind = 1) {
    h = Open("tessera", {Num(kind), Num(1)});
    ASSERT_TRUE(Ready(*h));
    h->setInputHandle(kCoefficients, 0, &coefficients);
  }
  // m as a column, M given column by column.
  void set(const std::vector<double>& m, std::int32_t rows, std::int32_t cols,
           const std::vector<double>& M) {
    Fill(*coefficients.realItem(TesseraParamField::m), static_cast<std::int32_t>(m.size()), 1, m);
    Fill(*coefficients.realItem(TesseraParamField::M), rows, cols, M);
  }
  double step(double u) {
    h->setInput(kSample, 0, u);
    EXPECT_TRUE(Step(*h));
    return h->outputDouble(kFilter, 0);
  }
  std::vector<double> line() {
    return Elements(static_cast<const RealMatrix*>(h->outputHandle(kLineOut, 0)));
  }

  std::unique_ptr<sfsim::BlockHarness> h;
  CompositeValue coefficients{TypeCode::TesseraParam};
};

struct FilterCase {
  const char* name;
  std::vector<double> m;
  std::int32_t n;
  std::vector<double> M;  // n x n, column by column
  std::vector<double> y;  // for the inputs 2, -3, 5, 7
};

TEST_F(TesseraTest, HandComputedOutputs) {
  const FilterCase cases[] = {
      {"first tap", {1, 0, 0}, 3, std::vector<double>(9, 0.0), {2, -3, 5, 7}},
      {"second tap", {0, 1}, 2, {0, 0, 0, 0}, {0, 2, -3, 5}},
      {"square", {0}, 1, {1}, {4, 9, 25, 49}},
      {"cross term M(1,2)", {0, 0}, 2, {0, 0, 1, 0}, {0, -6, -15, 35}},
      {"both parts",
       {1, 1},
       2,
       {1, 0, 0, -1},
       {2 + 4, -3 + 2 + 9 - 4, 5 - 3 + 25 - 9, 7 + 5 + 49 - 25}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    set(c.m, c.n, c.n, c.M);
    const double u[] = {2, -3, 5, 7};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c.y[k], step(u[k])) << "step " << k;
  }
}

// Coefficients the validator refuses give y = 0 while the line keeps moving; without
// coefficients nothing moves.
TEST_F(TesseraTest, InvalidAndMissingCoefficients) {
  open();
  set({1, 1, 1}, 3, 2, std::vector<double>(6, 1.0));  // M 3 x 2
  for (double u : {1.0, 2.0, 3.0}) EXPECT_EQ(0.0, step(u));
  EXPECT_EQ((std::vector<double>{3, 3, 2}), line());
  h->setInputHandle(kCoefficients, 0, nullptr);
  EXPECT_EQ(0.0, step(9.0));
  EXPECT_EQ((std::vector<double>{3, 3, 2}), line());
}

// A longer m keeps the newest samples at the front; the new taps start at 0.
TEST_F(TesseraTest, GrowingLineKeepsNewestSamples) {
  open();
  set({0, 0}, 2, 2, std::vector<double>(4, 0.0));
  step(1.0);
  step(2.0);  // line [2, 2] after the update, [next, 2] at the next output
  set({0, 0, 0, 1}, 4, 4, std::vector<double>(16, 0.0));
  EXPECT_EQ(0.0, step(3.0));  // taps [3, 2, 0, 0]
  EXPECT_EQ((std::vector<double>{3, 3, 2, 0}), line());
  step(4.0);
  EXPECT_EQ(2.0, step(5.0));  // taps [5, 4, 3, 2]
}

// Kind 1 held high, V = [10; 20; 30], N = 3: after the update the line is [u, u, 20], and
// the next output step sees [next u, u, 20].
TEST_F(TesseraTest, LoadOverwritesTheLineBeforeItMoves) {
  open(1);
  set({0, 0, 1}, 3, 3, std::vector<double>(9, 0.0));
  RealMatrix v;
  Fill(v, 3, 1, {10, 20, 30});
  h->setInputHandle(kLine, 0, &v);
  h->setInput(kLoadTrigger, 0, 1.0);
  step(4.0);
  EXPECT_EQ((std::vector<double>{4, 4, 20}), line());
  h->setInput(kLoadTrigger, 0, 0.0);
  EXPECT_EQ(20.0, step(6.0));
  EXPECT_EQ((std::vector<double>{6, 6, 4}), line());
}

struct LoadCase {
  double kind;
  std::vector<double> levels;
  std::vector<double> offered;
  std::vector<double> expected;  // the line after the last update (inputs all 1)
};

TEST_F(TesseraTest, LoadTriggerKindsAndLengths) {
  const LoadCase cases[] = {
      {3, {1}, {10, 20, 30}, {1, 1, 0}},       // rising: high from the start is no rise
      {3, {0, 1}, {10, 20, 30}, {1, 1, 20}},   // the rise loads
      {1, {1}, {10}, {1, 1, 0}},               // shorter: the rest is cleared
      {1, {1}, {10, 20, 30, 40}, {1, 1, 20}},  // longer: the first N are used
      {2, {0}, {}, {1, 1, 0}},                 // empty: nothing changes
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.offered.size());
    open(c.kind);
    set({0, 0, 0}, 3, 3, std::vector<double>(9, 0.0));
    RealMatrix v;
    Fill(v, static_cast<std::int32_t>(c.offered.size()), 1, c.offered);
    h->setInputHandle(kLine, 0, &v);
    for (double level : c.levels) {
      h->setInput(kLoadTrigger, 0, level);
      step(1.0);
    }
    EXPECT_EQ(c.expected, line());
  }
}

// Once the length is settled the line keeps its storage from step to step.
TEST_F(TesseraTest, SettledLineKeepsItsStorage) {
  open();
  set({1, 1, 1}, 3, 3, std::vector<double>(9, 0.5));
  step(1.0);
  const auto* x = static_cast<const RealMatrix*>(h->outputHandle(kLineOut, 0));
  const double* storage = x->data;
  for (double u : {2.0, 3.0, 4.0}) step(u);
  EXPECT_EQ(storage, x->data);
}

}  // namespace
}  // namespace resonators_test
