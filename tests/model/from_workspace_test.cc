// FromWorkspace inside small models: playback of a workspace variable in each of its
// forms (with time, as a [time, values...] matrix, without time), between, before and
// after its samples as the rule keys say, and the faults of the variable named at compile.
#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "tests/model/model_run.h"

namespace sfsim::testing {
namespace {

using C = std::complex<double>;

mxArray* Column(const std::vector<double>& v) {
  mxArray* a = mxCreateDoubleMatrix(v.size(), 1, mxREAL);
  for (std::size_t i = 0; i < v.size(); ++i) mxGetPr(a)[i] = v[i];
  return a;
}

// rows x cols, given row by row; complex when `im` is given.
mxArray* Matrix(std::size_t rows, std::size_t cols, const std::vector<double>& re,
                const std::vector<double>& im = {}) {
  mxArray* a = mxCreateDoubleMatrix(rows, cols, im.empty() ? mxREAL : mxCOMPLEX);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) {
      mxGetPr(a)[c * rows + r] = re[r * cols + c];
      if (!im.empty()) mxGetPi(a)[c * rows + r] = im[r * cols + c];
    }
  }
  return a;
}

// A structure with time (`time` null: without time, as an empty field).
mxArray* WithTime(mxArray* time, mxArray* values) {
  const char* fields[] = {"time", "signals"};
  mxArray* s = mxCreateStructMatrix(1, 1, 2, fields);
  mxSetFieldByNumber(s, 0, 0, time != nullptr ? time : mxCreateDoubleMatrix(0, 0, mxREAL));
  const char* signalFields[] = {"values"};
  mxArray* signals = mxCreateStructMatrix(1, 1, 1, signalFields);
  mxSetFieldByNumber(signals, 0, 0, values);
  mxSetFieldByNumber(s, 0, 1, signals);
  return s;
}

// Runs FromWorkspace reading `name` on `variable` (put as "u", taken over) into a
// ToWorkspace "y", at t = 0, 1, ..., 4.
LoggedSignal Play(mxArray* variable, const std::string& extra = "", const std::string& name = "u") {
  mx::BeginRun();
  mexPutVariable("caller", "u", variable);
  mxDestroyArray(variable);
  const std::string model =
      ModelText(R"({"stop": 4, "step": 1})",
                R"({"name": "src", "block": "FromWorkspace", "variable": ")" + name + "\"" + extra +
                    R"(}, {"name": "log", "block": "ToWorkspace", "variable": "y"})",
                R"({"from": "src", "to": "log"})");
  SimOptions options;
  options.hooks.afterCallback = mx::AfterCallback;
  options.hooks.pending = mx::CallbackPending();
  LoggedSignal out;
  try {
    {
      // The model's arrays, made in the run, go before EndRun reclaims what is left.
      Simulation sim(loadModelText(model, "m.json"), options);
      sim.run();
    }
    mx::EndRun();
    for (const auto& v : mx::Variables()) {
      if (v.name == "y") out = ReadLogged(v.value);
    }
  } catch (...) {
    mx::EndRun();
    mx::ClearWorkspace();
    throw;
  }
  mx::ClearWorkspace();
  return out;
}

std::vector<C> FirstElement(const LoggedSignal& s) {
  std::vector<C> out;
  for (const auto& row : s.values) out.push_back(row.at(0));
  return out;
}

// The first element of `y` against `expected`, to a few rounding units (linear
// interpolation divides by the span between samples).
void ExpectFirstElement(const LoggedSignal& y, const std::vector<C>& expected,
                        const std::string& what) {
  const std::vector<C> got = FirstElement(y);
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_NEAR(got[k].real(), expected[k].real(), 1e-14) << what << ", hit " << k;
    EXPECT_NEAR(got[k].imag(), expected[k].imag(), 1e-14) << what << ", hit " << k;
  }
}

struct RuleCase {
  const char* keys;  // added to the block
  std::vector<C> expected;
};

