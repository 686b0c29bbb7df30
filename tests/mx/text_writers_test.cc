// The text writers on logs as the built-ins and varsink leave them: one JSON shape
// whatever the record count, the CSV table on the union of times, numbers that read
// back exactly, and the format named by a file's extension.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/results/results.h"
#include "host/mx.h"
#include "tests/mx/mx_fixture.h"

namespace sfsim::mx::testing {
namespace {

using results::Variable;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

void SetField(mxArray* s, std::size_t k, const char* name, mxArray* value) {
  mxSetFieldByNumber(s, k, mxGetFieldNumber(s, name), value);
}

mxArray* Column(const std::vector<double>& re, const std::vector<double>& im = {}) {
  mxArray* a = mxCreateDoubleMatrix(re.size(), 1, im.empty() ? mxREAL : mxCOMPLEX);
  std::copy(re.begin(), re.end(), mxGetPr(a));
  std::copy(im.begin(), im.end(), mxGetPi(a));
  return a;
}

// A "Structure With Time" as ToWorkspace writes it; values row by row (T x width).
mxArray* StructureWithTime(const std::vector<double>& time, std::size_t width,
                           const std::vector<double>& rowsRe,
                           const std::vector<double>& rowsIm = {}) {
  const std::size_t t = time.size();
  mxArray* values = mxCreateDoubleMatrix(t, width, rowsIm.empty() ? mxREAL : mxCOMPLEX);
  for (std::size_t i = 0; i < t; ++i) {
    for (std::size_t j = 0; j < width; ++j) {
      mxGetPr(values)[j * t + i] = rowsRe[i * width + j];
      if (!rowsIm.empty()) mxGetPi(values)[j * t + i] = rowsIm[i * width + j];
    }
  }
  const char* signalFields[] = {"values", "dimensions"};
  mxArray* signals = mxCreateStructMatrix(1, 1, 2, signalFields);
  SetField(signals, 0, "values", values);
  SetField(signals, 0, "dimensions", mxCreateDoubleScalar(static_cast<double>(width)));
  const char* fields[] = {"time", "signals", "blockName"};
  mxArray* s = mxCreateStructMatrix(1, 1, 3, fields);
  SetField(s, 0, "time", Column(time));
  SetField(s, 0, "signals", signals);
  SetField(s, 0, "blockName", mxCreateString("log"));
  return s;
}

// A varsink log of format 1 (struct of Time and a Value cell) or 2 (struct array).
mxArray* TimeValueLog(int format, const std::vector<double>& time,
                      const std::vector<mxArray*>& samples) {
  const char* fields[] = {"Time", "Value"};
  if (format == 1) {
    mxArray* s = mxCreateStructMatrix(1, 1, 2, fields);
    mxArray* cell = mxCreateCellMatrix(samples.size(), 1);
    for (std::size_t k = 0; k < samples.size(); ++k) mxSetCell(cell, k, samples[k]);
    SetField(s, 0, "Time", Column(time));
    SetField(s, 0, "Value", cell);
    return s;
  }
  mxArray* s = mxCreateStructMatrix(samples.size(), 1, 2, fields);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    SetField(s, k, "Time", mxCreateDoubleScalar(time[k]));
    SetField(s, k, "Value", samples[k]);
  }
  return s;
}

mxArray* Complex(double re, double im) {
  return Column({re}, {im});
}

class TextWritersTest : public RunTest {
 protected:
  std::string Csv(const std::vector<Variable>& vars) {
    warnings.clear();
    return results::CsvText(vars, [this](const std::string& w) { warnings.push_back(w); });
  }
  std::vector<std::string> warnings;
};

// The shape of a log must not depend on how many records it holds.
TEST_F(TextWritersTest, JsonLogsKeepOneShapeWhateverTheRecordCount) {
  for (std::size_t records : {1u, 2u, 5u}) {
    for (std::size_t width : {1u, 3u}) {
      std::vector<double> time(records), values(records * width);
      for (std::size_t k = 0; k < time.size(); ++k) time[k] = 0.5 * static_cast<double>(k);
      for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<double>(k);
      const std::vector<Variable> vars = {{"y", StructureWithTime(time, width, values)}};
      const auto doc = nlohmann::json::parse(results::JsonText(vars));
      const std::string what = std::to_string(records) + " x " + std::to_string(width);
      ASSERT_TRUE(doc["y"]["time"].is_array()) << what;
      EXPECT_EQ(doc["y"]["time"].size(), records) << what;
      const auto& rows = doc["y"]["signals"]["values"];
      ASSERT_TRUE(rows.is_array()) << what;
      ASSERT_EQ(rows.size(), records) << what;
      for (std::size_t k = 0; k < records; ++k) {
        if (width == 1) {
          EXPECT_EQ(rows[k], values[k]) << what;
        } else {
          EXPECT_EQ(rows[k], nlohmann::json(std::vector<double>(values.begin() + k * width,
                                                                values.begin() + (k + 1) * width)))
              << what;
        }
      }
    }
  }
}

// Values whose shortest text needs every digit, subnormals, extremes and signed zero.
const std::vector<double> kAwkward = {
    0.1,      1.0 / 3.0, -2.0 / 3.0,         5e-324,       2.2250738585072009e-308, DBL_MAX,
    -DBL_MAX, -0.0,      9007199254740993.0, 123456.789e-7};

TEST_F(TextWritersTest, NumbersReadBackExactlyFromJsonAndCsv) {
  std::vector<double> time(kAwkward.size());
  for (std::size_t k = 0; k < time.size(); ++k) time[k] = 0.1 * static_cast<double>(k);
  const std::vector<Variable> vars = {{"y", StructureWithTime(time, 1, kAwkward)}};

  const auto doc = nlohmann::json::parse(results::JsonText(vars));
  const std::string csv = Csv(vars);
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "time,y");
  for (std::size_t k = 0; k < kAwkward.size(); ++k) {
    const double fromJson = doc["y"]["signals"]["values"][k].get<double>();
    EXPECT_EQ(std::memcmp(&fromJson, &kAwkward[k], sizeof(double)), 0) << kAwkward[k];
    ASSERT_TRUE(std::getline(lines, line));
    const std::size_t comma = line.find(',');
    EXPECT_EQ(std::strtod(line.c_str(), nullptr), time[k]) << line;
    const double fromCsv = std::strtod(line.c_str() + comma + 1, nullptr);
    EXPECT_EQ(std::memcmp(&fromCsv, &kAwkward[k], sizeof(double)), 0) << line;
  }
}

