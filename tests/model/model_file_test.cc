// The model file loader: every dialog value form, the built-ins' keys and defaults,
// --set, the places recorded for blocks and lines, and a table of malformed models
// with the message (place included) each must give.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "engine/builtins/numeric_class.h"
#include "engine/model/model_file.h"
#include "engine/sim/simulation.h"

namespace sfsim {
namespace {

// NaN compares unequal even to itself, so a plain equality check on an expected NaN would always
// fail. ExpectElements tests for it separately.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity does compare equal to itself, so expected infinities of either sign go through the
// ordinary equality check.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Puts the model text through the loader under the fixed file name "m.json", which is why the
// expected messages below begin with "m.json:" and a line number. A ModelError passes straight
// through. Tests of valid models call this directly and fail if it throws, while tests of bad
// models go through LoadError, which turns the exception into text.
ModelDesc Load(const std::string& text, const LoadOptions& options = {}) {
  return loadModelText(text, "m.json", options);
}

// A model with one plug-in block "p" whose only dialog parameter is `value`.
std::string WithParameter(const std::string& value) {
  return R"({"simulation": {"stop": 1},
"blocks": [{"name": "p", "sfunction": "boxer", "parameters": [)" +
         value + "]}]}";
}

// Copies the array's characters into a std::string and then releases the buffer that
// mxArrayToString allocated, so callers own nothing.
std::string Text(const mxArray* a) {
  char* s = mxArrayToString(a);
  // Building a std::string from a null pointer is undefined, so an array without text yields a
  // marker instead. The marker then shows up in the failed comparison rather than crashing the
  // test.
  std::string text = s ? s : "<not text>";
  mxFree(s);
  return text;
}

// Equal as numbers, NaN equal to NaN.
void ExpectElements(const mxArray* a, const std::vector<double>& re,
                    const std::vector<double>& im) {
  // A length mismatch must stop here, because the loop indexes the array by the length of the
  // expected list. ASSERT leaves this helper only, and the calling test carries on with its next
  // statement.
  ASSERT_EQ(mxGetNumberOfElements(a), re.size());
  // The index runs in storage order, which is column by column. The rows [1, 2], [3, 4], [5, 6]
  // are therefore expected as 1, 3, 5, 2, 4, 6.
  for (std::size_t i = 0; i < re.size(); ++i) {
    if (std::isnan(re[i])) {
      EXPECT_TRUE(std::isnan(RealAt(a, i))) << "element " << i;
    } else {
      EXPECT_EQ(RealAt(a, i), re[i]) << "element " << i;
    }
    // An empty list of imaginary parts means each one must be 0, as for a real array. A list that
    // isn't empty must be at least as long as the real one, since it's indexed by the same
    // counter. The comparison is plain equality, so NaN can't be used as an expected imaginary
    // part.
    EXPECT_EQ(ImagAt(a, i), im.empty() ? 0.0 : im[i]) << "imaginary part " << i;
  }
}

// One dialog value as written in the model, and the array it must become. The shape is stated
// apart from the elements because a 1x3 row and a 3x1 column hold the same element list.
struct ValueCase {
  const char* json;
  mxClassID cls;
  std::size_t rows, cols;
  bool complex;
  std::vector<double> re;  // column-major
  // Left empty when the imaginary parts are expected to be 0; otherwise it has one entry for each
  // real part, in the same order.
  std::vector<double> im;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ValueCase. Without it, a failing case would be reported as raw bytes instead of its JSON
// text.
void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.json;
}

class DialogValue : public testing::TestWithParam<ValueCase> {};

// Loads a model whose single parameter is the case's JSON, then compares class, shape, complexity
// and elements separately, so that a failure shows which of them went wrong.
TEST_P(DialogValue, BecomesTheArrayItSays) {
  const ValueCase& c = GetParam();
  ModelDesc model = Load(WithParameter(c.json));
  // These two checks use ASSERT because the lines after them index the first block and its first
  // parameter.
  ASSERT_EQ(model.blocks.size(), 1u);
  ASSERT_EQ(model.blocks[0].params.size(), 1u);
  // The array is reached through the model, so the model has to stay in scope for as long as the
  // pointer is read.
  const mxArray* a = model.blocks[0].params[0];
  EXPECT_EQ(mxGetClassID(a), c.cls);
  EXPECT_EQ(mxGetM(a), c.rows);
  EXPECT_EQ(mxGetN(a), c.cols);
  EXPECT_EQ(mxIsComplex(a), c.complex);
  ExpectElements(a, c.re, c.im);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DialogValue,
    testing::Values(
        ValueCase{"3.5", mxDOUBLE_CLASS, 1, 1, false, {3.5}, {}},
        ValueCase{"[1, 2, 3]", mxDOUBLE_CLASS, 1, 3, false, {1, 2, 3}, {}},
        ValueCase{"[[1, 2], [3, 4], [5, 6]]", mxDOUBLE_CLASS, 3, 2, false, {1, 3, 5, 2, 4, 6}, {}},
        ValueCase{"[[7, 8]]", mxDOUBLE_CLASS, 1, 2, false, {7, 8}, {}},
        ValueCase{"[]", mxDOUBLE_CLASS, 0, 0, false, {}, {}},
        ValueCase{R"([1, "NaN", "Inf", "-Inf"])",
                  mxDOUBLE_CLASS,
                  1,
                  4,
                  false,
                  {1, kNaN, kInf, -kInf},
                  {}},
        ValueCase{
            R"([["NaN", 1], [2, "-Inf"]])", mxDOUBLE_CLASS, 2, 2, false, {kNaN, 2, 1, -kInf}, {}},
        ValueCase{R"({"re": [1, 2], "im": [3, -4]})", mxDOUBLE_CLASS, 1, 2, true, {1, 2}, {3, -4}},
        ValueCase{R"({"re": [[1], [2]], "im": [[0], ["Inf"]]})",
                  mxDOUBLE_CLASS,
                  2,
                  1,
                  true,
                  {1, 2},
                  {0, kInf}},
        ValueCase{R"({"re": 0.5, "im": -1})", mxDOUBLE_CLASS, 1, 1, true, {0.5}, {-1}},
        // MATLAB's conversions: round half away from zero, saturate, NaN to 0.
        ValueCase{R"({"class": "int8", "value": [3.7, -3.5, 2.5, 300, -300, "NaN"]})",
                  mxINT8_CLASS,
                  1,
                  6,
                  false,
                  {4, -4, 3, 127, -128, 0},
                  {}},
        ValueCase{R"({"class": "uint8", "value": [-1, 2.5, 255.4, "Inf"]})",
                  mxUINT8_CLASS,
                  1,
                  4,
                  false,
                  {0, 3, 255, 255},
                  {}},
        ValueCase{R"({"class": "int16", "value": [[40000], [-1.5]]})",
                  mxINT16_CLASS,
                  2,
                  1,
                  false,
                  {32767, -2},
                  {}},
        ValueCase{
            R"({"class": "uint16", "value": 65535.6})", mxUINT16_CLASS, 1, 1, false, {65535}, {}},
        ValueCase{R"({"class": "int32", "value": [-3e9, 7]})",
                  mxINT32_CLASS,
                  1,
                  2,
                  false,
                  {-2147483648.0, 7},
                  {}},
        ValueCase{R"({"class": "uint32", "value": 5e9})",
                  mxUINT32_CLASS,
                  1,
                  1,
                  false,
                  {4294967295.0},
                  {}},
        ValueCase{R"({"class": "single", "value": [0.1, -2]})",
                  mxSINGLE_CLASS,
                  1,
                  2,
                  false,
                  {static_cast<double>(0.1f), -2},
                  {}},
        ValueCase{R"({"class": "logical", "value": [true, 0, 2, false]})",
                  mxLOGICAL_CLASS,
                  1,
                  4,
                  false,
                  {1, 0, 1, 0},
                  {}},
        ValueCase{R"({"class": "int16", "value": {"re": [1.6, 2], "im": [-2, 0.4]}})",
                  mxINT16_CLASS,
                  1,
                  2,
                  true,
                  {2, 2},
                  {-2, 0}},
        ValueCase{
            R"({"class": "double", "value": [1, 2]})", mxDOUBLE_CLASS, 1, 2, false, {1, 2}, {}}));

// A string standing alone as a parameter stays text, even "NaN" and "Inf", which become numbers
// when they are elements of a numeric list. The four values are pasted in as one comma-separated
// run and so become four parameters.
TEST(DialogValueText, StringsAreCharRowsAlsoWhenTheySpellANumber) {
  ModelDesc model = Load(WithParameter(R"("hello", "NaN", "Inf", "")"));
  const auto& params = model.blocks[0].params;
  ASSERT_EQ(params.size(), 4u);
  // The empty string is checked here too: it must be an empty char array, not an empty double like
  // the one "[]" gives.
  for (const mxArray* a : params) EXPECT_TRUE(mxIsChar(a));
  EXPECT_EQ(Text(params[0]), "hello");
  EXPECT_EQ(Text(params[1]), "NaN");
  EXPECT_EQ(Text(params[2]), "Inf");
  EXPECT_EQ(Text(params[3]), "");
}

TEST(ModelStructure, SimulationBlocksLinesAndTheirLines) {
  const std::string text = R"({
  "simulation": {"start": 1, "stop": 10, "step": 0.5},
  "blocks": [
    {"name": "src", "block": "Step"},
    {"name": "box", "sfunction": "boxer",
     "parameters": [2, 1, 1]},
    {"name": "log", "block": "ToWorkspace", "variable": "y"}
  ],
  "lines": [
    {"from": "src", "to": "box"},
    {"from": "box:0", "to": "log:0"}
  ]
})";
  ModelDesc model = Load(text);
  EXPECT_EQ(model.file, "m.json");
  EXPECT_EQ(model.start, 1.0);
  EXPECT_EQ(model.stop, 10.0);
  ASSERT_TRUE(model.step.has_value());
  EXPECT_EQ(*model.step, 0.5);
  ASSERT_EQ(model.blocks.size(), 3u);
  // A built-in block has its name in builtin, a bind that isn't null and an empty sfunction. A
  // plug-in block is told apart by a null bind and a filled sfunction.
  EXPECT_EQ(model.blocks[0].builtin, "Step");
  EXPECT_TRUE(model.blocks[0].sfunction.empty());
  EXPECT_NE(model.blocks[0].bind, nullptr);
  EXPECT_EQ(model.blocks[0].line, 4);
  EXPECT_EQ(model.blocks[1].sfunction, "boxer");
  EXPECT_EQ(model.blocks[1].bind, nullptr);
  EXPECT_EQ(model.blocks[1].line, 5);
  EXPECT_EQ(model.blocks[1].params.size(), 3u);
  EXPECT_EQ(model.blocks[2].line, 7);
  ASSERT_EQ(model.lines.size(), 2u);
  EXPECT_EQ(model.lines[0].from.block, "src");
  // An endpoint without a port number means port 0, so "src" and "src:0" name the same port.
  EXPECT_EQ(model.lines[0].from.port, 0);
  EXPECT_EQ(model.lines[0].to.block, "box");
  EXPECT_EQ(model.lines[0].line, 10);
  EXPECT_EQ(model.lines[1].from.block, "box");
  EXPECT_EQ(model.lines[1].to.port, 0);
  // Lines record their own place as well, which lets the message about an input driven twice point
  // back to the earlier line.
  EXPECT_EQ(model.lines[1].line, 11);
}

TEST(ModelStructure, StartDefaultsToZeroAndStepToNone) {
  ModelDesc model =
      Load(R"({"simulation": {"stop": 3}, "blocks": [{"name": "a", "block": "Step"}]})");
  EXPECT_EQ(model.start, 0.0);
  // A missing step stays an empty optional instead of becoming a number. Zero couldn't stand for
  // "not given" in the file, since an explicit step of 0 is rejected.
  EXPECT_FALSE(model.step.has_value());
  EXPECT_TRUE(model.lines.empty());
}

// Covers both uses of the option: it wins over the stop time 9 in the file, and it fills in for a
// simulation object with no stop time.
TEST(ModelStructure, StopOptionReplacesOrSuppliesTheStopTime) {
  LoadOptions options;
  options.stop = 4.0;
  EXPECT_EQ(
      Load(R"({"simulation": {"stop": 9}, "blocks": [{"name": "a", "block": "Step"}]})", options)
          .stop,
      4.0);
  // Without the option this model would be refused for its missing "stop" key, as the MissingStop
  // case shows, so the override has to count before that check fails.
  EXPECT_EQ(Load(R"({"simulation": {}, "blocks": [{"name": "a", "block": "Step"}]})", options).stop,
            4.0);
}

// Built-ins: keys become dialog parameters in the table's order, defaults fill gaps.
TEST(BuiltinKeys, OrderAndDefaults) {
  // The Step block gives "after" ahead of "time" and leaves out "before". The result must still be
  // time, before, after, which shows that the order in the file doesn't matter and that a gap is
  // filled in place instead of moving later parameters up.
  ModelDesc model = Load(R"({"simulation": {"stop": 1}, "blocks": [
    {"name": "s", "block": "Step", "after": 5, "time": 2},
    {"name": "p", "block": "Pulse", "amplitude": 3},
    {"name": "w", "block": "ToWorkspace"}]})");
  const auto& step = model.blocks[0].params;
  ASSERT_EQ(step.size(), 3u);
  EXPECT_EQ(mxGetScalar(step[0]), 2.0);  // time
  EXPECT_EQ(mxGetScalar(step[1]), 0.0);  // before (default)
  EXPECT_EQ(mxGetScalar(step[2]), 5.0);  // after
  // Only the amplitude is given, and it comes last in the order, so the three parameters ahead of
  // it must all be filled with defaults.
  const auto& pulse = model.blocks[1].params;
  ASSERT_EQ(pulse.size(), 4u);
  EXPECT_EQ(mxGetScalar(pulse[0]), 2.0);  // period
  EXPECT_EQ(mxGetScalar(pulse[1]), 1.0);  // width
  EXPECT_EQ(mxGetScalar(pulse[2]), 0.0);  // delay
  EXPECT_EQ(mxGetScalar(pulse[3]), 3.0);  // amplitude
  ASSERT_EQ(model.blocks[2].params.size(), 1u);
  // With no key given, the variable name falls back to "simout".
  EXPECT_EQ(Text(model.blocks[2].params[0]), "simout");
}

