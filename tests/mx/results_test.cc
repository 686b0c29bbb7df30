// The workspace writers: MAT-file round trip through matio, JSON, summary, and that a
// failed write leaves nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/results/results.h"
#include "host/mx.h"
#include "tests/mx/mx_fixture.h"
#include "tests/support/matread.h"

namespace sfsim::mx::testing {
namespace {

namespace fs = std::filesystem;
using results::Variable;
using sfsim::testing::MatValue;

// Builds arrays of many classes and shapes, passes them to the MAT-file, JSON and summary writers,
// and compares the results with values written out by hand. Matrix takes its numbers column by
// column, as mxArray stores them, and makes a complex array only when imaginary parts are given.
// Sample() feeds the MAT-file, JSON and failed-write tests alike, so a change to its values or
// order must be followed in the expectations of the first two. MAT-files are read back through
// ReadMatFile, JSON through nlohmann.
mxArray* Matrix(std::size_t m, std::size_t n, std::vector<double> re, std::vector<double> im = {}) {
  mxArray* a = mxCreateDoubleMatrix(m, n, im.empty() ? mxREAL : mxCOMPLEX);
  std::copy(re.begin(), re.end(), mxGetPr(a));
  std::copy(im.begin(), im.end(), mxGetPi(a));
  return a;
}

class ResultsTest : public FolderRunTest {
 protected:
  // A workspace with every kind of value the writers handle.
  std::vector<Variable> Sample() {
    std::vector<Variable> vars;
    vars.push_back({"real", Matrix(2, 3, {1, 2, 3, 4, 5, 6})});
    vars.push_back({"cpx", Matrix(1, 2, {1, 3}, {-2, 0.5})});
    // Elements of this class have to be written through mxGetData with a cast, since mxGetPr is
    // for doubles. The value -300 needs more than one byte and a sign, so a wrong element width
    // shows.
    mxArray* i16 = mxCreateNumericMatrix(1, 2, mxINT16_CLASS, mxREAL);
    static_cast<std::int16_t*>(mxGetData(i16))[0] = -300;
    static_cast<std::int16_t*>(mxGetData(i16))[1] = 7;
    vars.push_back({"i16", i16});
    mxArray* flags = mxCreateLogicalMatrix(1, 2);
    // Only the second flag is set; the first keeps the false it was created with, giving {0, 1}.
    mxGetLogicals(flags)[1] = true;
    vars.push_back({"flags", flags});
    mxArray* single = mxCreateNumericMatrix(1, 1, mxSINGLE_CLASS, mxCOMPLEX);
    // 0.5 and -0.25 are exact in single precision, so they can be compared with doubles without a
    // tolerance.
    static_cast<float*>(mxGetData(single))[0] = 0.5f;
    static_cast<float*>(mxGetImagData(single))[0] = -0.25f;
    vars.push_back({"single", single});
    vars.push_back({"text", mxCreateString("h\xc3\xa9llo")});
    vars.push_back({"special", Matrix(1, 3, {NAN, INFINITY, -INFINITY})});

    // Nested: a 2x1 struct array whose fields hold a cell, a struct and an empty field.
    const char* names[] = {"Time", "Value"};
    mxArray* log = mxCreateStructMatrix(2, 1, 2, names);
    mxSetFieldByNumber(log, 0, 0, mxCreateDoubleScalar(0.5));
    // Only cells 0 and 1 are filled, so the third tests an element that was never set; it must
    // come out as an empty 0x0 double, or [] in JSON.
    mxArray* cell = mxCreateCellMatrix(1, 3);
    mxSetCell(cell, 0, Matrix(1, 1, {4}, {-1}));
    mxSetCell(cell, 1, mxCreateString("c"));
    mxSetFieldByNumber(log, 0, 1, cell);
    const char* inner[] = {"z"};
    mxArray* s = mxCreateStructMatrix(1, 1, 1, inner);
    mxSetFieldByNumber(s, 0, 0, Matrix(2, 1, {7, 8}));
    mxSetFieldByNumber(log, 1, 1, s);
    vars.push_back({"log", log});
    // A struct without fields still has one element, which the writers must keep apart from an
    // empty array.
    vars.push_back({"nofields", mxCreateStructMatrix(1, 1, 0, nullptr)});
    return vars;
  }
};

// Compares exactly, so it cannot be used for NaN, which is unequal even to itself. An empty im
// also demands that the value is not marked complex. If v is null the assertion leaves this helper
// only, and the calling test goes on.
void ExpectNumeric(const MatValue* v, const char* cls, std::size_t m, std::size_t n,
                   std::vector<double> re, std::vector<double> im = {}) {
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->className, cls);
  EXPECT_EQ(v->rows, m);
  EXPECT_EQ(v->cols, n);
  EXPECT_EQ(v->complex, !im.empty());
  EXPECT_EQ(v->re, re);
  EXPECT_EQ(v->im, im);
}

TEST_F(ResultsTest, MatFileRoundTripsEveryKindOfValue) {
  const std::vector<Variable> vars = Sample();
  const std::string path = (dir_ / "out.mat").string();
  results::WriteMatFile(path, vars);
  const auto file = sfsim::testing::ReadMatFile(path);

  ASSERT_EQ(file.variables.size(), vars.size());
  // The file must hold the variables in workspace order, not merely contain them.
  for (std::size_t k = 0; k < vars.size(); ++k) EXPECT_EQ(file.variables[k].first, vars[k].name);
  ExpectNumeric(file.find("real"), "double", 2, 3, {1, 2, 3, 4, 5, 6});
  ExpectNumeric(file.find("cpx"), "double", 1, 2, {1, 3}, {-2, 0.5});
  ExpectNumeric(file.find("i16"), "int16", 1, 2, {-300, 7});
  ExpectNumeric(file.find("flags"), "logical", 1, 2, {0, 1});
  ExpectNumeric(file.find("single"), "single", 1, 1, {0.5}, {-0.25});
  ASSERT_NE(file.find("text"), nullptr);
  EXPECT_EQ(file.find("text")->className, "char");
  EXPECT_EQ(file.find("text")->text, "h\xc3\xa9llo");
  const MatValue* special = file.find("special");
  ASSERT_NE(special, nullptr);
  // NaN has to be tested with isnan, while the two infinities compare equal as usual.
  EXPECT_TRUE(std::isnan(special->re[0]));
  EXPECT_EQ(special->re[1], INFINITY);
  EXPECT_EQ(special->re[2], -INFINITY);

  const MatValue* log = file.find("log");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->className, "struct");
  EXPECT_EQ(log->rows, 2u);
  EXPECT_EQ(log->fields, (std::vector<std::string>{"Time", "Value"}));
  ExpectNumeric(log->field("Time", 0), "double", 1, 1, {0.5});
  ExpectNumeric(log->field("Time", 1), "double", 0, 0, {});  // never set: []
  const MatValue* cell = log->field("Value", 0);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->className, "cell");
  ASSERT_EQ(cell->elements.size(), 3u);
  ExpectNumeric(&cell->elements[0], "double", 1, 1, {4}, {-1});
  EXPECT_EQ(cell->elements[1].text, "c");
  ExpectNumeric(&cell->elements[2], "double", 0, 0, {});
  const MatValue* s = log->field("Value", 1);
  ASSERT_NE(s, nullptr);
  ExpectNumeric(s->field("z"), "double", 2, 1, {7, 8});
  const MatValue* nofields = file.find("nofields");
  ASSERT_NE(nofields, nullptr);
  EXPECT_EQ(nofields->className, "struct");
  EXPECT_EQ(nofields->numel(), 1u);
  EXPECT_TRUE(nofields->fields.empty());
}

