// Writes that fail part of the way (a full disk, a file-size limit) and variables too
// large for a version 5 MAT-file: a failed write says why, leaves no temporary file and
// keeps the file that was there; a large variable goes to a MAT 7.3 file.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/results/results.h"
#include "host/mx.h"
#include "tests/mx/mx_fixture.h"
#include "tests/support/matread.h"

namespace sfsim::mx::testing {
namespace {

namespace fs = std::filesystem;
using results::Format;
using results::Variable;

// Files larger than `bytes` cannot be written while this lives (writes past it fail with
// EFBIG, as on a full disk).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

// The size a variable may take in a version 5 MAT-file, lowered for the test.
class Mat5Limit {
 public:
  explicit Mat5Limit(const char* bytes) { setenv("SFSIM_TEST_MAT5_LIMIT", bytes, 1); }
  ~Mat5Limit() { unsetenv("SFSIM_TEST_MAT5_LIMIT"); }
  Mat5Limit(const Mat5Limit&) = delete;
  Mat5Limit& operator=(const Mat5Limit&) = delete;
};

// A ToWorkspace log of `rows` rows of a sine, as every format writes it.
mxArray* Log(std::size_t rows) {
  mxArray* time = mxCreateDoubleMatrix(rows, 1, mxREAL);
  mxArray* values = mxCreateDoubleMatrix(rows, 1, mxREAL);
  for (std::size_t k = 0; k < rows; ++k) {
    mxGetPr(time)[k] = 0.001 * static_cast<double>(k);
    mxGetPr(values)[k] = std::sin(0.1 * static_cast<double>(k));
  }
  const char* signalFields[] = {"values", "dimensions"};
  mxArray* signals = mxCreateStructMatrix(1, 1, 2, signalFields);
  mxSetFieldByNumber(signals, 0, 0, values);
  mxSetFieldByNumber(signals, 0, 1, mxCreateDoubleScalar(1));
  const char* fields[] = {"time", "signals", "blockName"};
  mxArray* log = mxCreateStructMatrix(1, 1, 3, fields);
  mxSetFieldByNumber(log, 0, 0, time);
  mxSetFieldByNumber(log, 0, 1, signals);
  mxSetFieldByNumber(log, 0, 2, mxCreateString("log"));
  return log;
}

class WriteFailureTest : public FolderRunTest {
 protected:
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }
};

struct FormatCase {
  const char* name;
  Format format;
  const char* mat5Limit;  // lowered to write MAT 7.3, or null
};

constexpr FormatCase kFormats[] = {
    {"out.mat", Format::kMat, nullptr},
    {"out.json", Format::kJson, nullptr},
    {"out.csv", Format::kCsv, nullptr},
    {"out73.mat", Format::kMat, "1000"},
};

TEST_F(WriteFailureTest, AWriteCutShortKeepsThePreviousFileAndLeavesNoTemporary) {
  const std::vector<Variable> vars = {{"y", Log(4000)}};  // 64 kB of data in any format
  for (const FormatCase& c : kFormats) {
    const fs::path file = dir_ / c.name;
    std::ofstream(file) << "the previous results";
    std::unique_ptr<Mat5Limit> lowered;
    if (c.mat5Limit != nullptr) lowered = std::make_unique<Mat5Limit>(c.mat5Limit);
    std::string message;
    {
      FileSizeLimit limit(16384);
      try {
        results::WriteFile(file.string(), c.format, vars);
      } catch (const results::WriteError& e) {
        message = e.what();
      }
    }
    EXPECT_NE(message.find("cannot write '" + file.string() + "': write failed"), std::string::npos)
        << c.name << ": " << message;
    EXPECT_EQ(ReadAll(file), "the previous results") << c.name;
    EXPECT_EQ(Files(), std::vector<std::string>{c.name}) << c.name << ": a temporary was left";
    fs::remove(file);
  }
}

TEST_F(WriteFailureTest, AFullDeviceIsAFailedWrite) {
  const std::vector<Variable> vars = {{"y", Log(100)}};
  for (const FormatCase& c : kFormats) {
    std::unique_ptr<Mat5Limit> lowered;
    if (c.mat5Limit != nullptr) lowered = std::make_unique<Mat5Limit>(c.mat5Limit);
    try {
      results::WriteFile("/dev/full", c.format, vars);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const results::WriteError& e) {
      EXPECT_NE(std::string(e.what()).find("write failed: No space left on device"),
                std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

TEST_F(WriteFailureTest, AVariableTooLargeForVersion5GoesToAMat73File) {
  mxArray* cells = mxCreateCellMatrix(1, 2);
  mxSetCell(cells, 0, mxCreateString("text"));
  const std::vector<Variable> vars = {
      {"small", mxCreateDoubleScalar(7)}, {"y", Log(200)}, {"c", cells}};
  const fs::path file = dir_ / "out.mat";

  std::vector<std::string> notes;
  const results::Warn warn = [&](const std::string& text) { notes.push_back(text); };
  results::WriteFile(file.string(), Format::kMat, vars, warn);
  EXPECT_EQ(ReadAll(file).rfind("MATLAB 5.0 MAT-file", 0), 0u);
  EXPECT_TRUE(notes.empty());

  Mat5Limit lowered("3000");  // y's 3.2 kB of values pass it, the others do not
  results::WriteFile(file.string(), Format::kMat, vars, warn);
  EXPECT_EQ(ReadAll(file).rfind("MATLAB 7.3 MAT-file", 0), 0u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("'y' is larger than a version 5 MAT-file holds"), std::string::npos)
      << notes[0];
  EXPECT_NE(notes[0].find("MAT 7.3"), std::string::npos) << notes[0];

  const auto read = sfsim::testing::ReadMatFile(file.string());
  ASSERT_EQ(read.variables.size(), 3u);
  EXPECT_EQ(read.find("small")->re, std::vector<double>{7});
  const auto* values = read.find("y")->field("signals")->field("values");
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->rows, 200u);
  EXPECT_EQ(values->re[199], std::sin(0.1 * 199));
  EXPECT_EQ(read.find("y")->field("time")->re[199], 0.001 * 199);
  ASSERT_EQ(read.find("c")->elements.size(), 2u);
  EXPECT_EQ(read.find("c")->elements[0].text, "text");
  EXPECT_EQ(Files(), std::vector<std::string>{"out.mat"});
}

}  // namespace
}  // namespace sfsim::mx::testing
