// varsink end to end: model files of tests/models/varsink run by the built sfsim, the
// logged variables read back from the MAT-file.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/sfsim_runner.h"
#include "tests/support/matread.h"

namespace sfsim::testing {
namespace {

// Runs a model with extra arguments and reads the MAT-file back; fails the test when
// sfsim does not succeed.
MatFile RunModel(const std::string& model, const std::vector<std::string>& extra = {}) {
  TempDir dir;
  std::vector<std::string> args = {"run", ModelPath(model), "-o", dir.file("out.mat"), "--quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  SfsimResult r = RunSfsim(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  if (r.exitCode != 0) return {};
  return ReadMatFile(dir.file("out.mat"));
}

::testing::AssertionResult DoublesAre(const MatValue* v, std::size_t rows, std::size_t cols,
                                      const std::vector<double>& re,
                                      const std::vector<double>& im = {}) {
  if (v == nullptr) return ::testing::AssertionFailure() << "missing";
  if (v->className != "double") return ::testing::AssertionFailure() << "class " << v->className;
  if (v->rows != rows || v->cols != cols) {
    return ::testing::AssertionFailure() << "size " << v->rows << "x" << v->cols;
  }
  if (v->complex != !im.empty()) return ::testing::AssertionFailure() << "complexity differs";
  if (v->re != re) return ::testing::AssertionFailure() << "real parts differ";
  if (!im.empty() && v->im != im) return ::testing::AssertionFailure() << "imaginary parts differ";
  return ::testing::AssertionSuccess();
}

// An empty cell or struct field as written to the file: a 0 x 0 double.
bool IsEmpty(const MatValue& v) {
  return v.numel() == 0;
}

// ---- Window, decimation and capacity, format 1: window.json is a ramp 100 + t sampled
// every 0.5 into a logger with window 2 .. 5 in a run 0 .. 10.

struct WindowCase {
  const char* label;
  std::vector<std::string> args;  // --set of dialog parameters, counted from 1
  std::vector<double> times;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.label;
}

class VarsinkE2eWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(VarsinkE2eWindow, TimeAndValueColumns) {
  const WindowCase& c = GetParam();
  MatFile mat = RunModel("varsink/window.json", c.args);
  const MatValue* y = mat.find("y");
  ASSERT_NE(y, nullptr);
  ASSERT_EQ(y->kind, MatValue::Kind::kStruct);
  EXPECT_EQ(y->numel(), 1u);
  EXPECT_EQ(y->fields, (std::vector<std::string>{"Time", "Value"}));
  const std::size_t R = c.times.size();
  EXPECT_TRUE(DoublesAre(y->field("Time"), R, 1, c.times));
  const MatValue* values = y->field("Value");
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->kind, MatValue::Kind::kCell);
  ASSERT_EQ(values->rows, R);
  ASSERT_EQ(values->cols, 1u);
  for (std::size_t k = 0; k < R; ++k) {
    EXPECT_TRUE(DoublesAre(&values->elements[k], 1, 1, {100 + c.times[k]})) << "record " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VarsinkE2eWindow,
    ::testing::Values(WindowCase{"window_2_5", {}, {2, 3, 4, 5}},
                      WindowCase{"decimation_2", {"--set", "log.5=2"}, {2, 4}},
                      WindowCase{"clipped",
                                 {"--set", "log.3=0", "--set", "log.4=1000"},
                                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                      WindowCase{"start_2_5", {"--set", "log.3=2.5"}, {2, 3, 4, 5}},
                      WindowCase{"beyond_capacity", {"--set", "log.6=0.5"}, {2, 2.5, 3, 3.5}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- The three log formats. A sample time of 1.5 puts two hits (t = 3 and 4.5) into the
// window 2 .. 5, whose capacity is 4: the last two records stay unwritten.

class VarsinkE2eFormat : public ::testing::TestWithParam<int> {};

TEST_P(VarsinkE2eFormat, StructureOfTheLog) {
  const int format = GetParam();
  MatFile mat = RunModel("varsink/window.json",
                         {"--set", "log.2=" + std::to_string(format), "--set", "log.6=1.5"});
  const MatValue* y = mat.find("y");
  ASSERT_NE(y, nullptr);
  const std::vector<double> times = {3, 4.5};
  if (format == 1) {
    ASSERT_EQ(y->kind, MatValue::Kind::kStruct);
    EXPECT_EQ(y->numel(), 1u);
    EXPECT_EQ(y->fields, (std::vector<std::string>{"Time", "Value"}));
    EXPECT_TRUE(DoublesAre(y->field("Time"), 4, 1, {3, 4.5, 0, 0}));
    const MatValue* values = y->field("Value");
    ASSERT_TRUE(values != nullptr && values->kind == MatValue::Kind::kCell);
    ASSERT_EQ(values->rows, 4u);
    ASSERT_EQ(values->cols, 1u);
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_TRUE(DoublesAre(&values->elements[k], 1, 1, {100 + times[k]}));
    }
    EXPECT_TRUE(IsEmpty(values->elements[2]) && IsEmpty(values->elements[3]));
  } else if (format == 2) {
    ASSERT_EQ(y->kind, MatValue::Kind::kStruct);
    EXPECT_EQ(y->fields, (std::vector<std::string>{"Time", "Value"}));
    ASSERT_EQ(y->rows, 4u);
    ASSERT_EQ(y->cols, 1u);
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_TRUE(DoublesAre(y->field("Time", k), 1, 1, {times[k]}));
      EXPECT_TRUE(DoublesAre(y->field("Value", k), 1, 1, {100 + times[k]}));
    }
    for (std::size_t k = 2; k < 4; ++k) {
      ASSERT_TRUE(y->field("Time", k) != nullptr && y->field("Value", k) != nullptr);
      EXPECT_TRUE(IsEmpty(*y->field("Time", k)) && IsEmpty(*y->field("Value", k)));
    }
  } else {
    ASSERT_EQ(y->kind, MatValue::Kind::kCell);
    ASSERT_EQ(y->rows, 4u);
    ASSERT_EQ(y->cols, 1u);
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_TRUE(DoublesAre(&y->elements[k], 1, 1, {100 + times[k]}));
    }
    EXPECT_TRUE(IsEmpty(y->elements[2]) && IsEmpty(y->elements[3]));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, VarsinkE2eFormat, ::testing::Values(1, 2, 3));

// ---- Typed inputs: composites as structs with their field names, complex values, matrices.

TEST(VarsinkE2e, TypedAndComplexInputs) {
  MatFile mat = RunModel("varsink/typed.json");

  // ResParam, format 2, window 0 .. 1.
  const MatValue* rp = mat.find("rp");
  ASSERT_TRUE(rp != nullptr && rp->kind == MatValue::Kind::kStruct);
  ASSERT_EQ(rp->rows, 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(DoublesAre(rp->field("Time", k), 1, 1, {static_cast<double>(k)}));
    const MatValue* v = rp->field("Value", k);
    ASSERT_TRUE(v != nullptr && v->kind == MatValue::Kind::kStruct);
    EXPECT_EQ(v->fields, (std::vector<std::string>{"z", "w", "r", "d"}));
    EXPECT_TRUE(DoublesAre(v->field("z"), 1, 2, {0, 0}, {1, -1}));
    EXPECT_TRUE(DoublesAre(v->field("w"), 1, 2, {0.5, 0.5}, {0.25, -0.25}));
    EXPECT_TRUE(DoublesAre(v->field("r"), 1, 2, {2, 3}));
    EXPECT_TRUE(DoublesAre(v->field("d"), 1, 1, {-4}));
  }

  // TransferFn, format 1, one record.
  const MatValue* tf = mat.find("tf");
  ASSERT_TRUE(tf != nullptr && tf->kind == MatValue::Kind::kStruct);
  EXPECT_TRUE(DoublesAre(tf->field("Time"), 1, 1, {0}));
  const MatValue* tfValues = tf->field("Value");
  ASSERT_TRUE(tfValues != nullptr && tfValues->numel() == 1);
  const MatValue& fn = tfValues->elements[0];
  ASSERT_EQ(fn.kind, MatValue::Kind::kStruct);
  EXPECT_EQ(fn.fields, (std::vector<std::string>{"num", "den"}));
  EXPECT_TRUE(DoublesAre(fn.field("num"), 1, 2, {1, 0.2}));
  EXPECT_TRUE(DoublesAre(fn.field("den"), 1, 3, {1, -0.9, 0.5}));

  // Complex double 1-2i, format 3, three records.
  const MatValue* cz = mat.find("cz");
  ASSERT_TRUE(cz != nullptr && cz->kind == MatValue::Kind::kCell);
  ASSERT_EQ(cz->rows, 3u);
  for (const MatValue& e : cz->elements) EXPECT_TRUE(DoublesAre(&e, 1, 1, {1}, {-2}));

  // Vector [1 2 3], format 2, window 1 .. 2.
  const MatValue* vec = mat.find("vec");
  ASSERT_TRUE(vec != nullptr && vec->kind == MatValue::Kind::kStruct);
  ASSERT_EQ(vec->rows, 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_TRUE(DoublesAre(vec->field("Time", k), 1, 1, {1.0 + k}));
    EXPECT_TRUE(DoublesAre(vec->field("Value", k), 1, 3, {1, 2, 3}));
  }

  // CpxMatrix [1+5i 2+6i; 3+7i 4+8i], format 3, window 2 .. 2: column-major in the file.
  const MatValue* cm = mat.find("cm");
  ASSERT_TRUE(cm != nullptr && cm->kind == MatValue::Kind::kCell);
  ASSERT_EQ(cm->numel(), 1u);
  EXPECT_TRUE(DoublesAre(&cm->elements[0], 2, 2, {1, 3, 2, 4}, {5, 7, 6, 8}));
}

// ---- Errors: exit status 1 and the block's message.

struct ErrorCase {
  const char* label;
  const char* model;
  std::vector<std::string> args;
  const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.label;
}

class VarsinkE2eError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(VarsinkE2eError, StopsWithTheBlockMessage) {
  const ErrorCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args = {"run", ModelPath(c.model), "-o", dir.file("out.mat"), "--quiet"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  SfsimResult r = RunSfsim(args);
  // What is refused while compiling (a dialog parameter, the signal type) is a fault of the
  // model (status 2); the variable name is read during the run (status 1).
  const std::string message = c.message;
  const bool duringRun = message.find("variable name") != std::string::npos;
  EXPECT_EQ(r.exitCode, duringRun ? 1 : 2) << r.err;
  EXPECT_NE(r.err.find(std::string("block 'log' (varsink): ") + c.message + "\n"),
            std::string::npos)
      << r.err;
}

const std::string kLongName = "log.1=\"" + std::string(80, 'x') + "\"";
const std::string kLongNameMessage =
    "parameter 1 (variable name) = \"" + std::string(80, 'x') + "\": Invalid variable name";

INSTANTIATE_TEST_SUITE_P(
    Table, VarsinkE2eError,
    ::testing::Values(
        ErrorCase{"name_is_a_number",
                  "varsink/window.json",
                  {"--set", "log.1=5"},
                  "parameter 1 (variable name) = 5: Invalid variable name"},
        ErrorCase{"name_of_80_characters",
                  "varsink/window.json",
                  {"--set", kLongName},
                  kLongNameMessage.c_str()},
        ErrorCase{"decimation_0_5",
                  "varsink/window.json",
                  {"--set", "log.5=0.5"},
                  "parameter 5 (decimation) = 0.5: Invalid decimation parameter!"},
        ErrorCase{"decimation_row",
                  "varsink/window.json",
                  {"--set", "log.5=[1, 2]"},
                  "parameter 5 (decimation) = [1, 2]: Invalid parameter!"},
        ErrorCase{"window_end_complex",
                  "varsink/window.json",
                  {"--set", "log.4={\"re\": 5, \"im\": 1}"},
                  "parameter 4 (window end) = {\"re\": 5, \"im\": 1}: Invalid parameter!"},
        ErrorCase{"sample_time_row",
                  "varsink/window.json",
                  {"--set", "log.6=[0.1, 0]"},
                  "parameter 6 (sample time) = [0.1, 0]: Invalid sample time parameter!"},
        ErrorCase{"log_format_4",
                  "varsink/window.json",
                  {"--set", "log.2=4"},
                  "parameter 2 (log format) = 4: Invalid log format: must be 1, 2 or 3"},
        ErrorCase{"int8_input", "varsink/bad_type.json", {}, "Invalid signal type."}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- examples/typical_run.json: angles 0, 1/4, 1/2, 3/4 cycles -> boxer -> Ringcell ->
// Ringset with feedback, driven by the tone u(t) = exp(j pi t / 4) from Sinesum. A closed
// bank of N equally spaced resonators with gains 1/N is a pure delay of N samples, so
// y(t) = u(t - 4) from t = 4 on (= -u(t)) and 0 before.

// The complex records of a format-1 log of a run 0 .. 16, checking its structure.
std::vector<std::complex<double>> ComplexLog(const MatFile& mat, const std::string& name) {
  std::vector<std::complex<double>> out;
  const MatValue* v = mat.find(name);
  if (v == nullptr || v->kind != MatValue::Kind::kStruct || v->numel() != 1) {
    ADD_FAILURE() << "no 1 x 1 struct " << name;
    return out;
  }
  EXPECT_EQ(v->fields, (std::vector<std::string>{"Time", "Value"}));
  EXPECT_TRUE(DoublesAre(v->field("Time"), 17, 1,
                         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  const MatValue* values = v->field("Value");
  if (values == nullptr || values->kind != MatValue::Kind::kCell || values->rows != 17) {
    ADD_FAILURE() << name << ".Value is not a 17 x 1 cell";
    return out;
  }
  for (const MatValue& e : values->elements) {
    EXPECT_EQ(e.numel(), 1u);
    EXPECT_TRUE(e.complex);
    out.emplace_back(e.re.empty() ? NAN : e.re[0], e.im.empty() ? 0.0 : e.im[0]);
  }
  return out;
}

TEST(VarsinkE2e, TypicalRunExample) {
  TempDir dir;
  SfsimResult r = RunSfsim({"run", ExamplePath("typical_run.json"), "-o", dir.file("out.mat")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no warnings: every input is connected
  MatFile mat = ReadMatFile(dir.file("out.mat"));
  const auto u = ComplexLog(mat, "u");
  const auto y = ComplexLog(mat, "y");
  ASSERT_EQ(u.size(), 17u);
  ASSERT_EQ(y.size(), 17u);
  constexpr double kTol = 1e-12;
  for (int t = 0; t <= 16; ++t) {
    SCOPED_TRACE(t);
    const std::complex<double> tone = std::polar(1.0, std::numbers::pi * t / 4);
    EXPECT_NEAR(std::abs(u[t] - tone), 0.0, kTol);
    const std::complex<double> delayed =
        t < 4 ? 0.0 : std::polar(1.0, std::numbers::pi * (t - 4) / 4);
    EXPECT_NEAR(std::abs(y[t] - delayed), 0.0, kTol);
  }
  // Two values by hand: y(4) = u(0) = 1, y(6) = u(2) = j.
  EXPECT_NEAR(y[4].real(), 1.0, kTol);
  EXPECT_NEAR(y[6].imag(), 1.0, kTol);
}

}  // namespace
}  // namespace sfsim::testing
