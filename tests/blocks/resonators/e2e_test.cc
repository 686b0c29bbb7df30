// The resonator blocks end to end: model files of tests/models/resonators run by the real
// sfsim, the MAT-file read back and compared with hand-computed references.
#include <complex>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/sfsim_runner.h"
#include "tests/support/matread.h"

namespace sfsim::testing {
namespace {

using cd = std::complex<double>;

// The values of a ToWorkspace variable ("Structure With Time") as complex samples.
std::vector<cd> Logged(const MatFile& mat, const std::string& name) {
  std::vector<cd> out;
  const MatValue* v = mat.find(name);
  const MatValue* signals = v != nullptr ? v->field("signals") : nullptr;
  const MatValue* values = signals != nullptr ? signals->field("values") : nullptr;
  if (values == nullptr) {
    ADD_FAILURE() << "no logged values in " << name;
    return out;
  }
  EXPECT_EQ(1u, values->cols) << name;
  for (std::size_t k = 0; k < values->re.size(); ++k) {
    out.emplace_back(values->re[k], values->complex ? values->im[k] : 0.0);
  }
  return out;
}

MatFile RunModel(const TempDir& dir, const std::string& model,
                 const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"run", ModelPath("resonators/" + model), "-o",
                                   dir.file("out.mat"), "--quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  const SfsimResult r = RunSfsim(args);
  EXPECT_EQ(0, r.exitCode) << r.err;
  return ReadMatFile(dir.file("out.mat"));
}

// Angles 0, 1/4, 1/2, 3/4 (cycles) -> boxer -> Ringcell -> Ringset with feedback, driven
// by Sinesum from boxed frequency and amplitude vectors. Four equally spaced resonators
// get r = 1/4 each, and such a closed bank delays its input by four samples.
TEST(ResonatorsEndToEnd, TypicalRunDelaysBySampleCount) {
  TempDir dir;
  const MatFile mat = RunModel(dir, "typical_run.json");
  const std::vector<cd> u = Logged(mat, "u");
  const std::vector<cd> s = Logged(mat, "s");
  const std::vector<cd> y = Logged(mat, "y");
  ASSERT_EQ(21u, u.size());
  ASSERT_EQ(u.size(), y.size());
  ASSERT_EQ(u.size(), s.size());
  const double f[] = {0.1, 0.3};
  const cd a[] = {1.0, {0.5, -0.25}};
  for (std::size_t k = 0; k < u.size(); ++k) {
    cd expected = 0.0;
    for (int i = 0; i < 2; ++i) expected += a[i] * std::polar(1.0, 2 * std::numbers::pi * f[i] * k);
    EXPECT_NEAR(0.0, std::abs(expected - u[k]), 1e-13) << "u at " << k;
    const cd delayed = k >= 4 ? u[k - 4] : 0.0;
    EXPECT_NEAR(0.0, std::abs(delayed - y[k]), 1e-13) << "y at " << k;
    EXPECT_EQ(y[k], s[k]) << "with d = 0 the output is the state sum, at " << k;
  }

  // The parameters Ringcell built, logged by varsink at t = 2.
  const MatValue* p = mat.find("P");
  ASSERT_NE(nullptr, p);
  ASSERT_EQ(MatValue::Kind::kCell, p->kind);
  ASSERT_EQ(1u, p->elements.size());
  const MatValue* r = p->elements[0].field("r");
  const MatValue* z = p->elements[0].field("z");
  ASSERT_NE(nullptr, r);
  ASSERT_NE(nullptr, z);
  EXPECT_EQ(1u, r->rows);
  ASSERT_EQ(4u, r->cols);
  for (double ri : r->re) EXPECT_NEAR(0.25, ri, 1e-15);
  ASSERT_EQ(4u, z->re.size());
  const cd expectedZ[] = {1.0, {0, -1}, -1.0, {0, 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(0.0, std::abs(expectedZ[i] - cd(z->re[i], z->im[i])), 1e-15) << "z " << i;
  }
}

// One resonator at z = 1 with r = w = 1, d = 0, closed by the feedback: the output is the
// previous input, exactly, and equals the state sum.
TEST(ResonatorsEndToEnd, IntegratorInFeedbackIsUnitDelay) {
  TempDir dir;
  const MatFile mat = RunModel(dir, "unit_delay.json");
  const std::vector<cd> expected = {0.0, {1, 2}, {-3, 0.5}, {4, -1}, {0.25, 0}, {2, 2}, 0.0};
  EXPECT_EQ(expected, Logged(mat, "y"));
  EXPECT_EQ(expected, Logged(mat, "s"));
}

// m = [1; 0], M(1, 2) = 1: y(k) = u(k) + u(k) u(k-1) over the inputs 2, -3, 5, 7, then 0.
TEST(ResonatorsEndToEnd, VolterraLinearAndCrossTerm) {
  TempDir dir;
  const MatFile mat = RunModel(dir, "volterra.json");
  const std::vector<cd> expected = {2.0, -9.0, -10.0, 42.0, 0.0, 0.0};
  EXPECT_EQ(expected, Logged(mat, "y"));
}

// The example a new user runs first: eight resonators, y = u eight samples late.
TEST(ResonatorsEndToEnd, ExampleBankDelaysByEight) {
  TempDir dir;
  const SfsimResult r = RunSfsim({"run", RESONATOR_EXAMPLE, "-o", dir.file("out.mat")});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("warning")) << r.err;
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  const std::vector<cd> u = Logged(mat, "u");
  const std::vector<cd> y = Logged(mat, "y");
  ASSERT_EQ(41u, y.size());
  ASSERT_EQ(u.size(), y.size());
  for (std::size_t k = 0; k < y.size(); ++k) {
    const cd delayed = k >= 8 ? u[k - 8] : 0.0;
    EXPECT_NEAR(0.0, std::abs(delayed - y[k]), 1e-13) << "y at " << k;
  }
}

struct ErrorCase {
  std::string model;
  std::string set;
  std::string message;
};

TEST(ResonatorsEndToEnd, ParameterErrorsStopTheRunNamingTheBlock) {
  const ErrorCase cases[] = {
      {"unit_delay.json", "bank.2=9",
       "block 'bank' (Ringset): parameter 2 (parameter trigger kind) = 9: Invalid parameter "
       "trigger kind: must be 1 to 5"},
      {"unit_delay.json", "bank.3=0",
       "block 'bank' (Ringset): parameter 3 (state trigger kind) = 0: Invalid state trigger kind: "
       "must be 1 to 5"},
      {"unit_delay.json", "bank.4=[1, 2]",
       "block 'bank' (Ringset): parameter 4 (sample time) = [1, 2]: Invalid sample time "
       "parameter!"},
      {"typical_run.json", "cell.3=6",
       "block 'cell' (Ringcell): parameter 3 (trigger kind) = 6: Invalid trigger kind: must be 1 "
       "to 5"},
      {"typical_run.json", "cell.2=2",
       "block 'cell' (Ringcell): parameter 2 (zeros switch) = 2: Invalid zeros switch: must be 0 "
       "or 1"},
      {"volterra.json", "filter.1=-1",
       "block 'filter' (tessera): parameter 1 (load trigger kind) = -1: Invalid trigger kind: must "
       "be 1 to 5"},
      {"typical_run.json", "gen.2=[0.5, 0.5]",
       "block 'gen' (Sinesum): parameter 2 (sample time) = [0.5, 0.5]: Invalid sample time "
       "parameter!"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.set);
    TempDir dir;
    const SfsimResult r = RunSfsim(
        {"run", ModelPath("resonators/" + c.model), "--set", c.set, "-o", dir.file("out.mat")});
    EXPECT_EQ(2, r.exitCode);  // a refused dialog parameter is a fault of the model
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
  }
}

}  // namespace
}  // namespace sfsim::testing