TEST_F(ResultsTest, JsonFollowsTheShapeRules) {
  const std::string path = (dir_ / "out.json").string();
  results::WriteFile(path, results::Format::kJson, Sample());
  std::ifstream in(path);
  // The ordered parser keeps keys as they stand in the file, so the comparison below also covers
  // their order; plain nlohmann::json would sort them.
  const auto doc = nlohmann::ordered_json::parse(in);
  // The 2x3 matrix stored as 1 to 6 by columns becomes the rows [1, 3, 5] and [2, 4, 6]. A row
  // vector keeps its outer list, as in [[-300, 7]], while a scalar or a column becomes one flat
  // list, as in [0.5] and [7, 8]. A struct array is a list of objects, but a 1x1 struct is the
  // object alone.
  const auto expected = nlohmann::ordered_json::parse(R"({
    "real": [[1, 3, 5], [2, 4, 6]],
    "cpx": [[{"re": 1, "im": -2}, {"re": 3, "im": 0.5}]],
    "i16": [[-300, 7]],
    "flags": [[false, true]],
    "single": [{"re": 0.5, "im": -0.25}],
    "text": "h\u00e9llo",
    "special": [["NaN", "Inf", "-Inf"]],
    "log": [
      {"Time": [0.5], "Value": [[[{"re": 4, "im": -1}], "c", []]]},
      {"Time": [], "Value": {"z": [7, 8]}}
    ],
    "nofields": {}
  })");
  EXPECT_EQ(doc, expected) << doc.dump(2);
  EXPECT_EQ(doc.begin().key(), "real") << "variables keep their order";
}

