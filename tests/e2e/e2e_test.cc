// sfsim end to end: the built executable runs model files of tests/models; the tests
// read back what it wrote and check exit statuses and messages.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/sfsim_runner.h"
#include "tests/support/matread.h"

namespace sfsim::testing {
namespace {

// Runs the built sfsim through RunSfsim and checks its exit status, its two output streams and the
// files it leaves in a temporary directory. Tests of logged values open the MAT-file with
// ReadMatFile, flatten one variable with ReadLogged and compare it with ExpectSame against lists
// written out by hand. Refused command lines and models are rows of the BadInput tables, which
// share one test body. The tests share no state: each that writes makes its own TempDir and must
// run sfsim before it reads.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A ToWorkspace variable ("Structure With Time") read back from a MAT-file.
struct Logged {
  std::vector<double> time;
  // One row per logged hit and one column per signal element, so element c at hit r is re[c * rows
  // + r].
  std::size_t rows = 0, cols = 0;
  std::vector<double> re, im;  // values, column-major
  double dimensions = 0;
  std::string blockName;
};

// Failures here are recorded but not fatal: a missing variable or field yields an empty Logged and
// the calling test goes on. A caller that indexes the vectors itself must therefore assert their
// size first, as StepResponseRuns does.
Logged ReadLogged(const MatFile& mat, const std::string& name) {
  Logged out;
  const MatValue* v = mat.find(name);
  if (v == nullptr || v->kind != MatValue::Kind::kStruct) {
    ADD_FAILURE() << "no struct variable " << name;
    return out;
  }
  const MatValue* time = v->field("time");
  const MatValue* signals = v->field("signals");
  const MatValue* block = v->field("blockName");
  // Guarding against a null signals lets one check below report any missing field.
  const MatValue* values = signals ? signals->field("values") : nullptr;
  const MatValue* dims = signals ? signals->field("dimensions") : nullptr;
  if (!time || !values || !dims || !block) {
    ADD_FAILURE() << name << " lacks a field of the structure with time";
    return out;
  }
  EXPECT_EQ(time->cols, 1u) << name << ".time is a column";
  out.time = time->re;
  out.rows = values->rows;
  out.cols = values->cols;
  out.re = values->re;
  // A real array gets zeros as long as re, so im can be compared without asking first. A zero im
  // therefore does not tell whether the array was stored as complex.
  out.im = values->complex ? values->im : std::vector<double>(values->re.size(), 0.0);
  // An empty array gives -1, which matches no expected width, instead of a read past its end.
  out.dimensions = dims->re.empty() ? -1 : dims->re[0];
  out.blockName = block->text;
  return out;
}

// Times k * step for the given k.
std::vector<double> Times(double step, std::initializer_list<int> ks) {
  std::vector<double> t;
  // Multiplied, not summed, because the times are compared exactly: 10 * 0.1 is 1, while adding
  // 0.1 ten times gives 0.9999999999999999.
  for (int k : ks) t.push_back(k * step);
  return t;
}

// Compares bit-exact results without a tolerance, except that NaN matches NaN. The size assertion
// keeps the loop within both vectors, but it leaves only this function, so the calling test
// continues.
void ExpectSame(const std::vector<double>& actual, const std::vector<double>& expected,
                const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // NaN is unequal even to itself, so EXPECT_EQ would fail on a correct NaN.
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(actual[i])) << what << " element " << i;
    } else {
      EXPECT_EQ(actual[i], expected[i]) << what << " element " << i;
    }
  }
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(SourcesToWorkspace, MatFileHoldsExactValues) {
  TempDir dir;
  const SfsimResult r =
      RunSfsim({"run", ModelPath("sources.json"), "-o", dir.file("out.mat"), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  // Both ends of the run are hits: 0 to 1 in steps of 0.1 makes 11 times, not 10.
  const std::vector<double> t11 = Times(0.1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});

  const Logged step = ReadLogged(mat, "ystep");
  ExpectSame(step.time, t11, "ystep.time");
  EXPECT_EQ(step.cols, 1u);
  EXPECT_EQ(step.dimensions, 1.0);
  EXPECT_EQ(step.blockName, "log_step");
  // Elements 0 to 2 (t = 0 to 0.2) hold the value before the step; element 3 (t = 0.3) is the
  // first with the value after it.
  ExpectSame(step.re, {-1, -1, -1, 2, 2, 2, 2, 2, 2, 2, 2}, "ystep values");

  // Period 0.4, high for 0.2 from 0.1 on: up at 0.1, 0.5, 0.9; down at 0.3, 0.7.
  const Logged pulse = ReadLogged(mat, "ypulse");
  ExpectSame(pulse.time, t11, "ypulse.time");
  // A rising edge belongs to the high part and a falling edge to the low part, so each pulse
  // covers two hits, such as 0.1 and 0.2, with 0.3 already low.
  ExpectSame(pulse.re, {0, 5, 5, 0, 0, 5, 5, 0, 0, 5, 5}, "ypulse values");

  // A Sequence at 0.2: the logger inherits that rate; rows, then zeros.
  const Logged seq = ReadLogged(mat, "yseq");
  ExpectSame(seq.time, Times(0.1, {0, 2, 4, 6, 8, 10}), "yseq.time");
  EXPECT_EQ(seq.rows, 6u);
  EXPECT_EQ(seq.cols, 2u);
  EXPECT_EQ(seq.dimensions, 2.0);
  // Column-major: six rows of the first element, then six of the second. The hit at t = 0.2 is row
  // 1, that is (2, 20).
  ExpectSame(seq.re, {1, 2, 3, 0, 0, 0, 10, 20, 30, 0, 0, 0}, "yseq values");

  const Logged cseq = ReadLogged(mat, "ycseq");
  // Two given rows, 1-1i and 2-2i, then zeros in both parts for the nine hits left.
  ExpectSame(cseq.re, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "ycseq real");
  ExpectSame(cseq.im, {-1, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "ycseq imag");

  const Logged c = ReadLogged(mat, "yconst");
  EXPECT_EQ(c.rows, 11u);
  EXPECT_EQ(c.cols, 2u);
  // Each hit logs the same pair, 1+3i and 2+4i, so each column of 11 repeats one number.
  ExpectSame(c.re, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
             "yconst real");
  ExpectSame(c.im, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
             "yconst imag");
}

TEST(SourcesToWorkspace, JsonOutputHoldsTheSameWorkspace) {
  TempDir dir;
  const SfsimResult r =
      RunSfsim({"run", ModelPath("sources.json"), "-o", dir.file("out.json"), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::ifstream in(dir.file("out.json"));
  const nlohmann::json doc = nlohmann::json::parse(in);
  // A signal of width 1 is a flat list with one number per hit, not a list of one-element rows.
  EXPECT_EQ(doc["ypulse"]["signals"]["values"], nlohmann::json({0, 5, 5, 0, 0, 5, 5, 0, 0, 5, 5}));
  // A complex element becomes an object with re and im; index 1 is the second hit.
  EXPECT_EQ(doc["ycseq"]["signals"]["values"][1], nlohmann::json({{"re", 2}, {"im", -2}}));
  EXPECT_EQ(doc["yseq"]["blockName"], "log_seq");
  // A wider signal is nested by hit, unlike the column-major MAT-file: index 2 is the third row,
  // (3, 30).
  EXPECT_EQ(doc["yseq"]["signals"]["values"][2], nlohmann::json({3, 30}));
}

TEST(SourcesToWorkspace, SummaryUnlessQuiet) {
  const SfsimResult r = RunSfsim({"run", ModelPath("sources.json")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* name : {"ystep", "ypulse", "yseq", "ycseq", "yconst"}) {
    EXPECT_TRUE(Contains(r.out, name)) << r.out;
  }
  EXPECT_TRUE(Contains(r.out, "struct")) << r.out;
  EXPECT_EQ(r.err, "");  // not a terminal: no progress bar
}

TEST(SourcesToWorkspace, SetAndStopOptionsChangeTheRun) {
  TempDir dir;
  const SfsimResult r =
      RunSfsim({"run", ModelPath("sources.json"), "-o", dir.file("out.mat"), "--quiet", "--set",
                "log_step.variable=renamed", "--set", "step.after=7", "--stop", "0.5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  // The old name must be gone, which shows that --set replaced the variable name and did not add a
  // second one.
  EXPECT_EQ(mat.find("ystep"), nullptr);
  const Logged step = ReadLogged(mat, "renamed");
  ExpectSame(step.time, Times(0.1, {0, 1, 2, 3, 4, 5}), "renamed.time");
  // Only the value after the step was overridden: the change still comes at element 3, and
  // stopping at 0.5 leaves six hits.
  ExpectSame(step.re, {-1, -1, -1, 7, 7, 7}, "renamed values");
}

TEST(TypedConstant, FeedsBlocksThroughHandles) {
  TempDir dir;
  const SfsimResult r =
      RunSfsim({"run", ModelPath("typed_values.json"), "-o", dir.file("out.mat"), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  // num [1, 0.2] through decomposer and an unboxer of width 3 filling with NaN.
  const Logged num = ReadLogged(mat, "num");
  ExpectSame(num.time, Times(0.1, {0, 1, 2}), "num.time");
  EXPECT_EQ(num.cols, 3u);
  // Three hits by three elements: num has two values, so the third column is all fill.
  ExpectSame(num.re, {1, 1, 1, 0.2, 0.2, 0.2, kNaN, kNaN, kNaN}, "num values");
  const Logged den = ReadLogged(mat, "den");
  // den has three values, as many as the unboxer is wide, so no fill shows.
  ExpectSame(den.re, {1, 1, 1, -0.9, -0.9, -0.9, 0.5, 0.5, 0.5}, "den values");
  const Logged cpx = ReadLogged(mat, "cpx");
  ExpectSame(cpx.re, {1, 1, 1, 2, 2, 2, 0, 0, 0}, "cpx real");
  ExpectSame(cpx.im, {3, 3, 3, 4, 4, 4, 0, 0, 0}, "cpx imag");
}

TEST(Examples, StepResponseRuns) {
  TempDir dir;
  const SfsimResult r =
      RunSfsim({"run", ExamplePath("step_response.json"), "-o", dir.file("out.mat"), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  const Logged step = ReadLogged(mat, "step");
  const Logged pulse = ReadLogged(mat, "pulse");
  // Fatal, because the lines below index up to element 20. With a step of 0.05, element k is at t
  // = k * 0.05.
  ASSERT_EQ(step.re.size(), 101u);
  ASSERT_EQ(pulse.re.size(), 101u);
  EXPECT_EQ(step.re[19], 0.0);  // t = 0.95
  EXPECT_EQ(step.re[20], 1.0);  // t = 1
  // Period 1, high for 0.25 from 0.5 on: t = 0.5 ... 0.7 high, 0.45 and 0.75 low.
  ExpectSame({pulse.re.begin() + 9, pulse.re.begin() + 16}, {0, 2, 2, 2, 2, 2, 0},
             "pulse around its first period");
}

TEST(Check, PrintsPortsSampleTimesAndOrder) {
  const SfsimResult r = RunSfsim({"check", ModelPath("sources.json")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "11 blocks, 11 steps of 0.1 from 0 to 1")) << r.out;
  EXPECT_TRUE(Contains(r.out, "out 0: int8, real, width 2")) << r.out;
  EXPECT_TRUE(Contains(r.out, "out 0: double, complex, width 2")) << r.out;
  EXPECT_TRUE(Contains(r.out, "in  0: double, complex, width 2, direct feedthrough")) << r.out;
  EXPECT_TRUE(Contains(r.out, "0.2 (inherited)")) << r.out;  // log_seq, at its source's rate
  EXPECT_TRUE(Contains(r.out, "Sequence (built-in)")) << r.out;
  // The blocks in execution order, numbered from 1.
  EXPECT_LT(r.out.find("\n1 "), r.out.find("\n11 ")) << r.out;
}

TEST(Blocks, ListsPluginsAndBuiltinsWithParameters) {
  const SfsimResult r = RunSfsim({"blocks", "--plugins", TestPluginDir()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "e2e_failer")) << r.out;
  EXPECT_TRUE(Contains(r.out, "(not one of the block set); 1 parameter\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "unboxer")) << r.out;
  EXPECT_TRUE(Contains(r.out, "1. output width W")) << r.out;
  EXPECT_TRUE(Contains(r.out, "variable = \"simout\"")) << r.out;
  EXPECT_TRUE(Contains(r.out, "values (required)")) << r.out;
}

TEST(Help, ExplainsTheCommandsWithAnExample) {
  const SfsimResult r = RunSfsim({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.out, "Examples:")) << r.out;
  EXPECT_TRUE(Contains(r.out, "sfsim run model.json -o out.mat")) << r.out;
  const SfsimResult run = RunSfsim({"run", "--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(Contains(run.out, "--set")) << run.out;
}

TEST(BlockError, StopsWithStatus1AndStillWritesTheGatheredVariables) {
  TempDir dir;
  // Run without --quiet, since the summary on standard output is checked below.
  const SfsimResult r = RunSfsim({"run", ModelPath("failing_block.json"), "-o", dir.file("out.mat"),
                                  "--plugins", TestPluginDir()});
  // Status 1 means a block failed during the run; input refused beforehand gives 2, as in
  // BadInput.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "block 'f' (e2e_failer): failing as told\n")) << r.err;
  EXPECT_TRUE(Contains(r.out, "y ")) << r.out;  // the summary still comes
  // Compares the whole directory listing, so a leftover temporary file would fail the test too.
  EXPECT_EQ(dir.files(), std::vector<std::string>{"out.mat"});
  // The logger runs before the failing block at each step, up to t = 0.5.
  const Logged y = ReadLogged(ReadMatFile(dir.file("out.mat")), "y");
  ExpectSame(y.time, Times(0.1, {0, 1, 2, 3, 4, 5}), "y.time");
  // Six values, not five: the logger had already taken the hit at 0.5 when the block failed in
  // that step.
  ExpectSame(y.re, {1, 1, 1, 1, 1, 1}, "y values");
}

struct BadRun {
  const char* name;
  std::vector<std::string> args;  // "OUT" stands for a file in the test's directory
  // Text that must occur somewhere in standard error; the rest of the message is left open.
  std::string fragment;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct, so it must stay in BadRun's namespace.
void PrintTo(const BadRun& c, std::ostream* os) {
  *os << c.name;
}

class BadInput : public ::testing::TestWithParam<BadRun> {};

TEST_P(BadInput, ExitsWith2AndWritesNothing) {
  TempDir dir;
  std::vector<std::string> args = GetParam().args;
  for (std::string& a : args) {
    // Only an argument that is exactly OUT is replaced, not OUT inside a longer one. The path
    // cannot stand in the table, since the directory exists only while the test runs.
    if (a == "OUT") a = dir.file("out.mat");
  }
  const SfsimResult r = RunSfsim(args);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  // Searching backwards from position 0 can match only there, so this tests that the message
  // starts with the program's name.
  EXPECT_EQ(r.err.rfind("sfsim: ", 0), 0u) << r.err;
  EXPECT_TRUE(Contains(r.err, GetParam().fragment)) << r.err;
  // For the cases with -o OUT this shows that the run was refused before any output file was
  // created.
  EXPECT_TRUE(dir.files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadInput,
    ::testing::Values(
        BadRun{"NoCommand", {}, "a command is required"},
        BadRun{"NoModel", {"run", "-o", "OUT"}, "model is required"},
        BadRun{"UnknownOption", {"run", ModelPath("sources.json"), "--fast"}, "--fast"},
        BadRun{"StopNotANumber", {"run", ModelPath("sources.json"), "--stop", "soon"}, "--stop"},
        BadRun{"StopBeforeStart",
               {"run", ModelPath("sources.json"), "-o", "OUT", "--stop", "-1"},
               "is before the start time 0"},
        BadRun{"SetSyntax",
               {"run", ModelPath("sources.json"), "-o", "OUT", "--set", "step=3"},
               "--set step=3: expected BLOCK.N=VALUE or BLOCK.key=VALUE"},
        BadRun{"SetUnknownKey",
               {"run", ModelPath("sources.json"), "-o", "OUT", "--set", "step.hight=3"},
               "--set step.hight=3: block 'step' is a Step; its keys are time, before, after"},
        BadRun{"MissingFile",
               {"run", ModelPath("no_such_model.json"), "-o", "OUT"},
               "no_such_model.json: cannot open the model file"},
        BadRun{"OutputDirMissing",
               {"run", ModelPath("sources.json"), "-o", "/no/such/dir/out.mat"},
               "no directory"}));

// The first and last rows use the same model and expect the same text, so check and run must
// report a bad line alike.
INSTANTIATE_TEST_SUITE_P(
    ModelFiles, BadInput,
    ::testing::Values(BadRun{"LineToUnknownBlock",
                             {"run", ModelPath("bad_line.json"), "-o", "OUT"},
                             "bad_line.json:9: line 2: unknown block 'nowhere'"},
                      BadRun{"UnknownSFunction",
                             {"run", ModelPath("unknown_sfunction.json"), "-o", "OUT"},
                             "unknown_sfunction.json:5"},
                      BadRun{"CheckToo",
                             {"check", ModelPath("bad_line.json")},
                             "bad_line.json:9: line 2: unknown block 'nowhere'"}));

}  // namespace
}  // namespace sfsim::testing