// In a Sequence, each row of "values" is one hit. A plain list would elsewhere become a 1xN row,
// but here it's turned into a column, so [1, 2, 3] gives three hits of one value. Writing [[1, 2,
// 3]] gives a single hit with three values.
TEST(BuiltinKeys, SequencePlainListIsOneValuePerHit) {
  ModelDesc model = Load(R"({"simulation": {"stop": 1}, "blocks": [
    {"name": "a", "block": "Sequence", "values": [1, 2, 3]},
    {"name": "b", "block": "Sequence", "values": [[1, 2, 3]]},
    {"name": "c", "block": "Sequence", "values": {"re": [1, 2], "im": [3, 4]}},
    {"name": "d", "block": "Sequence", "values": [[1, 2], [3, 4], [5, 6]], "sample_time": 0.5}]})");
  const mxArray* a = model.blocks[0].params[0];
  EXPECT_EQ(mxGetM(a), 3u);
  EXPECT_EQ(mxGetN(a), 1u);
  ExpectElements(a, {1, 2, 3}, {});
  // The nested list keeps its written shape of 1x3; only a plain list is turned.
  const mxArray* b = model.blocks[1].params[0];
  EXPECT_EQ(mxGetM(b), 1u);
  EXPECT_EQ(mxGetN(b), 3u);
  // The real and imaginary lists turn together, giving a 2x1 complex column with each pair still
  // matched.
  const mxArray* c = model.blocks[2].params[0];
  EXPECT_EQ(mxGetM(c), 2u);
  EXPECT_EQ(mxGetN(c), 1u);
  ExpectElements(c, {1, 2}, {3, 4});
  // Three rows of two give a 3x2 array: three hits, each two values wide.
  const mxArray* d = model.blocks[3].params[0];
  EXPECT_EQ(mxGetM(d), 3u);
  EXPECT_EQ(mxGetN(d), 2u);
  EXPECT_EQ(mxGetScalar(model.blocks[3].params[1]), 0.5);
  EXPECT_EQ(mxGetScalar(model.blocks[0].params[1]), -1.0);  // inherited by default
}