TEST(FromWorkspace, StructureWithTimeIsInterpolatedAsTheRuleSays) {
  // Samples at 0, 1.5 and 3; hits at 0 .. 4.
  const RuleCase cases[] = {
      {"", {1, 5.0 / 3, 7.0 / 3, 3, 0}},  // Simulink's defaults: linear, zero after the end
      {R"(, "interpolation": "zoh", "after": "hold")", {1, 1, 2, 3, 3}},
      {R"(, "after": "linear")", {1, 5.0 / 3, 7.0 / 3, 3, 11.0 / 3}},
  };
  for (const RuleCase& c : cases) {
    const LoggedSignal y =
        Play(WithTime(Column({0, 1.5, 3}), Matrix(3, 2, {1, 10, 2, 20, 3, 30})), c.keys);
    EXPECT_EQ(y.time, (std::vector<double>{0, 1, 2, 3, 4}));
    ASSERT_EQ(y.width, 2u);
    EXPECT_FALSE(y.complex);
    ExpectFirstElement(y, c.expected, c.keys);
    EXPECT_EQ(y.values[3][1], C(30)) << "a sample at a hit's time is played exactly";
  }
}

TEST(FromWorkspace, MatrixWithATimeColumnIsExtrapolatedBeforeAndAfterAsTheRuleSays) {
  // Samples 1 - 1i at t = 1 and 5 + 2i at t = 2; hits at 0 .. 4.
  const RuleCase cases[] = {
      {R"(, "before": "linear", "after": "linear")",
       {C(-3, -4), C(1, -1), C(5, 2), C(9, 5), C(13, 8)}},
      {R"(, "before": "hold", "after": "zero")", {C(1, -1), C(1, -1), C(5, 2), 0, 0}},
      {R"(, "before": "zero", "after": "hold")", {0, C(1, -1), C(5, 2), C(5, 2), C(5, 2)}},
  };
  for (const RuleCase& c : cases) {
    const LoggedSignal y = Play(Matrix(2, 2, {1, 1, 2, 5}, {0, -1, 0, 2}), c.keys);
    ASSERT_EQ(y.width, 1u);
    EXPECT_TRUE(y.complex);
    ExpectFirstElement(y, c.expected, c.keys);
  }
}

TEST(FromWorkspace, WithoutTimeEachHitTakesTheNextRowThenGoesOnAsAfterSays) {
  const RuleCase cases[] = {
      {R"(, "after": "hold")", {7, 8, 9, 9, 9}},
      {R"(, "after": "zero")", {7, 8, 9, 0, 0}},
      {R"(, "after": "linear", "interpolation": "zoh")", {7, 8, 9, 10, 11}},
  };
  for (const RuleCase& c : cases) {
    const LoggedSignal y = Play(WithTime(nullptr, Column({7, 8, 9})), c.keys);
    EXPECT_EQ(FirstElement(y), c.expected) << c.keys;
  }
}

TEST(FromWorkspace, FaultsOfTheVariableNameItAndStopTheCompile) {
  struct Case {
    const char* what;
    mxArray* (*make)();
    const char* message;
  };
  const Case cases[] = {
      {"cell", [] { return mxCreateCellMatrix(1, 1); }, "variable 'u' is cell; expected"},
      {"no signals", [] { return mxCreateStructMatrix(1, 1, 0, nullptr); },
       "variable 'u' has no struct field 'signals'"},
      {"rows disagree",
       [] {
         return WithTime(Column({0, 1}), Column({1}));
       },
       "signals.values has 1 rows but time has 2 elements"},
      {"decreasing",
       [] {
         return WithTime(Column({1, 0}), Column({1, 2}));
       },
       "times must not decrease, but time 2 comes before time 1"},
      {"one column",
       [] {
         return Column({1, 2});
       },
       "has 1 column"},
      {"complex time",
       [] {
         return Matrix(1, 2, {0, 1}, {1, 0});
       },
       "time 1 is complex"},
      {"text values", [] { return WithTime(nullptr, mxCreateString("ab")); },
       "field 'signals.values' is char, not a double matrix"},
  };
  const auto expectFault = [](mxArray* v, const std::string& name, const std::string& message,
                              const std::string& keys = "") {
    try {
      Play(v, keys, name);
      ADD_FAILURE() << message << ": no error";
    } catch (const ModelError& e) {  // a fault found while compiling
      EXPECT_NE(std::string(e.what()).find("block 'src'"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  };
  for (const Case& c : cases) expectFault(c.make(), "u", c.message);
  expectFault(Column({1}), "other", "no variable 'other' in the workspace");
  expectFault(Column({1}), "u", "must be \"linear\" or \"zoh\", not \"cubic\"",
              R"(, "interpolation": "cubic")");
}

}  // namespace
}  // namespace sfsim::testing
