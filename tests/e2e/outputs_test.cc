// sfsim end to end: where the results go and in which form: the format named by the
// extension or --format, standard output, --vars, and -o through a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/sfsim_runner.h"
#include "tests/support/matread.h"

namespace sfsim::testing {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Binary mode keeps line endings as written, so the CSV checks see the real bytes. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// sfsim run on sources.json with these arguments; "DIR/" stands for the directory.
SfsimResult RunOnSources(const TempDir& dir, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"run", ModelPath("sources.json")};
  for (std::string a : extra) {
    // The test tables are built before any TempDir exists, hence the placeholder: "DIR/out.txt"
    // loses its first four characters and becomes dir.file("out.txt"). The loop variable is a copy
    // so that it can be rewritten.
    if (a.rfind("DIR/", 0) == 0) a = dir.file(a.substr(4));
    args.push_back(a);
  }
  return RunSfsim(args);
}

const char* const kLogged[] = {"ystep", "ypulse", "yseq", "ycseq", "yconst"};
// One column per element, and a complex element takes two, .re and .im. With the time that makes
// 11 columns, the number of values in the row checked below.
constexpr const char* kCsvHeader =
    "time,ystep,ypulse,yseq[1],yseq[2],ycseq.re,ycseq.im,yconst[1].re,yconst[1].im,"
    "yconst[2].re,yconst[2].im\n";

struct Written {
  const char* name;
  std::vector<std::string> args;  // after the model; "DIR/" is the test's directory
  const char* file;               // in the directory, or null for standard output
  // Picks the checks for the content, so it must agree with the format that args ask for.
  bool csv;
};

void PrintTo(const Written& c, std::ostream* os) {
  *os << c.name;
}

class Outputs : public ::testing::TestWithParam<Written> {};

// The summary goes to whichever stream does not carry the result: standard output when a file is
// written, standard error with "-o -", so that the piped data can still be parsed.
TEST_P(Outputs, GoWhereAndInTheFormatAsked) {
  TempDir dir;
  const SfsimResult r = RunOnSources(dir, GetParam().args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string text = GetParam().file ? ReadFile(dir.file(GetParam().file)) : r.out;
  if (GetParam().file) {
    // The whole listing is compared, so a temporary file left beside the result fails the test.
    EXPECT_EQ(dir.files(), std::vector<std::string>{GetParam().file});
    EXPECT_TRUE(Contains(r.out, "ystep ")) << "the summary on standard output: " << r.out;
  } else {
    EXPECT_TRUE(dir.files().empty());
    EXPECT_TRUE(Contains(r.err, "ystep ")) << "the summary on standard error: " << r.err;
  }
  if (GetParam().csv) {
    EXPECT_EQ(text.substr(0, std::string(kCsvHeader).size()), kCsvHeader) << text;
    // The leading newline ties the match to the start of a row. At t = 0.2 ystep is -1, ypulse 5,
    // yseq 2 and 20, ycseq 0, and yconst 1+3i and 2+4i.
    EXPECT_TRUE(Contains(text, "\n0.2,-1,5,2,20,0,0,1,3,2,4\n")) << text;
    return;
  }
  const nlohmann::json doc = nlohmann::json::parse(text);
  for (const char* name : kLogged) EXPECT_TRUE(doc.contains(name)) << name;
  // The third record holds both elements of yseq as one JSON array.
  EXPECT_EQ(doc["yseq"]["signals"]["values"][2], nlohmann::json({3, 30}));
}

// The extension counts in any case, --format makes an extension like .txt acceptable, and standard
// output without --format gets JSON.
INSTANTIATE_TEST_SUITE_P(
    Formats, Outputs,
    ::testing::Values(
        Written{"StdoutJson", {"-o", "-"}, nullptr, false},
        Written{"StdoutCsv", {"-o", "-", "--format", "CSV"}, nullptr, true},
        Written{"UpperCaseCsv", {"-o", "DIR/OUT.CSV"}, "OUT.CSV", true},
        Written{"MixedCaseJson", {"-o", "DIR/out.Json"}, "out.Json", false},
        Written{"FormatForAnyName", {"-o", "DIR/out.txt", "--format", "csv"}, "out.txt", true}));

TEST(Outputs, VarsChoosesWhatIsWrittenAndSummarised) {
  TempDir dir;
  const SfsimResult r = RunSfsim(
      {"run", ModelPath("sources.json"), "-o", dir.file("out.json"), "--vars", "ypulse,ystep"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(ReadFile(dir.file("out.json")));
  std::vector<std::string> keys;
  for (const auto& item : doc.items()) keys.push_back(item.key());
  // nlohmann::json keeps object keys sorted, so this shows which variables were written, not their
  // order in the file.
  EXPECT_EQ(keys, (std::vector<std::string>{"ypulse", "ystep"}));
  EXPECT_TRUE(Contains(r.out, "ystep ")) << r.out;
  EXPECT_FALSE(Contains(r.out, "yseq")) << r.out;
}

TEST(Outputs, ALinkStaysALinkAndItsTargetGetsTheResult) {
  TempDir dir;
  fs::create_directory(dir.file("elsewhere"));
  std::ofstream(dir.file("elsewhere/real.mat")) << "old";
  // A relative target is resolved from the link's own directory, so this points into the TempDir
  // whatever the working directory is.
  fs::create_symlink("elsewhere/real.mat", dir.file("link.mat"));
  const SfsimResult r =
      RunSfsim({"run", ModelPath("sources.json"), "-o", dir.file("link.mat"), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir.file("link.mat")));
  // The target held only "old", so finding ystep in it shows that the result was written through
  // the link.
  EXPECT_NE(ReadMatFile(dir.file("elsewhere/real.mat")).find("ystep"), nullptr);
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"elsewhere", "link.mat"}));
}

struct Refused {
  const char* name;
  std::vector<std::string> args;  // after the model; "DIR/" is the test's directory
  const char* fragment;
};

void PrintTo(const Refused& c, std::ostream* os) {
  *os << c.name;
}

class RefusedOutputs : public ::testing::TestWithParam<Refused> {};

// Each choice must be refused before the output is opened: not even an empty file may appear, and
// standard output stays empty for "-o -" too.
TEST_P(RefusedOutputs, ExitWith2AndWriteNothing) {
  TempDir dir;
  const SfsimResult r = RunOnSources(dir, GetParam().args);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_TRUE(Contains(r.err, GetParam().fragment)) << r.err;
  EXPECT_TRUE(dir.files().empty());
  EXPECT_EQ(r.out, "");
}

// The same .txt name that passes with --format csv is refused without it, and an extension that
// contradicts --format is an error rather than one overriding the other. The unknown variable is
// reported despite --quiet.
INSTANTIATE_TEST_SUITE_P(
    Choices, RefusedOutputs,
    ::testing::Values(
        Refused{"UnknownExtension", {"-o", "DIR/out.txt"}, "must end in .mat, .json or .csv"},
        Refused{"UnknownFormat", {"-o", "-", "--format", "xml"}, "the formats are mat, json, csv"},
        Refused{"MatOnStdout", {"-o", "-", "--format", "mat"}, "--format json or csv"},
        Refused{"Mismatch", {"-o", "DIR/out.mat", "--format", "csv"}, "does not match"},
        Refused{"UnknownVariable",
                {"-o", "DIR/out.mat", "--vars", "ystep,nosuch", "--quiet"},
                "the model logs no variable 'nosuch'; it logs ystep, ypulse, yseq, ycseq, "
                "yconst"}));

}  // namespace
}  // namespace sfsim::testing