// A TypedConstant has three parameters: the type name, the value and the struct of fields. Giving
// "fields" leaves the value empty, and its slot is kept so that the struct stays in third place.
TEST(BuiltinKeys, TypedConstantFieldsBecomeAStruct) {
  ModelDesc model = Load(R"({"simulation": {"stop": 1}, "blocks": [
    {"name": "tf", "block": "TypedConstant", "type": "TransferFn",
     "fields": {"num": [1, 0.2], "den": [1, -0.9, 0.5]}}]})");
  const auto& params = model.blocks[0].params;
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(Text(params[0]), "TransferFn");
  EXPECT_TRUE(mxIsEmpty(params[1]));
  // The lookups below need a struct, so the test stops here if the parameter is anything else.
  ASSERT_TRUE(mxIsStruct(params[2]));
  ASSERT_NE(mxGetField(params[2], 0, "num"), nullptr);
  ExpectElements(mxGetField(params[2], 0, "num"), {1, 0.2}, {});
  ExpectElements(mxGetField(params[2], 0, "den"), {1, -0.9, 0.5}, {});
}

// An entry names its target in one of two ways: by a number counted from 1 for a plug-in's
// parameters, or by key for a built-in. So "box.2=5" changes params[1].
TEST(SetOption, ReplacesPluginParametersAndBuiltinKeys) {
  LoadOptions options;
  // The values also differ in form. 5 and [[1,2],[3,4]] are read as JSON, the quoted "q" loses its
  // quotes, and abc isn't JSON and so becomes text.
  options.sets = {"box.2=5",        "box.3=[[1,2],[3,4]]",
                  "log.variable=y", "log2.variable=\"q\"",
                  "st.time=0.25",   "box.1=abc"};
  // The block log already has a variable that gets replaced, while log2 and st have no such key,
  // so an entry must also be able to supply one the file leaves out.
  ModelDesc model = Load(R"({"simulation": {"stop": 1}, "blocks": [
    {"name": "box", "sfunction": "boxer", "parameters": [2, 1, 1]},
    {"name": "log", "block": "ToWorkspace", "variable": "x"},
    {"name": "log2", "block": "ToWorkspace"},
    {"name": "st", "block": "Step"}]})",
                         options);
  const auto& box = model.blocks[0].params;
  EXPECT_TRUE(mxIsChar(box[0]));
  EXPECT_EQ(Text(box[0]), "abc");  // not JSON: a bare text
  EXPECT_EQ(mxGetScalar(box[1]), 5.0);
  EXPECT_EQ(mxGetM(box[2]), 2u);
  // The rows [1, 2] and [3, 4] come out in column order, just as they would if written in the
  // file.
  ExpectElements(box[2], {1, 3, 2, 4}, {});
  EXPECT_EQ(Text(model.blocks[1].params[0]), "y");
  EXPECT_EQ(Text(model.blocks[2].params[0]), "q");
  EXPECT_EQ(mxGetScalar(model.blocks[3].params[0]), 0.25);
}

