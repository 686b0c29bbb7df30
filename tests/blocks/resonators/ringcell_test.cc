// Ringcell through the harness: rebuilds on the trigger, gains from angles and zeros, the
// shapes of the fields, and emptying on missing angles.
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "tests/blocks/resonators/block_harness_support.h"

namespace resonators_test {
namespace {

constexpr double kPi = std::numbers::pi;

class RingcellTest : public ::testing::Test {
 protected:
  // Inputs: 0 angles, then (zeros switch 1) 1 zeros, and the trigger last.
  void open(double unit, double zerosSwitch, double kind = 1) {
    h = Open("Ringcell", {Num(unit), Num(zerosSwitch), Num(kind)});
    ASSERT_TRUE(Ready(*h));
    trigger = zerosSwitch == 1 ? 2 : 1;
    h->setInputHandle(0, 0, &angles);
  }
  const CompositeValue& out() {
    EXPECT_TRUE(h->outputs());
    return *static_cast<const CompositeValue*>(h->outputHandle(0, 0));
  }
  const ComplexMatrix& z() { return *out().complexItem(ResParamField::z); }
  const ComplexMatrix& w() { return *out().complexItem(ResParamField::w); }
  const RealMatrix& r() { return *out().realItem(ResParamField::r); }
  const RealMatrix& d() { return *out().realItem(ResParamField::d); }
  void fire() {
    h->setInput(trigger, 0, 1.0);
    ASSERT_TRUE(Step(*h));
  }

  std::unique_ptr<sfsim::BlockHarness> h;
  int trigger = 1;
  RealMatrix angles;
  ComplexMatrix zeros;
};

TEST_F(RingcellTest, BeforeAnyTriggerTheParametersAreEmpty) {
  open(0, 0);
  Fill(angles, 1, 1, {0.5});
  ASSERT_TRUE(Step(*h));  // trigger input low
  EXPECT_EQ(0, z().numel);
  EXPECT_EQ(0, w().numel);
  EXPECT_EQ(0, r().numel);
  EXPECT_EQ(std::vector<double>{0.0}, Elements(&d()));
}

struct GainCase {
  const char* name;
  double unit;
  double zerosSwitch;
  std::vector<double> angles;
  std::vector<cd> zeros;  // offered when the switch is 1 (none: null handle)
  std::vector<cd> z;
  std::vector<double> r;
};

TEST_F(RingcellTest, GainsFromAnglesAndZeros) {
  const GainCase cases[] = {
      {"one angle", 0, 0, {0.0}, {}, {1.0}, {1.0}},
      {"+-pi/2", 0, 0, {kPi / 2, -kPi / 2}, {}, {{0, -1}, {0, 1}}, {0.5, 0.5}},
      {"quarter turns in cycles",
       1,
       0,
       {0.0, 0.25, 0.5, 0.75},
       {},
       {1.0, {0, -1}, -1.0, {0, 1}},
       {0.25, 0.25, 0.25, 0.25}},
      {"zero at 1 cancels", 0, 1, {0.0}, {1.0}, {1.0}, {0.0}},
      {"null zeros", 0, 1, {kPi / 2, -kPi / 2}, {}, {{0, -1}, {0, 1}}, {0.5, 0.5}},
      // r = Re((1 - z c) / (1 - z conj z)) with z = -i, c = 2: (1 + 2i) / 2
      {"zero at 2", 0, 1, {kPi / 2, -kPi / 2}, {2.0}, {{0, -1}, {0, 1}}, {0.5, 0.5}},
      {"zero at i", 0, 1, {kPi / 2, -kPi / 2}, {{0, 1}}, {{0, -1}, {0, 1}}, {0.0, 1.0}},
  };
  for (const GainCase& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.unit, c.zerosSwitch);
    Fill(angles, 1, static_cast<std::int32_t>(c.angles.size()), c.angles);
    if (c.zerosSwitch == 1 && !c.zeros.empty()) {
      Fill(zeros, 1, static_cast<std::int32_t>(c.zeros.size()), c.zeros);
      h->setInputHandle(1, 0, &zeros);
    }
    fire();
    const std::size_t n = c.angles.size();
    ASSERT_EQ(static_cast<std::int32_t>(n), z().numel);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_NEAR(c.z[i].real(), z().data[i].re, 1e-15);
      EXPECT_NEAR(c.z[i].imag(), z().data[i].im, 1e-15);
      EXPECT_NEAR(c.r[i], r().data[i], 1e-15);
    }
    EXPECT_EQ(std::vector<cd>(n, 1.0), Elements(&w()));
    EXPECT_EQ(std::vector<double>{0.0}, Elements(&d()));
  }
}

// N equally spaced angles: every gain is 1/N, whether given in radians or in cycles.
TEST_F(RingcellTest, EquallySpacedAnglesGiveOneOverN) {
  for (double unit : {0.0, 1.0}) {
    for (int n : {3, 8, 17}) {
      SCOPED_TRACE(testing::Message() << "unit " << unit << " n " << n);
      open(unit, 0);
      std::vector<double> a(n);
      for (int k = 0; k < n; ++k) a[k] = (unit == 1 ? 1.0 : 2 * kPi) * k / n;
      Fill(angles, n, 1, a);
      fire();
      ASSERT_EQ(n, r().numel);
      for (double ri : Elements(&r())) EXPECT_NEAR(1.0 / n, ri, 1e-13);
    }
  }
}