TEST_F(TextWritersTest, CsvMergesLogsOnTheUnionOfTheirTimesWithEmptyCells) {
  const std::vector<Variable> vars = {
      {"fast", StructureWithTime({0, 0.5, 1, 1.5}, 1, {1, 2, 3, NAN})},
      {"slow", StructureWithTime({0, 1}, 2, {10, 20, 30, 40})},
      {"z", StructureWithTime({0.5, 2}, 1, {1, 3}, {-1, INFINITY})},
  };
  EXPECT_EQ(Csv(vars),
            "time,fast,slow[1],slow[2],z.re,z.im\n"
            "0,1,10,20,,\n"
            "0.5,2,,,1,-1\n"
            "1,3,30,40,,\n"
            "1.5,NaN,,,,\n"
            "2,,,,3,Inf\n");
  EXPECT_THAT(warnings, ElementsAre());
}

// varsink logs with times flatten when their values are double arrays of one size;
// records not yet written (time 0, empty value) give a row of empty cells.
TEST_F(TextWritersTest, CsvFlattensVarsinkLogsWithTimes) {
  for (int format : {1, 2}) {
    mxArray* vector = mxCreateDoubleMatrix(1, 2, mxREAL);
    mxGetPr(vector)[0] = 5;
    mxGetPr(vector)[1] = 6;
    const std::vector<Variable> vars = {
        {"v", TimeValueLog(format, {1, 2, 0}, {mxCreateDoubleScalar(7), Column({8}), nullptr})},
        {"c", TimeValueLog(format, {1}, {Complex(1, -2)})},
        {"w", TimeValueLog(format, {2}, {vector})},
    };
    EXPECT_EQ(Csv(vars),
              "time,v,c.re,c.im,w[1],w[2]\n"
              "0,,,,,\n"
              "1,7,1,-2,,\n"
              "2,8,,,5,6\n")
        << "format " << format;
    EXPECT_THAT(warnings, ElementsAre()) << "format " << format;
  }
}

TEST_F(TextWritersTest, CsvLeavesOutWhatDoesNotFlattenAndNamesIt) {
  const char* inner[] = {"num"};
  mxArray* composite = mxCreateStructMatrix(1, 1, 1, inner);
  SetField(composite, 0, "num", Column({1, 2}));
  mxArray* noTimes = mxCreateCellMatrix(2, 1);
  mxSetCell(noTimes, 0, mxCreateDoubleScalar(1));
  const std::vector<Variable> vars = {
      {"P", TimeValueLog(2, {0}, {composite})},
      {"cells", noTimes},
      {"y", StructureWithTime({0}, 1, {4})},
      {"grow", TimeValueLog(1, {0, 1}, {Column({1}), Column({1, 2})})},
  };
  EXPECT_EQ(Csv(vars), "time,y\n0,4\n");
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_THAT(warnings[0], HasSubstr("'P' left out: its values are of class struct"));
  EXPECT_THAT(warnings[1], HasSubstr("'cells' left out: it is not a log over time"));
  EXPECT_THAT(warnings[2], HasSubstr("'grow' left out: its values change size"));
}