// Both keys hold text and are absent from the file, so the bare words must arrive as strings
// without quotes around them.
TEST(SetOption, TextKeyTakesTheBareValueEvenWhenItParsesAsJson) {
  LoadOptions options;
  options.sets = {"log.variable=x1", "c.class=int8"};
  ModelDesc model = Load(R"({"simulation": {"stop": 1}, "blocks": [
    {"name": "log", "block": "ToWorkspace"}, {"name": "c", "block": "Constant", "value": 3}]})",
                         options);
  EXPECT_EQ(Text(model.blocks[0].params[0]), "x1");
  // The class is the second parameter of a Constant, after its value.
  EXPECT_EQ(Text(model.blocks[1].params[1]), "int8");
}

// One model the loader must refuse, with the parts its message must contain. MalformedModel and
// MisspeltName share this type but read the fragments differently.
struct BadCase {
  const char* name;
  std::string text;
  // Written as they'd follow --set on the command line, without the option itself. The message
  // repeats the whole entry after "--set", so these cases are found by entry and not by a line of
  // the file.
  std::vector<std::string> sets;
  std::vector<std::string> fragments;  // all must appear in the message
};

// Prints the short case name rather than the model text. No name generator is given to the suites,
// so this is what identifies a failing case in the output.
void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class MalformedModel : public testing::TestWithParam<BadCase> {};

