// The kernels skip the temporaries the blocks are defined with (Ringset's product of the
// weight row and the state column, tessera's X'm, XX' and elementwise product, Ringcell's
// per-pair points). These tests rebuild each result the long way, with the typed signal
// library's matrix product, sum and complex arithmetic, and require the same bits.
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/resonators/resonator_bank.h"
#include "blocks/resonators/ring_params.h"
#include "blocks/resonators/volterra.h"
#include "typedsignal/complex.h"
#include "typedsignal/matrix.h"

namespace {

// Comparing bit patterns is stricter than == on doubles: 0.0 and -0.0 count as different, while
// two NaNs with the same bits count as equal. The message adds the readable values.
void ExpectSameBits(double expected, double actual) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(expected), std::bit_cast<std::uint64_t>(actual))
      << expected << " vs " << actual;
}
void ExpectSameBits(const Complex& expected, const Complex& actual) {
  ExpectSameBits(expected.re, actual.re);
  ExpectSameBits(expected.im, actual.im);
}

// ---- Ringset: output step 3 to 6 and update step 7, written out with matrices.

struct LongWayBank {
  // z, w and r are rows and x is a column, so that w.product(x) has matching inner sizes and
  // yields a 1 x 1 matrix.
  ComplexMatrix z, w, x;
  RealMatrix r;
  double d = 0.0;
  // State sum left by output() for update(), so each step must call output() first.
  Complex s;

  Complex output(Complex u, bool feedback) {
    s = x.sum();
    const Complex e = feedback ? Complex{u.re - s.re, u.im - s.im} : u;
    ComplexMatrix q = w.product(x);  // 1 x n times n x 1
    return {d * e.re + q.data[0].re, d * e.im + q.data[0].im};
  }
  // Takes the saved sum, not a new one, because x changes inside the loop. The grouping (r e + x)
  // z is part of the definition: multiplying out to z x + z r e would round differently and break
  // the bit comparison.
  void update(Complex u, bool feedback) {
    const Complex e = feedback ? Complex{u.re - s.re, u.im - s.im} : u;
    for (std::int32_t i = 0; i < x.numel; ++i) {
      Complex t = scale(r.data[i], e);
      add(t, x.data[i]);
      x.data[i] = multiply(t, z.data[i]);
    }
  }
};

TEST(KernelExactness, RingsetBankEqualsMatrixProductForm) {
  for (bool feedback : {false, true}) {
    for (std::int32_t n : {1, 4, 33}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " feedback=" << feedback);
      // The seed depends on n alone, so the runs with and without feedback work on the same bank,
      // starting state and inputs.
      std::mt19937 gen(4711 + n);
      std::uniform_real_distribution<double> uni(-1.0, 1.0);
      LongWayBank ref;
      ref.z = ComplexMatrix(1, n);
      ref.w = ComplexMatrix(1, n);
      ref.r = RealMatrix(1, n);
      ref.x = ComplexMatrix(n, 1);
      for (std::int32_t j = 0; j < n; ++j) {
        // Modulus 0.9 and an angle within 3 radians either way keep the poles inside the unit
        // circle.
        ref.z.data[j] = Complex(0.9, 3.0 * uni(gen), ComplexForm::PolarRadians);
        ref.w.data[j] = {uni(gen), uni(gen)};
        ref.r.data[j] = uni(gen) / n;
        ref.x.data[j] = {uni(gen), uni(gen)};
      }
      ref.d = uni(gen);
      // The kernel gets its own copy of the starting state; from here on the two states evolve
      // separately and must stay identical.
      std::vector<Complex> x(ref.x.data, ref.x.data + n);
      std::vector<resonators::WeightTerms> weights;
      std::vector<resonators::PoleTerms> poles;
      for (std::int32_t j = 0; j < n; ++j) {
        weights.push_back(resonators::WeightTermsOf(ref.w.data[j]));
        poles.push_back(resonators::PoleTermsOf(ref.z.data[j], ref.r.data[j]));
      }
      for (int step = 0; step < 40; ++step) {
        const Complex u{uni(gen), uni(gen)};
        const Complex y = ref.output(u, feedback);
        ref.update(u, feedback);

        Complex s, q;
        // One pass yields both the plain state sum s and the weighted sum q. The driving term
        // needs s and the output needs q, both from the state before the step, so BankUpdate,
        // which overwrites x, has to come last.
        resonators::BankSums(weights.data(), x.data(), x.size(), s, q);
        const Complex e = resonators::DrivingTerm(u, s, feedback);
        ExpectSameBits(ref.s, s);
        ExpectSameBits(ref.s, resonators::StateSum(x.data(), x.size()));
        ExpectSameBits(y, resonators::BankOutput(ref.d, e, q));
        resonators::BankUpdate(x.data(), poles.data(), x.size(), e);
      }
      // Compares the states after 40 steps, which also covers the last update, whose effect no
      // output has shown.
      for (std::int32_t j = 0; j < n; ++j) ExpectSameBits(ref.x.data[j], x[j]);
    }
  }
}

// ---- tessera: a = X'm with X' a REF view, C = XX', H = C .* M, y = sum(H) + a.