// Names and texts are data in every format: a CSV header cell holding a comma, a quote
// or a line break is quoted as RFC 4180 asks; JSON keys and strings are escaped, control
// characters and NUL included, and read back as they were.
const struct HostileName {
  const char* what;
  std::string name;
  std::string csvCell;  // the header cell of a real log of width 1
} kHostileNames[] = {
    {"plain", "y", "y"},
    {"comma", "a,b", "\"a,b\""},
    {"double quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
    {"single quote", "x'); system('touch p'); ('", "x'); system('touch p'); ('"},
    {"line feed", "two\nlines", "\"two\nlines\""},
    {"carriage return", "cr\rhere", "\"cr\rhere\""},
    {"backslash", "back\\slash", "back\\slash"},
    {"shell", "$(touch p);`touch p`", "$(touch p);`touch p`"},
    {"control characters and NUL", std::string("nul\0bell\a\x1f", 10),
     std::string("nul\0bell\a\x1f", 10)},
    {"10 kB", std::string(10240, 'n') + ",", "\"" + std::string(10240, 'n') + ",\""},
};

TEST_F(TextWritersTest, CsvQuotesHeaderCellsThatHoldCommasQuotesOrLineBreaks) {
  for (const HostileName& c : kHostileNames) {
    const std::vector<Variable> vars = {{c.name, StructureWithTime({0, 1}, 1, {4, 5})},
                                        {c.name, StructureWithTime({1}, 1, {7}, {-8})}};
    const std::string cell = c.csvCell;
    // The complex log's columns: NAME.re and NAME.im, quoted as wholes.
    const std::string re =
        cell.front() == '"' ? cell.substr(0, cell.size() - 1) + ".re\"" : cell + ".re";
    const std::string im =
        cell.front() == '"' ? cell.substr(0, cell.size() - 1) + ".im\"" : cell + ".im";
    EXPECT_EQ(Csv(vars), "time," + cell + "," + re + "," + im + "\n0,4,,\n1,5,7,-8\n") << c.what;
  }
}

TEST_F(TextWritersTest, JsonEscapesKeysAndStringsAndReadsThemBack) {
  for (const HostileName& c : kHostileNames) {
    // A char value of the same text; a NUL ends a C string, so values stop there.
    const std::string text = c.name.substr(0, c.name.find('\0'));
    const std::vector<Variable> vars = {{c.name, mxCreateString(text.c_str())},
                                        {"after", mxCreateDoubleScalar(1)}};
    const std::string json = results::JsonText(vars);
    nlohmann::json doc;
    ASSERT_NO_THROW(doc = nlohmann::json::parse(json)) << c.what << ": " << json;
    ASSERT_EQ(doc.size(), 2u) << c.what << ": " << json;
    ASSERT_TRUE(doc.contains(c.name)) << c.what << ": " << json;
    EXPECT_EQ(doc[c.name], text) << c.what;
    EXPECT_EQ(doc["after"], nlohmann::json::array({1})) << c.what;
    // Nothing below a space is written raw: JSON allows none inside a string.
    EXPECT_EQ(
        std::count_if(json.begin(), json.end(),
                      [](char ch) { return static_cast<unsigned char>(ch) < 0x20 && ch != '\n'; }),
        0)
        << c.what;
  }
}

TEST(OutputFormats, TheExtensionNamesTheFormatInAnyCase) {
  using results::Format;
  const struct {
    const char* path;
    std::optional<Format> format;
  } cases[] = {
      {"out.mat", Format::kMat},     {"OUT.JSON", Format::kJson}, {"dir/r.Csv", Format::kCsv},
      {"out.txt", std::nullopt},     {"out", std::nullopt},       {"d.json/out", std::nullopt},
      {"out.json.gz", std::nullopt}, {"-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(results::FormatOfPath(c.path), c.format) << c.path;
  EXPECT_EQ(results::FormatNamed("CSV"), Format::kCsv);
  EXPECT_EQ(results::FormatNamed("xml"), std::nullopt);
}

}  // namespace
}  // namespace sfsim::mx::testing