// The loader's message for the case, or "(loaded)".
std::string LoadError(const BadCase& c) {
  LoadOptions options;
  options.sets = c.sets;
  // Only ModelError is caught. An exception of another type leaves this function and fails the
  // test, so a bad model can't be passed off as properly rejected by some unrelated error.
  try {
    Load(c.text, options);
  } catch (const ModelError& e) {
    // The text is copied into the returned string before the exception object is destroyed.
    return e.what();
  }
  // Marks a model that loaded when it should have failed. Tests check for it, or for an exact
  // message, because a model that loaded would otherwise meet a check that only looks for missing
  // text.
  return "(loaded)";
}

// Each fragment is searched from the start of the message, so their order isn't checked. Place and
// reason are often separate fragments, leaving the wording between them free to change.
TEST_P(MalformedModel, IsRejectedWithItsPlace) {
  const BadCase& c = GetParam();
  const std::string message = LoadError(c);
  ASSERT_NE(message, "(loaded)");
  for (const std::string& fragment : c.fragments) {
    EXPECT_NE(message.find(fragment), std::string::npos)
        << "message: " << message << "\nexpected: " << fragment;
  }
}

// Lines: 1 simulation, 2 "blocks": [, 3.. one block per line.
std::string Model(const std::string& blocks, const std::string& lines = "") {
  return "{\"simulation\": {\"stop\": 1},\n\"blocks\": [\n" + blocks + "]" +
         (lines.empty() ? "" : ",\n\"lines\": [\n" + lines + "]") + "}";
}

