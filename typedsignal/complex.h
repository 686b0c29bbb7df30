// Complex doubles as they sit in ComplexMatrix storage and on complex double signals:
// {re, im}, 16 bytes. The arithmetic is written out in its textbook form (no scaling
// against overflow), so every block gets bit-identical results.
#pragma once

#include <cmath>
#include <type_traits>

// How construct(a, b, form) reads its two numbers.
enum class ComplexForm : int {
  Rectangular = 0,   // a + ib
  PolarRadians = 1,  // magnitude a, angle b radians
  PolarTurns = 2,    // magnitude a, angle b turns (b * 2 pi radians)
};

inline constexpr double kTwoPi = 6.283185307179586;

struct Complex {
  double re = 0.0;
  double im = 0.0;

  constexpr Complex() = default;
  constexpr Complex(double re_, double im_) : re(re_), im(im_) {}
  // A form other than the three above gives 0 + 0i.
  Complex(double a, double b, ComplexForm form) {
    switch (form) {
      case ComplexForm::Rectangular:
        re = a;
        im = b;
        break;
      case ComplexForm::PolarTurns:
        b *= kTwoPi;
        [[fallthrough]];
      case ComplexForm::PolarRadians:
        re = a * std::cos(b);
        im = a * std::sin(b);
        break;
    }
  }
};

static_assert(std::is_standard_layout_v<Complex> && std::is_trivially_copyable_v<Complex>);
static_assert(sizeof(Complex) == 2 * sizeof(double));

// (x + iy)(u + iv)
inline Complex multiply(Complex z, Complex w) {
  return {z.re * w.re - z.im * w.im, z.re * w.im + z.im * w.re};
}

// (x + iy) / (u + iv); a zero divisor gives what IEEE arithmetic gives.
inline Complex divide(Complex z, Complex w) {
  const double d = w.re * w.re + w.im * w.im;
  return {(z.re * w.re + z.im * w.im) / d, (z.im * w.re - z.re * w.im) / d};
}

inline void add(Complex& z, Complex w) {
  z.re += w.re;
  z.im += w.im;
}

// z^p for real p, through magnitude and angle.
inline Complex power(Complex z, double p) {
  const double magnitude = std::pow(std::sqrt(z.re * z.re + z.im * z.im), p);
  const double angle = std::atan2(z.im, z.re) * p;
  return {magnitude * std::cos(angle), magnitude * std::sin(angle)};
}

inline Complex scale(double s, Complex z) {
  return {s * z.re, s * z.im};
}

inline double realPart(Complex z) {
  return z.re;
}

inline Complex operator*(Complex z, Complex w) {
  return multiply(z, w);
}
inline Complex operator/(Complex z, Complex w) {
  return divide(z, w);
}
inline Complex& operator+=(Complex& z, Complex w) {
  add(z, w);
  return z;
}
inline bool operator==(Complex z, Complex w) {
  return z.re == w.re && z.im == w.im;
}