TEST_F(ResultsTest, JsonWritesCharMatricesAndEmptyContainers) {
  mxArray* rows = mxCreateNumericMatrix(2, 2, mxCHAR_CLASS, mxREAL);
  const mxChar chars[] = {'a', 'c', 'b', 'd'};  // column-major "ab"; "cd"
  std::copy(chars, chars + 4, mxGetChars(rows));
  // Covers the edges of the shape rules: a char matrix gives one string for each row, a 0x0 cell
  // an empty list and a 2x1 column a flat list.
  const std::vector<Variable> vars = {
      {"rows", rows}, {"none", mxCreateCellMatrix(0, 0)}, {"column", Matrix(2, 1, {1, 2})}};
  const auto doc = nlohmann::json::parse(results::JsonText(vars));
  EXPECT_EQ(doc["rows"], nlohmann::json::parse(R"(["ab", "cd"])"));
  EXPECT_EQ(doc["none"], nlohmann::json::array());
  EXPECT_EQ(doc["column"], nlohmann::json::parse("[1, 2]"));
}

TEST_F(ResultsTest, SummaryListsNameSizeClassAndComplexity) {
  const char* names[] = {"time"};
  const std::vector<Variable> vars = {{"y", mxCreateStructMatrix(11, 1, 1, names)},
                                      {"z", Matrix(1, 1, {1}, {1})},
                                      {"a_long_variable_name", mxCreateCellMatrix(2, 3)}};
  // The name column grows to fit the longest name, here 20 characters plus two spaces. One complex
  // variable is enough to bring in the Attributes column, and the other rows then end after the
  // class.
  EXPECT_EQ(results::Summary(vars),
            "  Name                  Size       Class     Attributes\n"
            "  y                     11x1       struct\n"
            "  z                     1x1        double    complex\n"
            "  a_long_variable_name  2x3        cell\n");
  const std::vector<Variable> plain = {{"y", mxCreateStructMatrix(11, 1, 1, names)}};
  // With short names the column is 10 characters wide, and with nothing complex the Attributes
  // heading is left out.
  EXPECT_EQ(results::Summary(plain),
            "  Name      Size       Class\n"
            "  y         11x1       struct\n");
  // No variables give no text at all, not a lone heading.
  EXPECT_EQ(results::Summary({}), "");
}

TEST_F(ResultsTest, AFailedWriteLeavesTheTargetAndNoTemporary) {
  const std::vector<Variable> vars = Sample();
  // The target is a directory: the final rename fails after the data was written.
  const fs::path target = dir_ / "taken";
  fs::create_directory(target);
  for (const auto format : {results::Format::kMat, results::Format::kJson, results::Format::kCsv}) {
    EXPECT_THROW(results::WriteFile(target.string(), format, vars), results::WriteError);
  }
  EXPECT_TRUE(fs::is_directory(target));
  // The folder itself does not exist, so here there is no place to put even a temporary; the
  // writer must report that and not create the folder.
  EXPECT_THROW(
      results::WriteFile((dir_ / "missing" / "out.mat").string(), results::Format::kMat, vars),
      results::WriteError);
  std::vector<std::string> left;
  // Lists the whole test folder after four failed writes: "taken" must be alone, with no temporary
  // beside it and no folder "missing".
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"taken"});

  // An existing file is replaced whole.
  const fs::path file = dir_ / "out.json";
  std::ofstream(file) << "old contents";
  results::WriteFile(file.string(), results::Format::kJson,
                     {{Variable{"x", mxCreateDoubleScalar(2)}}});
  std::ifstream in(file);
  // The parser rejects anything after the closing brace, so leftover old contents would fail here
  // too.
  EXPECT_EQ(nlohmann::json::parse(in), nlohmann::json::parse(R"({"x": [2]})"));
}

}  // namespace
}  // namespace sfsim::mx::testing