const std::string kTwo =
    "{\"name\": \"a\", \"block\": \"Step\"},\n"
    "{\"name\": \"b\", \"sfunction\": \"Ringcell\", \"parameters\": [0, 0, 1]}\n";

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedModel,
    testing::Values(
        BadCase{"Syntax",
                "{\"simulation\": {\"stop\": 1},\n\"blocks\": [\n{\"name\": \"a\" x}]}",
                {},
                {"m.json:3:14: syntax error while parsing object", "last read: '\"a\" x'"}},
        BadCase{"DuplicateKey",
                Model("{\"name\": \"a\", \"name\": \"b\", \"block\": \"Step\"}\n"),
                {},
                {"m.json:3:", "duplicate key \"name\""}},
        BadCase{"NotAnObject", "[1, 2]", {}, {"m.json:1:", "the model is an object"}},
        BadCase{"UnknownTopKey",
                "{\"simulation\": {\"stop\": 1},\n\"solver\": \"ode45\",\n\"blocks\": []}",
                {},
                {"m.json:2:", "unknown key \"solver\""}},
        BadCase{"MissingStop",
                "{\"simulation\": {\"start\": 0},\n\"blocks\": []}",
                {},
                {"m.json:1:", "simulation: missing key \"stop\""}},
        BadCase{"StopNotANumber",
                "{\"simulation\": {\"stop\": \"10\"},\n\"blocks\": []}",
                {},
                {"m.json:1:", "\"stop\" must be a finite number"}},
        BadCase{"StopBeforeStart",
                "{\"simulation\": {\"start\": 5,\n\"stop\": 1},\n\"blocks\": []}",
                {},
                {"m.json:2:", "stop time 1 is before the start time 5"}},
        BadCase{"NonPositiveStep",
                "{\"simulation\": {\"stop\": 1, \"step\": 0},\n\"blocks\": []}",
                {},
                {"m.json:1:", "\"step\" must be greater than 0"}},
        BadCase{"NoBlocks",
                "{\"simulation\": {\"stop\": 1},\n\"blocks\": []}",
                {},
                {"m.json:2:", "the model has no blocks"}},
        BadCase{"MissingName",
                Model("{\"block\": \"Step\"}\n"),
                {},
                {"m.json:3:", "block 1: missing key \"name\""}},
        BadCase{"ColonInName",
                Model("{\"name\": \"a:1\", \"block\": \"Step\"}\n"),
                {},
                {"m.json:3:", "cannot contain ':'"}},
        BadCase{"DuplicateName",
                Model("{\"name\": \"a\", \"block\": \"Step\"},\n{\"name\": \"a\", \"block\": "
                      "\"Step\"}\n"),
                {},
                {"m.json:4: block 'a': duplicate name; first used at line 3"}},
        BadCase{"BothKinds",
                Model("{\"name\": \"a\", \"block\": \"Step\", \"sfunction\": \"boxer\"}\n"),
                {},
                {"m.json:3: block 'a':", "not both"}},
        BadCase{"NeitherKind",
                Model("{\"name\": \"a\"}\n"),
                {},
                {"m.json:3: block 'a':", "not neither"}},
        BadCase{"UnknownBuiltin",
                Model("{\"name\": \"a\", \"block\": \"Scope\"}\n"),
                {},
                {"m.json:3: block 'a':", "unknown built-in \"Scope\"", "Constant"}},
        BadCase{"UnknownBuiltinKey",
                Model("{\"name\": \"a\", \"block\": \"Step\",\n \"hight\": 1}\n"),
                {},
                {"m.json:4: block 'a': unknown key \"hight\" (a Step has keys time, before, "
                 "after)"}},
        BadCase{"UnknownPluginKey",
                Model("{\"name\": \"a\", \"sfunction\": \"boxer\", \"params\": [1]}\n"),
                {},
                {"m.json:3: block 'a': unknown key \"params\""}},
        BadCase{"PluginNameWithPath",
                Model("{\"name\": \"a\", \"sfunction\": \"../lib/evil\"}\n"),
                {},
                {"m.json:3: block 'a':", "must be an S-function name"}},
        BadCase{"ParametersNotAList",
                Model("{\"name\": \"a\", \"sfunction\": \"boxer\", \"parameters\": 3}\n"),
                {},
                {"m.json:3: block 'a':", "\"parameters\" must be a list"}},
        BadCase{"RaggedMatrix",
                WithParameter("[[1, 2],\n [3]]"),
                {},
                {"m.json:2: block 'p': parameter 1: row 2 has 1 elements, row 1 has 2"}},
        BadCase{"MixedList",
                WithParameter("[1,\n [2]]"),
                {},
                {"m.json:3: block 'p': parameter 1: element (2): a list mixes numbers and rows"}},
        BadCase{"WordInNumbers",
                WithParameter("[1, \"two\"]"),
                {},
                {"m.json:2: block 'p': parameter 1: element (2): expected a number",
                 "the text \"two\""}},
        BadCase{"ComplexShapes",
                WithParameter("{\"re\": [1, 2], \"im\": [1]}"),
                {},
                {"parameter 1: \"re\" is 1x2 but \"im\" is 1x1"}},
        BadCase{"ComplexWithText",
                WithParameter("{\"re\": [1, 2], \"im\": [1, \"i\"]}"),
                {},
                {"parameter 1: im(2): expected a number"}},
        BadCase{"UnknownClass",
                WithParameter("{\"class\": \"int64\", \"value\": 1}"),
                {},
                {"parameter 1: class: unknown class \"int64\""}},
        BadCase{"LogicalNaN",
                WithParameter("{\"class\": \"logical\", \"value\": [1, \"NaN\"]}"),
                {},
                {"parameter 1: value: NaN cannot be converted to logical"}},
        BadCase{
            "OtherObject", WithParameter("{\"real\": 1}"), {}, {"parameter 1: an object here is"}},
        BadCase{"Boolean", WithParameter("1, true"), {}, {"parameter 2: true is not a value"}},
        BadCase{"Null", WithParameter("null"), {}, {"parameter 1: null is not a value"}},
        BadCase{"StepTimeText",
                Model("{\"name\": \"s\", \"block\": \"Step\",\n\"time\": \"soon\"}"),
                {},
                {"m.json:4: block 's': key 'time': must be a real number"}},
        BadCase{"PulseWidth",
                Model("{\"name\": \"p\", \"block\": \"Pulse\", \"period\": 1,\n\"width\": 2}"),
                {},
                {"m.json:4: block 'p': key 'width': must be between 0 and the period"}},
        BadCase{"SequenceWithoutValues",
                Model("{\"name\": \"q\", \"block\": \"Sequence\"}"),
                {},
                {"m.json:3: block 'q': a Sequence needs key \"values\""}},
        BadCase{"SequenceEmpty",
                Model("{\"name\": \"q\", \"block\": \"Sequence\", \"values\": []}"),
                {},
                {"block 'q': key 'values': must not be empty"}},
        BadCase{"ConstantComplexInt",
                Model("{\"name\": \"c\", \"block\": \"Constant\", \"class\": \"int8\",\n"
                      "\"value\": {\"re\": 1, \"im\": 2}}"),
                {},
                {"m.json:4: block 'c': key 'value': a complex value must be of class double"}},
        BadCase{"ConstantMatrix",
                Model("{\"name\": \"c\", \"block\": \"Constant\", \"value\": [[1, 2], [3, 4]]}"),
                {},
                {"block 'c': key 'value': must be a scalar or a row"}},
        BadCase{"ConstantClass",
                Model("{\"name\": \"c\", \"block\": \"Constant\", \"class\": \"quad\"}"),
                {},
                {"block 'c': key 'class': unknown class 'quad'"}},
        BadCase{"ClassNotText",
                Model("{\"name\": \"c\", \"block\": \"Constant\", \"class\": 8}"),
                {},
                {"block 'c': key 'class': expected a text, got a number"}},
        BadCase{"VariableName",
                Model("{\"name\": \"w\", \"block\": \"ToWorkspace\", \"variable\": \"1y\"}"),
                {},
                {"block 'w': key 'variable': '1y' is not a valid variable name"}},
        BadCase{"TypedUnknownType",
                Model("{\"name\": \"t\", \"block\": \"TypedConstant\", \"type\": \"Vektor\"}"),
                {},
                {"block 't': key 'type': unknown type \"Vektor\"", "LatticeParam"}},
        BadCase{
            "TypedUnknownField",
            Model("{\"name\": \"t\", \"block\": \"TypedConstant\", \"type\": \"TransferFn\",\n"
                  "\"fields\": {\"nom\": [1]}}"),
            {},
            {"m.json:4: block 't': key 'fields': a TransferFn has no field \"nom\"", "num, den"}},
        BadCase{"BlockNameLineBreak",
                Model("{\"name\": \"a\\nb\", \"block\": \"Constant\", \"value\": 1}"),
                {},
                {"a block name cannot contain control characters such as line breaks"}},
        BadCase{"TypedFieldNotAName",
                Model("{\"name\": \"t\", \"block\": \"TypedConstant\", \"type\": \"TransferFn\", "
                      "\"fields\": {\"$en\": [1]}}"),
                {},
                {"block 't': key 'fields'",
                 "a field name is a letter, then letters, digits or underscores"}},
        BadCase{"TypedComplexInRealField",
                Model("{\"name\": \"t\", \"block\": \"TypedConstant\", \"type\": \"TransferFn\",\n"
                      "\"fields\": {\"num\": {\"re\": [1], \"im\": [1]}}}"),
                {},
                {"m.json:4: block 't': key 'fields': field \"num\" is a real field"}},
        BadCase{"TypedFixedSize",
                Model("{\"name\": \"t\", \"block\": \"TypedConstant\", \"type\": \"FilterParam\", "
                      "\"fields\": {\"w\": [0.1]}}"),
                {},
                {"field \"w\" must be 1x2, got 1x1"}},
        BadCase{"TypedComplexForVector",
                Model("{\"name\": \"t\", \"block\": \"TypedConstant\", \"type\": \"Vector\", "
                      "\"value\": {\"re\": [1], \"im\": [2]}}"),
                {},
                {"key 'value': a Vector is real; the value is complex"}},
        BadCase{"TypedValueForComposite",
                Model("{\"name\": \"t\", \"block\": \"TypedConstant\", \"type\": \"ResParam\", "
                      "\"value\": [1, 2]}"),
                {},
                {"key 'value': a ResParam takes \"fields\", not a value"}},
        BadCase{"TypedFieldsForMatrix",
                Model("{\"name\": \"t\", \"block\": \"TypedConstant\", \"type\": \"Matrix\", "
                      "\"fields\": {\"num\": [1]}}"),
                {},
                {"key 'fields': a Matrix takes \"value\", not fields"}},
        BadCase{"LineUnknownBlock",
                Model(kTwo, "{\"from\": \"a\", \"to\": \"zz:1\"}"),
                {},
                {"m.json:7: line 1: unknown block 'zz'"}},
        BadCase{"LineBadPort",
                Model(kTwo, "{\"from\": \"a\", \"to\": \"b:x\"}"),
                {},
                {"m.json:7: line 1: bad port \"b:x\""}},
        BadCase{"LineNegativePort",
                Model(kTwo, "{\"from\": \"a:-1\", \"to\": \"b\"}"),
                {},
                {"line 1: bad port \"a:-1\""}},
        BadCase{"LineMissingTo",
                Model(kTwo, "{\"from\": \"a\"}"),
                {},
                {"m.json:7: line 1: missing key \"to\""}},
        BadCase{"LineUnknownKey",
                Model(kTwo, "{\"from\": \"a\", \"to\": \"b\", \"via\": 1}"),
                {},
                {"line 1: unknown key \"via\""}},
        BadCase{
            "InputDrivenTwice",
            Model(kTwo, "{\"from\": \"a\", \"to\": \"b:1\"},\n{\"from\": \"a\", \"to\": \"b:1\"}"),
            {},
            {"m.json:8: line 2: input b:1 already has a line (at line 7)"}},
        BadCase{"SetSyntax", Model(kTwo), {"a=1"}, {"--set a=1: expected BLOCK.N=VALUE"}},
        BadCase{"SetUnknownBlock", Model(kTwo), {"zz.1=2"}, {"--set zz.1=2: no block 'zz'"}},
        BadCase{"SetIndexTooLarge",
                Model(kTwo),
                {"b.4=2"},
                {"--set b.4=2: block 'b' has 3 dialog parameters"}},
        BadCase{"SetIndexZero", Model(kTwo), {"b.0=2"}, {"--set b.0=2: block 'b' has 3"}},
        BadCase{"SetUnknownKey",
                Model(kTwo),
                {"a.height=2"},
                {"--set a.height=2: block 'a' is a Step; its keys are time, before, after"}},
        BadCase{"SetBadValue",
                Model(kTwo),
                {"a.time=soon"},
                {"--set a.time=soon: block 'a': key 'time': must be a real number"}},
        BadCase{"SetBadElement",
                Model(kTwo),
                {"b.2=[1,[2]]"},
                {"--set b.2=[1,[2]]: block 'b': parameter 2: element (2): a list mixes"}}));