// One angle gives 1 x 1 fields, more give 1 x n rows, also when rebuilt with the same n;
// such rebuilds reuse the fields' storage.
TEST_F(RingcellTest, FieldsAreRowsAndKeepTheirStorage) {
  open(0, 0);
  Fill(angles, 1, 1, {0.3});
  fire();
  EXPECT_EQ(1, z().rows);
  EXPECT_EQ(1, z().cols);
  Fill(angles, 3, 1, {0.1, 0.2, 0.3});
  fire();
  const Complex* storage = z().data;
  for (int k = 0; k < 3; ++k) {
    for (auto [rows, cols] : {std::pair{z().rows, z().cols}, std::pair{w().rows, w().cols},
                              std::pair{r().rows, r().cols}}) {
      EXPECT_EQ(1, rows);
      EXPECT_EQ(3, cols);
    }
    angles.data[0] = 0.4 + k;
    fire();
  }
  EXPECT_EQ(storage, z().data);
  EXPECT_NEAR(std::cos(2.4), z().data[0].re, 1e-15);
}

// A rising trigger that is high from the start does not rebuild at the first update;
// between events the parameters ignore changes of the angles.
TEST_F(RingcellTest, RebuildsOnlyWhenTheTriggerFires) {
  open(0, 0, 3);
  Fill(angles, 1, 1, {0.0});
  fire();
  EXPECT_EQ(0, z().numel);
  h->setInput(trigger, 0, 0.0);
  ASSERT_TRUE(Step(*h));
  fire();
  ASSERT_EQ(1, z().numel);
  angles.data[0] = kPi;
  fire();  // still high: no rise
  EXPECT_EQ(1.0, z().data[0].re);
}

TEST_F(RingcellTest, MissingAnglesEmptyTheParameters) {
  for (bool null : {true, false}) {
    open(0, 0);
    Fill(angles, 1, 2, {0.0, 1.0});
    fire();
    ASSERT_EQ(2, z().numel);
    RealMatrix none;
    h->setInputHandle(0, 0, null ? nullptr : &none);
    fire();
    EXPECT_EQ(0, z().numel) << (null ? "null" : "empty");
    EXPECT_EQ(0, w().numel);
    EXPECT_EQ(0, r().numel);
    EXPECT_EQ(std::vector<double>{0.0}, Elements(&d()));
  }
}

// The gains the definitions give for angles a (radians) and zeros c, worked out with
// std::complex: r[i] = Re(prod_k (1 - z[i] c[k]) / prod_{k != i} (1 - z[i] exp(j a[k]))).
std::vector<double> GainsOf(const std::vector<double>& a, const std::vector<cd>& c) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const cd zi = std::polar(1.0, -a[i]);
    cd num = 1.0, den = 1.0;
    for (const cd& ck : c) num *= 1.0 - zi * ck;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (k != i) den *= 1.0 - zi * std::polar(1.0, a[k]);
    }
    r.push_back((num / den).real());
  }
  return r;
}

// A decomposer hands out P's own fields, so a model can feed Ringcell's z or w back into
// its zeros input. The zeros are then the field as it was before the rebuild, whatever
// the rebuild does to the field.
TEST_F(RingcellTest, ZerosFromItsOwnOutputAreTheFieldBeforeTheRebuild) {
  struct Case {
    const char* name;
    std::int32_t field;  // a ResParamField index
    std::vector<double> first, second;
  };
  const Case cases[] = {
      {"w, same count", ResParamField::w, {0.3, 1.1, 2.0}, {0.3, 1.1, 2.0}},
      {"w, more angles", ResParamField::w, {0.3, 1.1}, {0.4, 1.3, 2.2}},
      {"w, fewer angles", ResParamField::w, {0.3, 1.1, 2.0}, {0.5, 1.7}},
      {"z, new angles", ResParamField::z, {0.3, 1.1, 2.0}, {0.4, 1.3, 2.2}},
      {"z, more angles", ResParamField::z, {0.3, 1.1}, {0.4, 1.3, 2.2, 2.9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(0, 1);
    Fill(angles, 1, static_cast<std::int32_t>(c.first.size()), c.first);
    const ComplexMatrix* own = out().complexItem(c.field);
    h->setInputHandle(1, 0, own);
    fire();  // the field is still empty: no zeros
    ASSERT_EQ(GainsOf(c.first, {}).size(), static_cast<std::size_t>(r().numel));
    const std::vector<cd> before = Elements(own);
    Fill(angles, 1, static_cast<std::int32_t>(c.second.size()), c.second);
    fire();
    const std::vector<double> expected = GainsOf(c.second, before);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(r().numel));
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(expected[i], r().data[i], 1e-12);
    EXPECT_EQ(std::vector<cd>(expected.size(), 1.0), Elements(&w()));
  }
}

}  // namespace
}  // namespace resonators_test