double TesseraLongWay(RealMatrix& X, const RealMatrix& m, const RealMatrix& M) {
  // The view shares X's elements, and swapping its sizes turns the column into a row without
  // moving data. This equals a transpose only because X is a single column. Example: X = (2, 3), m
  // = (1, 0) and M zero except M(0, 1) = 1 give a = 2, C(0, 1) = 6 and a result of 6 + 2 = 8.
  RealMatrix Xt(X, StorageMode::REF);
  std::swap(Xt.rows, Xt.cols);
  RealMatrix a = Xt.product(m);
  RealMatrix C = X.product(Xt);
  RealMatrix H(C.rows, C.cols, StorageMode::TMP);
  for (std::int32_t k = 0; k < C.cols; ++k)
    for (std::int32_t i = 0; i < C.rows; ++i) H.at(i, k) = C.at(i, k) * M.at(i, k);
  return H.sum() + a.data[0];
}

TEST(KernelExactness, TesseraOutputEqualsMatrixTemporaries) {
  std::mt19937 gen(31337);
  std::uniform_real_distribution<double> uni(-3.0, 3.0);
  for (std::int32_t n : {1, 2, 5, 16}) {
    for (int trial = 0; trial < 20; ++trial) {
      RealMatrix X(n, 1), m(n, 1), M(n, n);
      for (std::int32_t k = 0; k < n; ++k) {
        // Some exact and negative zeros, so signed zeros in the terms are exercised.
        const int pick = trial % 4;
        // Trials with pick 0 put -0.0 at odd k, those with pick 1 put 0.0 at multiples of 3, and
        // the other half are random throughout. For n = 1 no negative zero occurs, as k is then
        // only 0.
        X.data[k] = pick == 0 && k % 2 ? -0.0 : pick == 1 && k % 3 == 0 ? 0.0 : uni(gen);
        m.data[k] = uni(gen);
      }
      for (std::int32_t k = 0; k < n * n; ++k) M.data[k] = k % 5 == 0 ? -uni(gen) : uni(gen);
      SCOPED_TRACE(testing::Message() << "n=" << n << " trial=" << trial);
      ExpectSameBits(TesseraLongWay(X, m, M),
                     resonators::VolterraOutput(X.data, m.data, M.data, n, M.ld()));
    }
  }
}

// ---- Ringcell: steps 5 and 6 as listed, with the points exp(j a[k]) formed per pair.

void RingcellLongWay(const RealMatrix& A, double factor, const ComplexMatrix* C, ComplexMatrix& z,
                     ComplexMatrix& w, RealMatrix& r) {
  // For each angle, r is the real part of N / D, where N is the product of 1 - q c over C and D
  // the product of 1 - q p over the other angles. With angles 0, 1/4, 1/2, 3/4 and factor 2 pi,
  // the first has q = 1 and D = (1 - j)(2)(1 + j) = 4, so r = 1/4.
  const std::int32_t n = A.numel;
  z.resize(n, 1);
  w.resize(n, 1);
  r.resize(n, 1);
  const Complex one{1.0, 0.0};
  // Subtracts from 0.0 and does not negate: for an imaginary part of 0.0 this gives 0.0, where a
  // negation would give -0.0 and other bits.
  auto oneMinus = [&](Complex p) { return Complex{one.re - p.re, one.im - p.im}; };
  for (std::int32_t i = 0; i < n; ++i) {
    const double ai = A.data[i] * factor;
    const Complex q{std::cos(-ai), std::sin(-ai)};
    z.data[i] = q;
    Complex N = one;
    if (C != nullptr)
      for (std::int32_t k = 0; k < C->numel; ++k)
        N = multiply(N, oneMinus(multiply(q, C->data[k])));
    Complex D = one;
    for (std::int32_t k = 0; k < n; ++k) {
      // The angle's own factor is 1 - exp(-ja) exp(ja) = 0 and would make D vanish. Two equal
      // angles would do the same, so the angles must be distinct.
      if (k == i) continue;
      const double ak = A.data[k] * factor;
      const Complex p{std::cos(ak), std::sin(ak)};
      D = multiply(D, oneMinus(multiply(q, p)));
    }
    r.data[i] = (N.re * D.re + N.im * D.im) / (D.re * D.re + D.im * D.im);
    w.data[i] = one;
  }
}

TEST(KernelExactness, RingcellEqualsStepByStepBuild) {
  std::mt19937 gen(8);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  for (std::int32_t n : {1, 3, 12}) {
    for (std::int32_t m : {0, 2}) {
      // Factor 1 takes the angles as radians, kTwoPi takes them as cycles.
      for (double factor : {1.0, kTwoPi}) {
        SCOPED_TRACE(testing::Message() << "n=" << n << " m=" << m << " factor=" << factor);
        RealMatrix A(n, 1);
        for (std::int32_t k = 0; k < n; ++k) A.data[k] = uni(gen);
        ComplexMatrix C(m, 1);
        for (std::int32_t k = 0; k < m; ++k) C.data[k] = {uni(gen), uni(gen)};
        ComplexMatrix z0, w0;
        RealMatrix r0;
        // Without zeros the reference gets a null pointer and N stays 1, while the kernel is told
        // the same through the count m = 0.
        RingcellLongWay(A, factor, m > 0 ? &C : nullptr, z0, w0, r0);

        std::vector<Complex> z(n), w(n);
        std::vector<double> r(n);
        // The kernel writes through raw pointers, so the three buffers must already hold n
        // elements, unlike the reference, which resizes its matrices itself.
        resonators::BuildResonators(A.data, n, factor, C.data, m, z.data(), w.data(), r.data());
        for (std::int32_t i = 0; i < n; ++i) {
          ExpectSameBits(z0.data[i], z[i]);
          ExpectSameBits(w0.data[i], w[i]);
          ExpectSameBits(r0.data[i], r[i]);
        }
      }
    }
  }
}

}  // namespace