// Nesting is bounded at 64 levels, counted from the model's own object: the root, "blocks",
// the block, then the value's lists. A file nested far deeper is refused at the place
// where it passes the bound, without first holding every element's path.
TEST(Nesting, BeyondSixtyFourLevelsIsRefusedWhereItPassesTheBound) {
  // Kept apart because its length gives the column of the brackets that follow it.
  const std::string prefix = "{\"name\": \"a\", \"block\": \"Constant\", \"value\": ";
  // The root, "blocks" and the block use three levels, so 62 lists reach level 65, the first one
  // too deep. With 100000 lists the same bracket passes the bound, so the message must be the same
  // however much deeper the text goes.
  for (const std::size_t lists : {std::size_t{62}, std::size_t{100000}}) {
    const std::string message =
        LoadError({"deep",
                   Model(prefix + std::string(lists, '[') + std::string(lists, ']') + "}\n"),
                   {},
                   {}});
    // The first bracket is in column prefix.size() + 1, so the 62nd is in column prefix.size() +
    // 62. The whole message is compared, which also rules out a block name or path added to it.
    EXPECT_EQ(message, "m.json:3:" + std::to_string(prefix.size() + 62) +
                           ": lists and objects nest deeper than 64 levels")
        << lists;
  }
  // With 61 lists the depth is exactly 64, which is allowed. The value is still no good for a
  // Constant, so the load fails anyway, and the two checks below make sure it fails over the value
  // and not the depth.
  const std::string allowed = LoadError(
      {"deep", Model(prefix + std::string(61, '[') + std::string(61, ']') + "}\n"), {}, {}});
  EXPECT_EQ(allowed.find("nest deeper"), std::string::npos) << allowed;
  EXPECT_NE(allowed.find("m.json:3: block 'a': key 'value':"), std::string::npos) << allowed;
}

