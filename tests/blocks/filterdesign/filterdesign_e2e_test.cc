// polecast and specpicker run by the real sfsim: every specpicker message as the command
// line reports it, the worked conversions read back from the MAT-file, and the
// realisation property: polecast feeding Ringset with feedback reproduces num/den.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "blocks/filterdesign/resonator_params.h"
#include "tests/blocks/filterdesign/transfer_functions.h"
#include "tests/e2e/sfsim_runner.h"
#include "tests/support/matread.h"

namespace filterdesign_test {
namespace {

using cd = std::complex<double>;
using nlohmann::json;
using sfsim::testing::MatFile;
using sfsim::testing::MatValue;
using sfsim::testing::ModelPath;
using sfsim::testing::ReadMatFile;
using sfsim::testing::RunSfsim;
using sfsim::testing::SfsimResult;
using sfsim::testing::TempDir;

// Each entry of sets is one assignment such as "picker.3=0" and gets its own "--set" in front, in
// the order given. With an empty list the model runs with the values in its file.
SfsimResult RunModel(const std::string& model, const std::vector<std::string>& sets,
                     const std::string& out) {
  std::vector<std::string> args = {"run", model, "-o", out, "--quiet"};
  for (const std::string& s : sets) {
    args.push_back("--set");
    args.push_back(s);
  }
  return RunSfsim(args);
}

// The last record of a varsink log kept as a cell array (log format 3).
const MatValue& LastRecord(const MatFile& mat, const char* name) {
  // The checks are EXPECT and not ASSERT because GoogleTest's ASSERT macros return without a
  // value, which a function returning a reference can't do. The result refers to data held by mat,
  // so mat must outlive it.
  const MatValue* log = mat.find(name);
  EXPECT_NE(log, nullptr) << name;
  EXPECT_EQ(log->kind, MatValue::Kind::kCell);
  EXPECT_FALSE(log->elements.empty());
  return log->elements.back();
}

std::vector<cd> ComplexElements(const MatValue& v) {
  std::vector<cd> out;
  // A real array is widened with imaginary part 0, and v.im is read only when the value is flagged
  // complex. Callers can then compare real and complex logs in the same way.
  for (std::size_t k = 0; k < v.re.size(); ++k) out.emplace_back(v.re[k], v.complex ? v.im[k] : 0);
  return out;
}

// ---- specpicker

struct SpecpickerCase {
  const char* name;
  // Assignments passed to RunModel. A case may need several: cutoffs_reversed sets band type 3
  // along with 0.3 and 0.2, because the dialog's own band type is 1.
  std::vector<std::string> sets;
  // It must match the host's text literally. Where a message concerns two parameters both are
  // listed, even if only one was changed: cutoff sets parameter 4 to 0.5 and still expects
  // parameter 5 with its 0.2.
  const char* parameters;  // what the host says about the parameters the message is about
  const char* message;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// output instead of the raw bytes of the struct. It has to stay in the namespace of the type.
void PrintTo(const SpecpickerCase& c, std::ostream* os) {
  *os << c.name;
}

// The model's dialog: [1, 1, 4, 0.1, 0.2, 1, 40, 1].
const SpecpickerCase kSpecpickerCases[] = {
    {"order_not_scalar",
     {"picker.3=[2, 4]"},
     "parameter 3 (order) = [2, 4]",
     "Invalid 'order' parameter!"},
    {"frequency1_complex",
     {R"(picker.4={"re": 0.1, "im": 1})"},
     R"(parameter 4 (frequency 1) = {"re": 0.1, "im": 1})",
     "Invalid cutoff frequency / frequency 1.!"},
    {"frequency2_empty",
     {"picker.5=[]"},
     "parameter 5 (frequency 2) = []",
     "Invalid frequency 2.!"},
    {"ripple_int8",
     {R"(picker.6={"class": "int8", "value": 1})"},
     "parameter 6 (ripple) = a 1x1 int8",
     "Invalid 'Peak-to-peak ripple' parameter!"},
    {"attenuation_row",
     {"picker.7=[40, 1]"},
     "parameter 7 (attenuation) = [40, 1]",
     "Invalid 'Minimum stopband attenuation' parameter!"},
    {"class",
     {"picker.1=0"},
     "parameter 1 (filter class) = 0",
     "'class' must be within the interval of [0, 4]"},
    {"type",
     {"picker.2=5"},
     "parameter 2 (band type) = 5",
     "'type' must be within the interval of [0, 3]"},
    {"order", {"picker.3=0"}, "parameter 3 (order) = 0", "'order' must be at least 1"},
    {"cutoff",
     {"picker.4=0.5"},
     "parameter 4 (frequency 1) = 0.5, parameter 5 (frequency 2) = 0.2",
     "Cutoff frequencies must be within the interval of (0, 0.5)"},
    {"cutoff_nan",
     {R"(picker.4=["NaN"])"},
     R"(parameter 4 (frequency 1) = "NaN", parameter 5 (frequency 2) = 0.2)",
     "Cutoff frequencies must be within the interval of (0, 0.5)"},
    {"cutoffs_reversed",
     {"picker.2=3", "picker.4=0.3", "picker.5=0.2"},
     "parameter 4 (frequency 1) = 0.3, parameter 5 (frequency 2) = 0.2",
     "Cutoff frequency 1. must be less than frequency 2."},
    {"odd_order", {"picker.2=4", "picker.3=5"}, "parameter 3 (order) = 5", "'order' must be even"},
    {"ripple",
     {"picker.1=3", "picker.6=0"},
     "parameter 6 (ripple) = 0",
     "Peak-to-peak ripple must be greater than 0"},
    {"attenuation",
     {"picker.1=5", "picker.7=0"},
     "parameter 7 (attenuation) = 0",
     "Minimum stopband attenuation must be greater than 0"},
    {"ripple_above_attenuation",
     {"picker.1=5", "picker.6=3", "picker.7=1"},
     "parameter 6 (ripple) = 3, parameter 7 (attenuation) = 1",
     "Invalid Rp and Rs values"},
};

class SpecpickerRun : public ::testing::TestWithParam<SpecpickerCase> {};

// A refused dialog is a fault of the model: status 2, the parameters and the block's text.
TEST_P(SpecpickerRun, ReportsTheMessageAndStops) {
  const SpecpickerCase& c = GetParam();
  TempDir dir;
  const SfsimResult r =
      RunModel(ModelPath("filterdesign/specpicker.json"), c.sets, dir.file("out.mat"));
  EXPECT_EQ(r.exitCode, 2) << r.err;
  // The searched text runs from the model's file name to the line end, for example "...
  // (specpicker): parameter 3 (order) = 0: 'order' must be at least 1" and a newline. The newline
  // makes the test fail if anything is appended to the message, while output before or after the
  // line is ignored.
  EXPECT_NE(r.err.find(std::string("specpicker.json:4: block 'picker' (specpicker): ") +
                       c.parameters + ": " + c.message + "\n"),
            std::string::npos)
      << r.err;
}

// The case name becomes the last part of the test name, so names must be unique within the table
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Messages, SpecpickerRun, ::testing::ValuesIn(kSpecpickerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST can share this name with the fixture class because the parameterised tests are
// registered under the suite "Messages/SpecpickerRun", so GoogleTest doesn't see two fixtures in
// one suite.
TEST(SpecpickerRun, LogsTheFilterParam) {
  TempDir dir;
  const SfsimResult r = RunModel(ModelPath("filterdesign/specpicker.json"),
                                 {"picker.1=5.5", "picker.2=3", "picker.3=6.9", "picker.4=0.1",
                                  "picker.5=0.3", "picker.6=0.5", "picker.7=60"},
                                 dir.file("out.mat"));
  // ASSERT, because after a failed run there may be no output file to read.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  const MatValue& logged = LastRecord(mat, "F");
  // Dialog choices count from 1 and the published ones from 0, with fractions dropped: class 5.5
  // becomes 4, band type 3 becomes 2. The order only loses its fraction, 6.9 to 6. The two
  // frequencies are gathered in w, and ripple and attenuation in R.
  const std::vector<std::pair<const char*, std::vector<double>>> expected = {
      {"fclass", {4}}, {"type", {2}}, {"order", {6}}, {"w", {0.1, 0.3}}, {"R", {0.5, 60}}};
  for (const auto& [field, values] : expected) {
    const MatValue* v = logged.field(field);
    ASSERT_NE(v, nullptr) << field;
    EXPECT_EQ(v->rows, 1u) << field;
    // The vectors are compared exactly, so the doubles must arrive without scaling or rounding,
    // and a missing or extra element fails too.
    EXPECT_EQ(v->re, values) << field;
  }
}

// ---- polecast: the worked conversions

struct ConversionCase {
  const char* name;
  const char* model;
  std::vector<std::string> sets;
  // Expected poles in the order the block delivers them; r and w are listed in the same order, one
  // entry per pole.
  std::vector<cd> z;
  // With D the denominator in z^-1, the guided cases give r as D(z_k) over the product of 1 -
  // z_j/z_k for the other poles. For den = [1, -0.9, 0.5] and poles 1 and -1 that is 0.6/2 = 0.3
  // and 2.4/2 = 1.2.
  std::vector<double> r;
  // The value of num/den at each pole. For num = [1, 0.2] and den = [1, -0.9, 0.5], pole 1 gives
  // 1.2/0.6 = 2 and pole -1 gives 0.8/2.4 = 1/3.
  std::vector<cd> w;
  // The ratio of the leading coefficients, as in 2/4 = 0.5 for single_coefficients; a denominator
  // of zeros is expected to give 0.
  double d;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.name;
}

const cd I(0, 1);

// For den = [1, -0.9, 0.5] the difference set is the roots of [-0.5, 0, 0.5], so 1 and -1. The sum
// set is the roots of [1.5, -1.8, 1.5], so 0.6 - 0.8i and 0.6 + 0.8i. Order is tested as well:
// "given" supplies i before -i and expects -i first.
const ConversionCase kConversions[] = {
    {"first_order", "polecast_automatic.json", {}, {1.0}, {0.5}, {2.0}, 1.0},
    {"automatic_sum_set",
     "polecast_automatic.json",
     {R"(tf.fields={"num": [1, 0.2], "den": [1, -0.9, 0.5]})"},
     {cd(0.6, -0.8), cd(0.6, 0.8)},
     {0.25, 0.25},
     {cd(2, 2), cd(2, -2)},
     1.0},
    {"single_coefficients",
     "polecast_automatic.json",
     {R"(tf.fields={"num": [2], "den": [4]})"},
     {},
     {},
     {},
     0.5},
    {"pole_at_zero",
     "polecast_automatic.json",
     {R"(tf.fields={"num": [1], "den": [1, 0]})"},
     {1.0},
     {1.0},
     {1.0},
     1.0},
    {"denominator_of_zeros",
     "polecast_automatic.json",
     {R"(tf.fields={"num": [1], "den": [0, 0]})"},
     {},
     {},
     {},
     0.0},
    {"guided_difference_set",
     "polecast_placed.json",
     {},
     {1.0, -1.0},
     {0.3, 1.2},
     {2.0, 1.0 / 3},
     1.0},
    {"guided_sum_set",
     "polecast_placed.json",
     {R"(vec.value={"re": [0.6, 0.6], "im": [-0.8, 0.8]})"},
     {cd(0.6, -0.8), cd(0.6, 0.8)},
     {0.25, 0.25},
     {cd(2, 2), cd(2, -2)},
     1.0},
    // w = H(-i), H(i) for H = (1 + 0.2 z^-1) / (1 - 0.9 z^-1 + 0.5 z^-2).
    {"given",
     "polecast_placed.json",
     {"pc.1=2", R"(vec.value={"re": [0, 0], "im": [1, -1]})"},
     {-I, I},
     {0.25, 0.25},
     {(1.0 + 0.2 * I) / (0.5 - 0.9 * I), (1.0 - 0.2 * I) / (0.5 + 0.9 * I)},
     1.0},
};

class PolecastRun : public ::testing::TestWithParam<ConversionCase> {};

// The comparison goes by position, so the right values in the wrong order fail. The modulus of the
// difference covers real and imaginary parts at once. A size mismatch leaves only this helper,
// which keeps the loop inside both vectors; the calling test goes on.
void ExpectNear(const std::vector<cd>& actual, const std::vector<cd>& expected, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t k = 0; k < actual.size(); ++k) {
    EXPECT_NEAR(std::abs(actual[k] - expected[k]), 0.0, 1e-12) << what << " element " << k;
  }
}

TEST_P(PolecastRun, LogsTheResonatorParameters) {
  const ConversionCase& c = GetParam();
  TempDir dir;
  const SfsimResult r =
      RunModel(ModelPath(std::string("filterdesign/") + c.model), c.sets, dir.file("out.mat"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  const MatValue& res = LastRecord(mat, "R");
  const MatValue* z = res.field("z");
  const MatValue* w = res.field("w");
  const MatValue* gains = res.field("r");
  const MatValue* d = res.field("d");
  // The four pointers are dereferenced below, so a missing field has to end the test here.
  ASSERT_TRUE(z && w && gains && d);
  for (const MatValue* field : {z, w, gains}) {
    // Without poles the three fields must be 0x0 and not 1x0; otherwise they are row vectors with
    // one column per pole.
    EXPECT_EQ(field->rows, c.z.empty() ? 0u : 1u);
    EXPECT_EQ(field->cols, c.z.size());
  }
  ExpectNear(ComplexElements(*z), c.z, "z");
  ExpectNear(ComplexElements(*w), c.w, "w");
  std::vector<cd> r2;
  // The expected gains are widened to complex so that an imaginary part in the logged gains would
  // count as an error.
  for (double g : c.r) r2.emplace_back(g);
  ExpectNear(ComplexElements(*gains), r2, "r");
  ASSERT_EQ(d->re.size(), 1u);
  EXPECT_NEAR(d->re[0], c.d, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Examples, PolecastRun, ::testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

// Coefficients at the end of the double range: "roots" once never returned on the poles
// x^2 + 1e308 (the run hung). Its roots are representable, so the run completes and
// places its poles on the unit circle.
TEST(PolecastRun, ConvertsADenominatorOfHugeCoefficients) {
  TempDir dir;
  const SfsimResult r =
      RunModel(ModelPath("filterdesign/polecast_automatic.json"),
               {R"(tf.fields={"num": [1], "den": [1, 0, 1e308]})"}, dir.file("out.mat"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  const MatValue* z = LastRecord(mat, "R").field("z");
  ASSERT_NE(z, nullptr);
  // The size check also keeps the loop below from passing on an empty vector.
  ASSERT_EQ(z->re.size(), 2u);
  // Adding 1 to 1e308 changes nothing in double, so the sum polynomial is 1e308 (x^2 + 1) and the
  // difference polynomial has roots 1 and -1. Both sets have modulus 1, so the test doesn't depend
  // on which one the automatic placement picks.
  for (const cd& pole : ComplexElements(*z)) EXPECT_NEAR(std::abs(pole), 1.0, 1e-15) << pole;
}

struct FailureCase {
  const char* name;
  std::vector<std::string> sets;
  int exitCode;  // 2 for a refused dialog parameter, 1 for an error during the run
  // A part of the error output that must appear. The roots_of_nan entry ends after "roots: ",
  // which leaves the wording of the reason open.
  const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

// In root_beyond_double the reversed denominator minus the denominator is [2^-52, 1.6e308,
// -1.6e308, -2^-52]. These coefficients still fit below the double limit of about 1.8e308, but the
// large root is near -1.6e308 * 2^52, which doesn't. The error therefore comes from the root and
// not from an overflow while forming the set.
const FailureCase kFailures[] = {
    {"placement_mode",
     {"pc.1=4"},
     2,
     "block 'pc' (polecast): parameter 1 (placement mode) = 4: Invalid placement mode: must be "
     "1, 2 or 3"},
    {"trigger_kind",
     {"pc.2=0"},
     2,
     "block 'pc' (polecast): parameter 2 (trigger kind) = 0: Invalid trigger kind: must be 1 to 5"},
    {"roots_of_nan",
     {R"(tf.fields={"num": [1], "den": [1, "NaN"]})"},
     1,
     "at t = 0: block 'pc' (polecast): roots: "},
    // The difference set 2^-52 x^3 + 1.6e308 x^2 - ... has a root near -7e323.
    {"root_beyond_double",
     {R"(tf.fields={"num": [1], "den": [1, -8e307, 8e307, 1.0000000000000002]})"},
     1,
     "at t = 0: block 'pc' (polecast): roots: a root of the polynomial is beyond the range of "
     "double."},
};

class PolecastFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PolecastFailure, StopsTheRunWithTheMessage) {
  const FailureCase& c = GetParam();
  TempDir dir;
  const SfsimResult r =
      RunModel(ModelPath("filterdesign/polecast_automatic.json"), c.sets, dir.file("out.mat"));
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Messages, PolecastFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Realisation: polecast -> Ringset (feedback on) is num/den

constexpr int kSamples = 200;
// Triggers fire for the first steps only: polecast converts in its update and Ringset
// takes the result on its trigger, so the impulse comes once both are done.
constexpr int kImpulseStep = 3;

// Computes reference poles through the host's "roots" and puts them in the resonator order with
// SortResonatorOrder. The coefficients are passed highest power first, as "roots" expects.
std::vector<cd> SortedRoots(const std::vector<double>& poly) {
  mxArray* in = mxCreateDoubleMatrix(1, poly.size(), mxREAL);
  for (std::size_t k = 0; k < poly.size(); ++k) mxGetPr(in)[k] = poly[k];
  mxArray* out = nullptr;
  mexCallMATLAB(1, &out, 1, &in, "roots");
  std::vector<Complex> roots(mxGetNumberOfElements(out));
  for (std::size_t k = 0; k < roots.size(); ++k) {
    // A real result has no imaginary array to read, so mxGetPi is called only for a complex one.
    roots[k] = {mxGetPr(out)[k], mxIsComplex(out) ? mxGetPi(out)[k] : 0.0};
  }
  // Both arrays belong to this function, the output of mexCallMATLAB included. The roots were
  // copied out above, so they can be released before sorting.
  mxDestroyArray(out);
  mxDestroyArray(in);
  filterdesign::SortResonatorOrder(roots.data(), static_cast<std::int32_t>(roots.size()));
  std::vector<cd> sorted;
  for (const Complex& x : roots) sorted.emplace_back(x.re, x.im);
  return sorted;
}

// Builds the {"re": [...], "im": [...]} form that the models use for complex vectors. The
// imaginary list is written even when it holds only zeros.
json ComplexValue(const std::vector<cd>& v) {
  json re = json::array();
  json im = json::array();
  for (const cd& x : v) {
    re.push_back(x.real());
    im.push_back(x.imag());
  }
  return {{"re", re}, {"im", im}};
}

// One chain per transfer function and placement: automatic, guided toward the difference
// set and guided toward the sum set, each polecast feeding its own Ringset.
struct Chain {
  // Workspace variable of the chain's output, such as "y0d" for the first transfer function guided
  // toward its difference set.
  std::string variable;
  // Index into the vector of transfer functions, used to find the reference response.
  std::size_t tf;
};

// Builds one model holding three chains per transfer function and appends an entry to chains for
// each, so the caller can match logged variables to transfer functions. The sources u, fire, hold
// and nostate are shared by the chains.
json RealisationModel(const std::vector<TransferFunction>& tfs, std::vector<Chain>& chains) {
  // The input is [0, 0, 0, 1], while fire below is [1, 1, 1]. The triggers cover steps 0 to 2 and
  // the impulse comes at step 3, so they never overlap. The comparison relies on both signals
  // being zero after their last listed value.
  std::vector<double> impulse(kImpulseStep + 1, 0.0);
  impulse.back() = 1.0;
  json blocks = json::array();
  json lines = json::array();
  blocks.push_back({{"name", "u"},
                    {"block", "Sequence"},
                    {"values", ComplexValue(std::vector<cd>(impulse.begin(), impulse.end()))}});
  blocks.push_back({{"name", "fire"},
                    {"block", "Sequence"},
                    {"values", std::vector<double>(kImpulseStep, 1.0)}});
  blocks.push_back({{"name", "hold"}, {"block", "Constant"}, {"value", 0}});
  blocks.push_back({{"name", "nostate"}, {"block", "TypedConstant"}, {"type", "CpxVector"}});
  for (std::size_t j = 0; j < tfs.size(); ++j) {
    const std::string tf = "tf" + std::to_string(j);
    blocks.push_back({{"name", tf},
                      {"block", "TypedConstant"},
                      {"type", "TransferFn"},
                      {"fields", {{"num", tfs[j].num}, {"den", tfs[j].den}}}});
    std::vector<double> difference(tfs[j].den.size()), sum(tfs[j].den.size());
    const std::size_t n = tfs[j].den.size();
    for (std::size_t k = 0; k < n; ++k) {
      // A first-order den = [1, -0.5] gives the difference [-1.5, 1.5] with root 1 and the sum
      // [0.5, 0.5] with root -1. Reversing the coefficients is what makes the two polynomials
      // antisymmetric and symmetric.
      difference[k] = tfs[j].den[n - 1 - k] - tfs[j].den[k];
      sum[k] = tfs[j].den[k] + tfs[j].den[n - 1 - k];
    }
    const std::vector<std::pair<std::string, std::vector<cd>>> placements = {
        {"a", {}}, {"d", SortedRoots(difference)}, {"s", SortedRoots(sum)}};
    for (const auto& [tag, reference] : placements) {
      const std::string id = std::to_string(j) + tag;
      // An empty reference stands for automatic placement, mode 1; a filled one selects guided
      // placement, mode 3.
      const bool guided = !reference.empty();
      blocks.push_back(
          {{"name", "pc" + id}, {"sfunction", "polecast"}, {"parameters", {guided ? 3 : 1, 1}}});
      blocks.push_back(
          {{"name", "bank" + id}, {"sfunction", "Ringset"}, {"parameters", {1, 1, 1, 1}}});
      blocks.push_back({{"name", "log" + id}, {"block", "ToWorkspace"}, {"variable", "y" + id}});
      lines.push_back({{"from", tf}, {"to", "pc" + id + ":0"}});
      if (guided) {
        blocks.push_back({{"name", "ref" + id},
                          {"block", "TypedConstant"},
                          {"type", "CpxVector"},
                          {"value", ComplexValue(reference)}});
        lines.push_back({{"from", "ref" + id}, {"to", "pc" + id + ":1"}});
      }
      // Guided placement takes the reference vector on input 1, which moves the trigger to input
      // 2. In automatic mode the trigger itself is input 1.
      lines.push_back({{"from", "fire"}, {"to", "pc" + id + (guided ? ":2" : ":1")}});
      lines.push_back({{"from", "u"}, {"to", "bank" + id + ":0"}});
      lines.push_back({{"from", "pc" + id}, {"to", "bank" + id + ":1"}});
      lines.push_back({{"from", "fire"}, {"to", "bank" + id + ":2"}});
      lines.push_back({{"from", "nostate"}, {"to", "bank" + id + ":3"}});
      lines.push_back({{"from", "hold"}, {"to", "bank" + id + ":4"}});
      // Ports count from 0, so this logs the second output of Ringset.
      lines.push_back({{"from", "bank" + id + ":1"}, {"to", "log" + id}});
      chains.push_back({"y" + id, j});
    }
  }
  // The stop time is itself a step: 0 to 3 + 200 - 1 = 202 gives 203 samples, three before the
  // impulse and 200 from it on.
  return {{"simulation", {{"start", 0}, {"stop", kImpulseStep + kSamples - 1}, {"step", 1}}},
          {"blocks", blocks},
          {"lines", lines}};
}

class Realisation : public ::testing::TestWithParam<unsigned> {};

TEST_P(Realisation, ImpulseResponseFollowsTheRecursion) {
  // The seed is the test parameter, so a failing set of filters can be reproduced.
  std::mt19937 rng(GetParam());
  std::vector<TransferFunction> tfs;
  // One random filter per order from 1 to 12, which with three placements makes 36 chains in a
  // single run.
  for (int order = 1; order <= 12; ++order) tfs.push_back(RandomStable(rng, order));
  std::vector<Chain> chains;
  const json model = RealisationModel(tfs, chains);
  TempDir dir;
  // The stream is a temporary that closes at the end of this statement, so the model is completely
  // written before RunModel reads it.
  std::ofstream(dir.file("model.json")) << model.dump();
  const SfsimResult r = RunModel(dir.file("model.json"), {}, dir.file("out.mat"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  for (const Chain& chain : chains) {
    // Names the chain and its order in failure messages, since the checks below run once per
    // chain.
    SCOPED_TRACE(chain.variable + ", order " + std::to_string(tfs[chain.tf].den.size() - 1));
    const MatValue* logged = mat.find(chain.variable);
    ASSERT_NE(logged, nullptr);
    const MatValue* values = logged->field("signals")->field("values");
    // Besides checking the log length, this keeps the reads of y and the offset into it below
    // within bounds.
    ASSERT_EQ(values->numel(), static_cast<std::size_t>(kImpulseStep + kSamples));
    const std::vector<cd> y = ComplexElements(*values);
    // Exactly zero, with no tolerance: converting and loading the parameters must not disturb the
    // output while the input is zero.
    for (int k = 0; k < kImpulseStep; ++k) EXPECT_EQ(y[k], cd(0, 0)) << "before the impulse";
    const std::vector<cd> response(y.begin() + kImpulseStep, y.end());
    // The error is relative and its limit wider than the 1e-12 of the worked conversions, as
    // rounding adds up over 200 samples and orders up to 12.
    EXPECT_LT(RelativeError(response, DirectImpulseResponse(tfs[chain.tf], kSamples)), 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Realisation, ::testing::Values(1u, 42u, 2718u));

// ---- The example models

std::vector<cd> LoggedValues(const MatFile& mat, const char* name) {
  const MatValue* logged = mat.find(name);
  EXPECT_NE(logged, nullptr) << name;
  // A missing variable is reported above and gives an empty vector, so the caller's size check
  // fails without a null pointer being read.
  return logged != nullptr ? ComplexElements(*logged->field("signals")->field("values"))
                           : std::vector<cd>{};
}

TEST(ExampleModels, TransferFunctionFiltersTheTones) {
  TempDir dir;
  const SfsimResult r = RunModel(std::string(FILTERDESIGN_EXAMPLES_DIR) + "/transfer_function.json",
                                 {}, dir.file("out.mat"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  const std::vector<cd> u = LoggedValues(mat, "u");
  const std::vector<cd> y = LoggedValues(mat, "y");
  // Fixes the length before the loops, which index u, y and expected together.
  ASSERT_EQ(u.size(), 61u);
  ASSERT_EQ(y.size(), u.size());
  // The bank takes its parameters in the first update, so y follows
  // (1 + 0.2 z^-1) / (1 - 0.9 z^-1 + 0.5 z^-2) applied to u from the second step on.
  std::vector<cd> expected(u.size());
  for (std::size_t k = 0; k < u.size(); ++k) {
    // The denominator terms change sign when moved to the input side: -0.9 becomes +0.9 and 0.5
    // becomes -0.5. The conditions on k leave out samples before the start, so step 0 is just
    // u[0].
    expected[k] = u[k] + (k >= 1 ? 0.2 * u[k - 1] + 0.9 * expected[k - 1] : 0.0) -
                  (k >= 2 ? 0.5 * expected[k - 2] : 0.0);
  }
  // Step 0 is checked against zero instead of expected[0], and the comparison with the recursion
  // starts at step 1.
  EXPECT_EQ(y[0], cd(0, 0));
  for (std::size_t k = 1; k < y.size(); ++k) {
    EXPECT_NEAR(std::abs(y[k] - expected[k]), 0.0, 1e-12) << "step " << k;
  }
}

TEST(ExampleModels, SpecpickerPublishesABandFilter) {
  TempDir dir;
  const SfsimResult r = RunModel(std::string(FILTERDESIGN_EXAMPLES_DIR) + "/specpicker.json", {},
                                 dir.file("out.mat"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const MatFile mat = ReadMatFile(dir.file("out.mat"));
  const MatValue* log = mat.find("filter");
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(log->numel(), 4u);
  // Elements count from 0, so index 3 is the last of the four records required above.
  const MatValue* value = log->field("Value", 3);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->field("type")->re, std::vector<double>{2});
  EXPECT_EQ(value->field("w")->re, (std::vector<double>{0.1, 0.3}));
}

}  // namespace
}  // namespace filterdesign_test
