/*
 * Checks construction, arithmetic and powers of the complex value type against results worked out
 * by hand. Most comparisons go through ExpectNear, because polar forms and powers pass through
 * rounded trigonometry.
 */
#include "typedsignal/complex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kTol = 1e-12;

void ExpectNear(Complex actual, Complex expected) {
  EXPECT_NEAR(actual.re, expected.re, kTol);
  EXPECT_NEAR(actual.im, expected.im, kTol);
}

TEST(ComplexTest, DefaultIsZero) {
  const Complex z;
  EXPECT_EQ(z.re, 0.0);
  EXPECT_EQ(z.im, 0.0);
}

TEST(ComplexTest, ConstructFromForms) {
  struct Case {
    double a, b;
    ComplexForm form;
    Complex expected;
  };
  // A turn is a full circle, so 0.25 turns equals pi/2 radians and both give 2i for magnitude 2. A
  // form outside the enum gives zero.
  const Case cases[] = {
      {3.0, -4.0, ComplexForm::Rectangular, {3.0, -4.0}},
      {2.0, std::numbers::pi / 2, ComplexForm::PolarRadians, {0.0, 2.0}},
      {2.0, 0.25, ComplexForm::PolarTurns, {0.0, 2.0}},
      {1.0, 0.5, ComplexForm::PolarTurns, {-1.0, 0.0}},
      {2.0, std::numbers::pi, ComplexForm::PolarRadians, {-2.0, 0.0}},
      {5.0, 7.0, static_cast<ComplexForm>(3), {0.0, 0.0}},
      {5.0, 7.0, static_cast<ComplexForm>(-1), {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.form));
    ExpectNear(Complex(c.a, c.b, c.form), c.expected);
  }
}

TEST(ComplexTest, Arithmetic) {
  const Complex z{1.0, 2.0};
  const Complex w{3.0, -1.0};
  ExpectNear(multiply(z, w), {5.0, 5.0});
  ExpectNear(z * w, {5.0, 5.0});
  // (1+2i)/(3-i) = (1+2i)(3+i)/10 = (1+7i)/10.
  ExpectNear(divide(z, w), {0.1, 0.7});
  ExpectNear(multiply(divide(z, w), w), z);
  ExpectNear(scale(-2.0, z), {-2.0, -4.0});
  EXPECT_EQ(realPart(w), 3.0);
  Complex acc{0.5, 0.5};
  // add changes its first argument in place, so the next step continues from 3.5-0.5i.
  add(acc, w);
  ExpectNear(acc, {3.5, -0.5});
  acc += z;
  ExpectNear(acc, {4.5, 1.5});
}

TEST(ComplexTest, DivisionByZeroFollowsIeee) {
  const Complex q = divide({1.0, 0.0}, {0.0, 0.0});
  EXPECT_FALSE(std::isfinite(q.re));
}

TEST(ComplexTest, PowerThroughMagnitudeAndAngle) {
  struct Case {
    Complex z;
    double p;
    Complex expected;
  };
  // 1+i has magnitude sqrt(2) and angle 45 degrees; cubed, that is 2.828 at 135 degrees, or -2+2i.
  const Case cases[] = {
      {{0.0, 1.0}, 2.0, {-1.0, 0.0}},  {{0.0, 2.0}, -1.0, {0.0, -0.5}},
      {{1.0, 1.0}, 3.0, {-2.0, 2.0}},  {{4.0, 0.0}, 0.5, {2.0, 0.0}},
      {{-1.0, 0.0}, -2.0, {1.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.z.re << "+" << c.z.im << "i ^ " << c.p);
    ExpectNear(power(c.z, c.p), c.expected);
  }
}

}  // namespace