// Many elements under long keys at the deepest allowed level: the places of all of them
// take memory in proportion to the text (not one whole path per element).
TEST(Nesting, PlacesUnderLongKeysStayInProportionToTheText) {
  std::string value;
  std::string close;
  // Sixty nested objects, each under a key of 4000 characters, add up to 240000 characters of
  // keys. With the three outer levels and the list inside, the depth is 3 + 60 + 1 = 64, right at
  // the bound. A full path for each of the 40000 elements would come to more than nine billion
  // characters, against a text of roughly 320000. Key letters repeat after 26 levels, which is no
  // duplicate because each key is in its own object.
  for (int level = 0; level < 60; ++level) {
    value += "{\"" + std::string(4000, static_cast<char>('a' + level % 26)) + "\": ";
    // One brace is added for each object opened, so the closing text matches the nesting.
    close += "}";
  }
  value += "[";
  for (int k = 0; k < 40000; ++k) value += k == 0 ? "0" : ",0";
  value += "]" + close;
  const std::string message =
      LoadError({"wide",
                 Model("{\"name\": \"a\", \"block\": \"Constant\",\n\"value\": " + value + "}\n"),
                 {},
                 {}});
  EXPECT_NE(message.find("m.json:4: block 'a': key 'value':"), std::string::npos) << message;
}

// A misspelt name in the file or in --set: the message offers the name meant (the one
// fragment), or makes no guess when nothing is near (no fragment).
class MisspeltName : public testing::TestWithParam<BadCase> {};

// The misspelling must still be refused: a suggestion is added to the error and never quietly used
// in place of the name. The first fragment is the bare name, and the test puts the fixed wording
// around it.
TEST_P(MisspeltName, OffersTheNameMeant) {
  const BadCase& c = GetParam();
  const std::string message = LoadError(c);
  ASSERT_NE(message, "(loaded)");
  // No fragment means no suggestion at all, so the test looks for the bare phrase, which would
  // catch a guess at any name.
  if (c.fragments.empty()) {
    EXPECT_EQ(message.find("did you mean"), std::string::npos) << message;
  } else {
    EXPECT_NE(message.find("; did you mean \"" + c.fragments[0] + "\"?"), std::string::npos)
        << message;
  }
}

// "Source" has a capital so that a line from "source" differs from it by case alone. The
// ToWorkspace block supplies a key long enough to misspell in a --set entry.
const std::string kNamed =
    "{\"name\": \"Source\", \"block\": \"Step\"},\n"
    "{\"name\": \"log\", \"block\": \"ToWorkspace\"}\n";

// Near misses include a difference in case (constant), two swapped letters (Stpe) and a dropped
// letter (tme, Sorce, varable). Scope, hight and sink are too far from the names on offer and must
// bring no guess. In SimulationKey the misspelling also leaves "stop" missing, and the message
// must be about the unknown key, since that is the one that can offer the right name.
INSTANTIATE_TEST_SUITE_P(
    Table, MisspeltName,
    testing::Values(
        BadCase{
            "BuiltinCase", Model("{\"name\": \"a\", \"block\": \"constant\"}"), {}, {"Constant"}},
        BadCase{"BuiltinSwap", Model("{\"name\": \"a\", \"block\": \"Stpe\"}"), {}, {"Step"}},
        BadCase{"BuiltinFar", Model("{\"name\": \"a\", \"block\": \"Scope\"}"), {}, {}},
        BadCase{"BuiltinKey",
                Model("{\"name\": \"a\", \"block\": \"Step\", \"tme\": 1}"),
                {},
                {"time"}},
        BadCase{
            "BuiltinKeyFar", Model("{\"name\": \"a\", \"block\": \"Step\", \"hight\": 1}"), {}, {}},
        BadCase{"PluginKey",
                Model("{\"name\": \"a\", \"sfunction\": \"boxer\", \"parameter\": [1]}"),
                {},
                {"parameters"}},
        BadCase{"SimulationKey", "{\"simulation\": {\"stpo\": 1},\n\"blocks\": []}", {}, {"stop"}},
        BadCase{
            "LineBlock", Model(kNamed, "{\"from\": \"source\", \"to\": \"log\"}"), {}, {"Source"}},
        BadCase{"LineBlockFar", Model(kNamed, "{\"from\": \"Source\", \"to\": \"sink\"}"), {}, {}},
        BadCase{"SetBlock", Model(kNamed), {"Sorce.time=2"}, {"Source"}},
        BadCase{"SetKey", Model(kNamed), {"log.varable=y"}, {"variable"}}));

}  // namespace
}  // namespace sfsim
