// Frequency responses: a bank that polecast computed from a transfer function has that
// transfer function's response in every placement mode, and the open bank's formula
// agrees with the transform of its impulse response stepped through the bank equations.
#include "tools/response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <random>
#include <vector>

#include "blocks/filterdesign/resonator_params.h"
#include "tests/blocks/filterdesign/transfer_functions.h"
#include "tools/response_source.h"

namespace {

using filterdesign::Placement;
using filterdesign_test::RandomStable;
using sfsim::response::Cpx;
using sfsim::response::ResonatorBank;
using sfsim::response::ResponseAt;
using sfsim::response::TransferFunction;

CompositeValue MakeTf(const filterdesign_test::TransferFunction& tf) {
  CompositeValue value(TypeCode::TransferFn);
  for (auto [field, coefficients] :
       {std::pair{TransferFnField::num, &tf.num}, std::pair{TransferFnField::den, &tf.den}}) {
    RealMatrix& m = *value.realItem(field);
    m.resize(1, static_cast<std::int32_t>(coefficients->size()));
    std::copy(coefficients->begin(), coefficients->end(), m.data);
  }
  return value;
}

ResonatorBank BankOf(CompositeValue& res) {
  auto complexRow = [&](std::int32_t f) {
    const ComplexMatrix& m = *res.complexItem(f);
    std::vector<Cpx> out;
    for (std::int32_t k = 0; k < m.numel; ++k) out.emplace_back(m.data[k].re, m.data[k].im);
    return out;
  };
  const RealMatrix& r = *res.realItem(ResParamField::r);
  ResonatorBank bank;
  bank.z = complexRow(ResParamField::z);
  bank.w = complexRow(ResParamField::w);
  bank.r.assign(r.data, r.data + r.numel);
  bank.d = res.realItem(ResParamField::d)->data[0];
  return bank;
}

ResonatorBank Design(const filterdesign_test::TransferFunction& tf, Placement mode,
                     const ComplexMatrix* vector) {
  CompositeValue out(TypeCode::ResParam);
  filterdesign::ComputeResonatorParams(MakeTf(tf), static_cast<std::int32_t>(mode), vector, out);
  return BankOf(out);
}

ComplexMatrix Row(const std::vector<Cpx>& v) {
  ComplexMatrix m(1, static_cast<std::int32_t>(v.size()));
  for (std::size_t k = 0; k < v.size(); ++k) m.data[k] = Complex(v[k].real(), v[k].imag());
  return m;
}

// The largest |bank - tf| over the circle, relative to the largest |tf|.
double ResponseMismatch(const ResonatorBank& bank, const TransferFunction& tf) {
  double peak = 0.0;
  double worst = 0.0;
  for (int k = 0; k <= 256; ++k) {
    const double f = -0.5 + k / 256.0;
    const Cpx expected = ResponseAt(tf, f);
    peak = std::max(peak, std::abs(expected));
    const double miss = std::abs(ResponseAt(bank, f) - expected);
    if (!(miss <= worst)) worst = miss;  // a NaN response is a mismatch, not skipped
  }
  return worst / peak;
}

struct ModeCase {
  const char* name;
  Placement mode;
};

void PrintTo(const ModeCase& c, std::ostream* out) {
  *out << c.name;
}

class BankMatchesTransferFunction : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BankMatchesTransferFunction, ForRandomStableFilters) {
  std::mt19937 rng(2024);
  for (int order = 1; order <= 8; ++order) {
    for (int trial = 0; trial < 4; ++trial) {
      const filterdesign_test::TransferFunction tf = RandomStable(rng, order);
      // Guided placement leans toward the sum set, given placement is handed the set
      // that automatic placement chose, so every mode yields a set that realises num/den.
      const ResonatorBank automatic = Design(tf, Placement::Automatic, nullptr);
      std::vector<Cpx> reference;
      for (int i = 0; i < order; ++i) reference.push_back(std::polar(1.0, 6.2 * i / order));
      const ComplexMatrix vector =
          Row(GetParam().mode == Placement::Given ? automatic.z : reference);
      const ResonatorBank bank = Design(tf, GetParam().mode, &vector);
      ASSERT_EQ(bank.z.size(), static_cast<std::size_t>(order));
      EXPECT_LT(ResponseMismatch(bank, {tf.num, tf.den}), 1e-9)
          << GetParam().name << " order " << order << " trial " << trial;
      ResonatorBank open = bank;
      open.feedback = false;
      EXPECT_GT(ResponseMismatch(open, {tf.num, tf.den}), 1e-3) << "the loop matters";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Placements, BankMatchesTransferFunction,
                         ::testing::Values(ModeCase{"automatic", Placement::Automatic},
                                           ModeCase{"given", Placement::Given},
                                           ModeCase{"guided", Placement::Guided}),
                         [](const auto& info) { return std::string(info.param.name); });

// sum_k h[k] exp(-j 2 pi f k) of the bank's impulse response, the bank stepped sample by
// sample: y = d e + sum w x, x <- z (x + r e), e = u - sum x when closed.
Cpx SteppedResponse(const ResonatorBank& bank, double f, int length) {
  std::vector<Cpx> x(bank.z.size(), 0.0);
  const Cpx q = std::polar(1.0, -2.0 * std::numbers::pi * f);
  Cpx sum = 0.0;
  Cpx qk = 1.0;
  for (int k = 0; k < length; ++k, qk *= q) {
    Cpx s = 0.0;
    for (const Cpx& xi : x) s += xi;
    const Cpx e = (k == 0 ? 1.0 : 0.0) - (bank.feedback ? s : 0.0);
    Cpx y = bank.d * e;
    for (std::size_t i = 0; i < x.size(); ++i) y += bank.w[i] * x[i];
    sum += y * qk;
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = bank.z[i] * (x[i] + bank.r[i] * e);
  }
  return sum;
}

TEST(BankResponse, EqualsTheTransformOfTheSteppedImpulseResponse) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (bool feedback : {false, true}) {
    for (int n = 1; n <= 5; ++n) {
      // Poles well inside the circle, and small gains so that the closed loop stays stable.
      ResonatorBank bank;
      for (int i = 0; i < n; ++i) {
        bank.z.push_back(std::polar(0.7 + 0.2 * std::abs(u(rng)), 3.0 * u(rng)));
        bank.w.emplace_back(u(rng), u(rng));
        bank.r.push_back(0.2 * u(rng) / n);
      }
      bank.d = u(rng);
      bank.feedback = feedback;
      for (double f : {-0.41, -0.2, 0.0, 0.05, 0.25, 0.5}) {
        const Cpx expected = SteppedResponse(bank, f, 4000);
        EXPECT_LT(std::abs(ResponseAt(bank, f) - expected), 1e-10 * (1.0 + std::abs(expected)))
            << "n " << n << " feedback " << feedback << " f " << f;
      }
    }
  }
}

TEST(TransferFunctionResponse, MatchesHandValues) {
  // H(z) = 1 / (1 - 0.5 z^-1): 2 at f = 0, 2/3 at f = 0.5, 1/(1 + 0.5j) at f = 0.25.
  const TransferFunction tf{{1.0}, {1.0, -0.5}};
  EXPECT_NEAR(std::abs(ResponseAt(tf, 0.0) - Cpx(2.0)), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(ResponseAt(tf, 0.5) - Cpx(2.0 / 3.0)), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(ResponseAt(tf, 0.25) - 1.0 / Cpx(1.0, 0.5)), 0.0, 1e-15);
  const auto points = sfsim::response::Response(tf, 0.0, 0.5, 3);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_DOUBLE_EQ(points[1].f, 0.25);
  EXPECT_NEAR(points[0].magnitudeDb, 20.0 * std::log10(2.0), 1e-12);
  EXPECT_NEAR(points[1].phaseDeg, -std::atan(0.5) * 180.0 / std::numbers::pi, 1e-12);
}

// A resonator whose pole lies on the circle at the frequency asked (z_i q = 1, every
// odd-order transfer function has one at z = 1) gives the closed bank's limit there.
TEST(BankResponse, OnAResonatorsPoleIsTheLimit) {
  const ResonatorBank one{{1.0}, {2.0}, {0.5}, 1.0, true};
  EXPECT_EQ(ResponseAt(one, 0.0), Cpx(2.0));
  ResonatorBank twin{{1.0, 1.0, -1.0}, {2.0, 4.0, 9.0}, {0.5, 1.5, 1.0}, 1.0, true};
  EXPECT_EQ(ResponseAt(twin, 0.0), Cpx((2.0 * 0.5 + 4.0 * 1.5) / 2.0));
  twin.feedback = false;
  EXPECT_TRUE(std::isinf(std::abs(ResponseAt(twin, 0.0))));

  std::mt19937 rng(11);
  int onPole = 0;
  for (int order : {1, 3, 5, 7}) {
    for (int trial = 0; trial < 5; ++trial) {
      const filterdesign_test::TransferFunction tf = RandomStable(rng, order);
      const ResonatorBank bank = Design(tf, Placement::Automatic, nullptr);
      onPole += std::count(bank.z.begin(), bank.z.end(), Cpx(1.0));
      const Cpx expected = ResponseAt(TransferFunction{tf.num, tf.den}, 0.0);
      const Cpx got = ResponseAt(bank, 0.0);
      EXPECT_LT(std::abs(got - expected), 1e-9 * std::abs(expected))
          << "order " << order << " trial " << trial << ": " << got << " for " << expected;
    }
  }
  EXPECT_GT(onPole, 0) << "no resonator sat at z = 1";
}

// A negative gain at DC is +180 degrees for the transfer function and for its bank.
TEST(ResponsePhase, NegativeRealIsPlus180ForBoth) {
  const filterdesign_test::TransferFunction tf{{-1.0}, {1.0, -0.5}};
  const ResonatorBank bank = Design(tf, Placement::Automatic, nullptr);
  const auto fromTf = sfsim::response::Response(TransferFunction{tf.num, tf.den}, 0.0, 0.5, 2);
  const auto fromBank = sfsim::response::Response(bank, 0.0, 0.5, 2);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(fromTf[k].phaseDeg, 180.0, 1e-9) << "f " << fromTf[k].f;
    EXPECT_NEAR(fromBank[k].phaseDeg, 180.0, 1e-9) << "f " << fromBank[k].f;
    EXPECT_NEAR(fromBank[k].magnitudeDb, fromTf[k].magnitudeDb, 1e-12);
  }
}

}  // namespace
