// FromFile, FromAudio and ToAudio inside small models: playback of MAT-file variables
// (both forms, interpolated or held, before the start and after the end), sound files written and
// read back, and the faults reported at load with the file, the variable and the cause.
#include <gtest/gtest.h>
#include <matio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/builtins/timed_samples.h"
#include "tests/model/model_run.h"
#include "tests/support/sound_read.h"

namespace sfsim::testing {
namespace {

using C = std::complex<double>;

// A directory of fixture files for one test, removed at the end.
class Fixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X's in place, so the pattern has to be a writable array, and dir_
    // may take its text only after the call has succeeded.
    char pattern[] = "/tmp/sfsim_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Joins the names with a slash and checks nothing, so a test can also ask for the path of a file
  // that does not exist yet.
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// A rows x cols double matrix (column-major), complex when `im` is given.
matvar_t* Matrix(const char* name, std::size_t rows, std::size_t cols, std::vector<double> re,
                 std::vector<double> im = {}) {
  // Data runs down the columns: {0, 10, 1, 20} with 2 rows and 2 columns has the first row 0, 1
  // and the second 10, 20. For a [t; u] matrix this means time, value, time, value.
  std::size_t dims[2] = {rows, cols};
  if (im.empty()) {
    // Without MAT_F_DONT_COPY_DATA matio copies the numbers, so the vectors may go out of scope
    // when the function returns.
    return Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, re.data(), 0);
  }
  // matio takes complex data as two separate arrays, so `im` must have as many elements as `re`.
  mat_complex_split_t split{re.data(), im.data()};
  return Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &split, MAT_F_COMPLEX);
}

// A 1x1 struct of the given fields (taking them over).
matvar_t* Struct(const char* name, std::vector<matvar_t*> fields) {
  std::size_t dims[2] = {1, 1};
  // matio counts the fields of a struct up to a null pointer, so the list must end with one.
  fields.push_back(nullptr);
  return Mat_VarCreate(name, MAT_C_STRUCT, MAT_T_STRUCT, 2, dims, fields.data(), 0);
}

// Writes the variables to a version 5 MAT-file, replacing a file already at that path. The
// variables are used up here: each is freed once written, together with its nested fields, so a
// caller must not touch them again. A failed assertion leaves only this helper, not the calling
// test.
void WriteMat(const std::string& path, std::vector<matvar_t*> vars) {
  mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
  ASSERT_NE(mat, nullptr);
  for (matvar_t* v : vars) {
    ASSERT_EQ(Mat_VarWrite(mat, v, MAT_COMPRESSION_NONE), 0);
    Mat_VarFree(v);
  }
  // The file must be closed before a model reads it, or part of the data could still sit in a
  // buffer.
  Mat_Close(mat);
}

// Makes the JSON of a FromFile block. `extra` is pasted in as it stands before the closing brace,
// so it must be empty or begin with a comma, as in `, "after": "hold"`.
std::string Play(const std::string& file, const std::string& variable,
                 const std::string& extra = "") {
  return R"({"name": "src", "block": "FromFile", "file": ")" + file + R"(", "variable": ")" +
         variable + "\"" + extra + "}";
}

// Runs a model that feeds one source block into a ToWorkspace block and returns what was logged.
// The connection is fixed, so the block in `source` must be named "src". The log is looked up with
// at(), which throws if the run left no "y".
LoggedSignal RunLogged(const std::string& simulation, const std::string& source) {
  auto logged = RunModel(ModelText(
      simulation, source + R"(, {"name": "log", "block": "ToWorkspace", "variable": "y"})",
      R"({"from": "src", "to": "log"})"));
  return logged.at("y");
}

// Takes one element from each logged row and drops its imaginary part. An element beyond the
// signal's width throws instead of reading past the row.
std::vector<double> RealColumn(const LoggedSignal& y, std::size_t element = 0) {
  std::vector<double> out;
  for (const auto& row : y.values) out.push_back(row.at(element).real());
  return out;
}

// ---- FromFile

using FromFile = Fixtures;

TEST_F(FromFile, MatrixWithTimeInTheFirstRowInterpolatedAndExtrapolatedLinearly) {
  // u = [0 1 2; 10 20 30]: times 0, 1, 2 with the values 10, 20, 30, read every 0.5 s.
  WriteMat(file("d.mat"), {Matrix("u", 2, 3, {0, 10, 1, 20, 2, 30})});
  const LoggedSignal y = RunLogged(R"({"stop": 3, "step": 0.5})", Play(file("d.mat"), "u"));
  EXPECT_EQ(y.width, 1u);
  // At 0.5 s the value lies halfway from 10 to 20, which is 15. The last slope, 10 per second,
  // goes on after 2 s and gives 35 at 2.5 s and 40 at 3 s.
  EXPECT_EQ(RealColumn(y), (std::vector<double>{10, 15, 20, 25, 30, 35, 40}));
}

struct RuleCase {
  const char* name;
  // More keys for the FromFile block, in the form Play expects: empty, or JSON text that begins
  // with a comma.
  const char* keys;
  std::vector<double> expected;  // at t = -1, -0.5, ..., 3.5
};

// GoogleTest finds this overload through the namespace of the type and prints the case's name in
// its messages, where it would otherwise dump the raw bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << c.name;
}

class FromFileRules : public Fixtures, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(FromFileRules, BeforeBetweenAndAfterTheSamples) {
  // Times 0, 1, 2.5 with the values 10, 20, 30.
  WriteMat(file("d.mat"), {Matrix("u", 2, 3, {0, 10, 1, 20, 2.5, 30})});
  // The run starts at -1 s, so the first two points fall before the first sample at 0 and the last
  // two, 3 and 3.5 s, after the final one at 2.5.
  const std::vector<double> y = RealColumn(RunLogged(R"({"start": -1, "stop": 3.5, "step": 0.5})",
                                                     Play(file("d.mat"), "u", GetParam().keys)));
  // The loop below indexes `expected` by the length of `y`, so a difference in length has to end
  // the test here.
  ASSERT_EQ(y.size(), GetParam().expected.size());
  for (std::size_t i = 0; i < y.size(); ++i)
    EXPECT_NEAR(y[i], GetParam().expected[i], 1e-12) << "t = " << -1 + 0.5 * i;
}

// The rise over one 0.5 s step in the last segment: from 20 to 30 in 1.5 s is 20/3 per second, so
// 10/3 per step. The defaults carry the same rise on past the end.
constexpr double kThird = 10.0 / 3;

// The point at 2.5 s is the last sample itself and still counts as inside the data, so it is 30
// even where "after" is "zero"; the zeros begin at 3 s. With "zoh" the value 20 from 1 s lasts
// through 1.5 and 2 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromFileRules,
    ::testing::Values(RuleCase{"Defaults",
                               "",
                               {0, 5, 10, 15, 20, 20 + kThird, 20 + 2 * kThird, 30, 30 + kThird,
                                30 + 2 * kThird}},
                      RuleCase{"HoldAll",
                               R"(, "interpolation": "zoh", "before": "hold", "after": "hold")",
                               {10, 10, 10, 10, 20, 20, 20, 30, 30, 30}},
                      RuleCase{"ZeroOutside",
                               R"(, "interpolation": "zoh", "before": "zero", "after": "zero")",
                               {0, 0, 10, 10, 20, 20, 20, 30, 0, 0}},
                      RuleCase{"LinearHeldBeforeZeroAfter",
                               R"(, "before": "hold", "after": "zero")",
                               {10, 10, 10, 15, 20, 20 + kThird, 20 + 2 * kThird, 30, 0, 0}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

TEST_F(FromFile, RepeatedTimesMakeAStep) {
  // Of two samples at one time, the later one from that time on; the line before the
  // first and after the last runs through the two samples at each end.
  WriteMat(file("d.mat"), {Matrix("u", 2, 4, {1, 5, 2, 6, 2, 7, 3, 8})});
  // At 1.5 s the line runs towards the earlier sample at time 2, giving 5.5; at 2 s the later one
  // takes over with 7. Before 1 s the slope from 5 to 6 leads back to 4 at time 0, and after 3 s
  // the slope from 7 to 8 leads on to 8.5.
  EXPECT_EQ(RealColumn(RunLogged(R"({"stop": 3.5, "step": 0.5})", Play(file("d.mat"), "u"))),
            (std::vector<double>{4, 4.5, 5, 5.5, 7, 7.5, 8, 8.5}));
  // Held, the value at 0 s is the first sample's 5, and the pair at 2 s again yields the later
  // value, 7.
  EXPECT_EQ(RealColumn(RunLogged(R"({"stop": 3, "step": 1})",
                                 Play(file("d.mat"), "u", R"(, "interpolation": "zoh",
                                                              "before": "hold")"))),
            (std::vector<double>{5, 5, 7, 8}));
}

TEST(SampleAt, CursorGoesBothWaysAndEdgeCasesHold) {
  namespace detail = builtins::detail;
  // Complex, one element; times 0, 1, 1 (a step at the end); the real part infinite
  // and constant over the first two samples.
  detail::TimedSamples s;
  s.time = {0, 1, 1};
  s.width = 1;
  s.complex = true;
  // Real and imaginary parts alternate, sample by sample: (Inf, 0), (Inf, 2) and (1, 4).
  s.values = {INFINITY, 0, INFINITY, 2, 1, 4};
  const detail::PlaybackRule rule;
  // The cursor carries the position from one call to the next. The checks below expect 3 past the
  // last of three samples and 0 before the first, and the calls go on using it while the time
  // moves forwards and back.
  std::size_t cursor = 0;
  double out[2];
  detail::SampleAt(s, rule, 0.5, cursor, out);
  EXPECT_EQ(out[0], INFINITY);  // not Inf - Inf
  // Halfway from 0 to 2. The imaginary part shows that the call interpolates even though the real
  // part is infinite.
  EXPECT_EQ(out[1], 1.0);
  // Past the end, the last two share a time: held, not divided by zero.
  detail::SampleAt(s, rule, 3, cursor, out);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 4.0);
  EXPECT_EQ(cursor, 3u);
  // Back before the start: the line through the first two.
  detail::SampleAt(s, rule, -1, cursor, out);
  EXPECT_EQ(out[0], INFINITY);
  // The slope of the first two samples is 2 per second, so one second before the first, whose
  // imaginary part is 0, the line is at -2.
  EXPECT_EQ(out[1], -2.0);
  EXPECT_EQ(cursor, 0u);
  detail::SampleAt(s, rule, 0, cursor, out);
  EXPECT_EQ(out[1], 0.0);
  // A time a rounding error before a sample's is that sample's time.
  detail::SampleAt(s, rule, std::nextafter(1.0, 0.0), cursor, out);
  // Just below 1, plain interpolation would give almost 2, the imaginary part of the earlier
  // sample at time 1. Taken as time 1 itself, it yields the later sample of the pair, 4.
  EXPECT_EQ(out[1], 4.0);
  // One sample only: linear extrapolation holds it.
  s.time = {2};
  s.values = {7, -7};
  // The cursor pointed into the three earlier samples, so it starts again for the shorter list.
  cursor = 0;
  // One time before the single sample at 2 and one after it, so both ends are covered.
  for (double t : {0.0, 5.0}) {
    detail::SampleAt(s, rule, t, cursor, out);
    EXPECT_EQ(out[0], 7.0);
    EXPECT_EQ(out[1], -7.0);
  }
}

TEST_F(FromFile, ComplexMatrixOfTwoElements) {
  // [t; u] with u of two complex elements: times 0 and 1.
  WriteMat(file("d.mat"), {Matrix("z", 3, 2, {0, 1, -1, 1, 2, -2}, {0, 3, 0.5, 0, 4, 0})});
  const LoggedSignal y = RunLogged(R"({"stop": 1, "step": 0.5})", Play(file("d.mat"), "z"));
  ASSERT_TRUE(y.complex);
  ASSERT_EQ(y.values.size(), 3u);
  EXPECT_EQ(y.values[0], (std::vector<C>{C(1, 3), C(-1, 0.5)}));
  // The midpoint of both parts: 1+3i and 2+4i give 1.5+3.5i, and -1+0.5i and -2 give -1.5+0.25i.
  // These numbers are exact in binary, so plain equality works.
  EXPECT_EQ(y.values[1], (std::vector<C>{C(1.5, 3.5), C(-1.5, 0.25)}));
  EXPECT_EQ(y.values[2], (std::vector<C>{C(2, 4), C(-2, 0)}));
}

TEST_F(FromFile, StructureWithTimeAndOwnSampleTime) {
  // In this form a sample is a row of `values`, not a column. Stored down the columns, {1, 2, 3,
  // 4, 5, 6} with 3 rows makes the first sample (1, 4) and the second (2, 5).
  WriteMat(file("d.mat"),
           {Struct("logged", {Matrix("time", 3, 1, {0, 0.2, 0.4}),
                              Struct("signals", {Matrix("values", 3, 2, {1, 2, 3, 4, 5, 6}),
                                                 Matrix("dimensions", 1, 1, {2})})})});
  const LoggedSignal y =
      RunLogged(R"({"stop": 0.4})", Play(file("d.mat"), "logged", R"(, "sample_time": 0.2)"));
  // The simulation settings give no step, so these times come from the block's own sample_time.
  EXPECT_EQ(y.time, (std::vector<double>{0, 0.2, 0.4}));
  EXPECT_EQ(RealColumn(y, 0), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(RealColumn(y, 1), (std::vector<double>{4, 5, 6}));
}

TEST_F(FromFile, AFileWrittenAgainBetweenRunsIsReadAgain) {
  // A model reads its file at load, sizing and start, and the last read is kept while
  // the file stays as it was. Rewritten with other values of the same size, it must
  // be read again; the clock is moved on so that a coarse file time cannot hide it.
  const std::string sim = R"({"stop": 1, "step": 1})";
  WriteMat(file("d.mat"), {Matrix("u", 2, 2, {0, 10, 1, 20})});
  // This run has to come before the second write: it is what leaves an earlier read behind that
  // could wrongly be used again.
  EXPECT_EQ(RealColumn(RunLogged(sim, Play(file("d.mat"), "u"))), (std::vector<double>{10, 20}));
  WriteMat(file("d.mat"), {Matrix("u", 2, 2, {0, 30, 1, 40})});
  const auto written = std::filesystem::last_write_time(file("d.mat"));
  std::filesystem::last_write_time(file("d.mat"), written + std::chrono::seconds(1));
  EXPECT_EQ(RealColumn(RunLogged(sim, Play(file("d.mat"), "u"))), (std::vector<double>{30, 40}));
}

TEST_F(FromFile, AReadIsKeptUntilARunThatUsedItEnds) {
  namespace detail = builtins::detail;
  WriteMat(file("d.mat"), {Matrix("u", 2, 2, {0, 10, 1, 20})});
  const auto kept = detail::ReadTimedSamples(file("d.mat"), "u");
  // Equal pointers mean that the second call returned the same read, not merely the same numbers.
  EXPECT_EQ(detail::ReadTimedSamples(file("d.mat"), "u"), kept);

  // The model is loaded, sized and started from the kept read; the run's end lets go of
  // it, so only this test holds it afterwards and the next read is a fresh one.
  EXPECT_EQ(RealColumn(RunLogged(R"({"stop": 1, "step": 1})", Play(file("d.mat"), "u"))),
            (std::vector<double>{10, 20}));
  // The one owner left is `kept`, so neither the finished model nor the reader still holds the
  // samples.
  EXPECT_EQ(kept.use_count(), 1);
  // `kept` is still alive here, so a fresh read cannot happen to land at the same address and the
  // pointers must differ.
  EXPECT_NE(detail::ReadTimedSamples(file("d.mat"), "u"), kept);
}

struct FileFault {
  const char* name;
  // Functions rather than finished variables, because WriteMat frees what it writes. A case built
  // when the tests are registered can so make new variables whenever its test runs.
  std::vector<matvar_t* (*)()> vars;  // written to d.mat
  std::string variable;
  std::string extra;
  // Pieces that must occur in the message, in any order. FILE stands for the quoted path of d.mat,
  // which is known only once the test has its directory.
  std::vector<std::string> fragments;
};

void PrintTo(const FileFault& c, std::ostream* os) {
  *os << c.name;
}

class FromFileFaults : public Fixtures, public ::testing::WithParamInterface<FileFault> {};

TEST_P(FromFileFaults, LoadErrorNamesFileVariableAndCause) {
  const FileFault& c = GetParam();
  std::vector<matvar_t*> vars;
  for (auto make : c.vars) vars.push_back(make());
  WriteMat(file("d.mat"), vars);
  // Stays empty if loading throws nothing, and the check of the prefix then fails.
  std::string message;
  try {
    // The newline puts the block on the second line of the model text, which is where the 2 in
    // "m.json:2" comes from.
    loadModelText(ModelText(R"({"stop": 1})", "\n" + Play(file("d.mat"), c.variable, c.extra)),
                  "m.json");
  } catch (const std::exception& e) {
    message = e.what();
  }
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  ASSERT_EQ(message.rfind("m.json:2: block 'src': ", 0), 0u) << message;
  // Taken by copy, because FILE is replaced in it while the test's parameter is const.
  for (std::string f : c.fragments) {
    if (f == "FILE") f = "'" + file("d.mat") + "'";
    EXPECT_NE(message.find(f), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FromFileFaults,
    ::testing::Values(
        FileFault{"NoSuchVariable",
                  {[] {
                    return Matrix("u", 1, 2, {0, 1});
                  }},
                  "v",
                  "",
                  {"key 'variable'", "FILE", "has no variable 'v'"}},
        FileFault{"UnsortedTimes",
                  {[] {
                    // The times are 0, 2, 1, so the third is the first to go back. Messages count
                    // times from 1.
                    return Matrix("u", 2, 3, {0, 5, 2, 6, 1, 7});
                  }},
                  "u",
                  "",
                  {"FILE", "variable 'u'", "first row is not a time row", "times must not decrease",
                   "time 3", "[t; u]"}},
        FileFault{"TimeDownTheFirstColumn",
                  {[] {
                    // The first row reads 1, -5, so its second time is earlier than its first,
                    // while the first column 1, 2, 3 would do as times.
                    return Matrix("u", 3, 2, {1, 2, 3, -5, -6, -7});
                  }},
                  "u",
                  "",
                  {"FILE", "variable 'u'", "time 2 comes before time 1", "times in the first row",
                   "looks transposed"}},
        FileFault{"OneRow",
                  {[] {
                    // One row can hold times but leaves no row for the signal.
                    return Matrix("u", 1, 3, {0, 1, 2});
                  }},
                  "u",
                  "",
                  {"FILE", "variable 'u'", "has 1 row", "[t; u]", "looks transposed"}},
        FileFault{"ComplexTime",
                  {[] {
                    return Matrix("u", 2, 2, {0, 5, 1, 6}, {0, 0, 1, 0});
                  }},
                  "u",
                  "",
                  {"variable 'u'", "time 2 is complex"}},
        FileFault{"WrongClass",
                  {[] {
                    std::size_t dims[2] = {1, 2};
                    const char text[] = "ab";
                    // The dimensions cover the two letters and leave out the terminating zero. The
                    // cast is needed because matio takes a non-const pointer, though it copies
                    // from it.
                    return Mat_VarCreate("u", MAT_C_CHAR, MAT_T_UINT8, 2, dims,
                                         const_cast<char*>(text), 0);
                  }},
                  "u",
                  "",
                  {"FILE", "variable 'u'", "is char", "[t; u]"}},
        FileFault{"StructWithoutSignals",
                  {[] {
                    return Struct("s", {Matrix("time", 2, 1, {0, 1})});
                  }},
                  "s",
                  "",
                  {"variable 's'", "no struct field 'signals'"}},
        FileFault{"RowsDisagreeWithTime",
                  {[] {
                    return Struct("s", {Matrix("time", 2, 1, {0, 1}),
                                        Struct("signals", {Matrix("values", 3, 1, {1, 2, 3})})});
                  }},
                  "s",
                  "",
                  {"variable 's'", "signals.values has 3 rows but time has 2 elements"}},
        FileFault{"NaNTime",
                  {[] {
                    return Matrix("u", 2, 2, {0, 5, NAN, 6});
                  }},
                  "u",
                  "",
                  {"variable 'u'", "time 2 is not finite"}},
        FileFault{"AfterNeitherHoldNorZero",
                  {[] {
                    // One sample is valid data, so the unknown word for "after" is the fault that
                    // gets reported.
                    return Matrix("u", 2, 1, {0, 1});
                  }},
                  "u",
                  R"(, "after": "repeat")",
                  {"key 'after'", "\"linear\", \"hold\" or \"zero\""}},
        FileFault{"UnknownInterpolation",
                  {[] {
                    return Matrix("u", 2, 1, {0, 1});
                  }},
                  "u",
                  R"(, "interpolation": "cubic")",
                  {"key 'interpolation'", "\"linear\" or \"zoh\""}}),
    [](const ::testing::TestParamInfo<FileFault>& info) { return info.param.name; });

TEST_F(FromFile, MissingFileIsAFaultOfTheFileKey) {
  std::string message;
  try {
    loadModelText(ModelText(R"({"stop": 1})", Play(file("none.mat"), "u")), "m.json");
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("key 'file'"), std::string::npos) << message;
  EXPECT_NE(message.find("cannot open '" + file("none.mat") + "'"), std::string::npos) << message;
}

// A file whose one variable, a cell, claims 10^8 elements in 48 bytes would have matio
// allocate for all of them; a FIFO would block it. Both are refused before matio reads.
TEST_F(FromFile, ADamagedFileOrAFifoIsRefusedBeforeItIsRead) {
  std::string bytes(128, ' ');
  // The length is given because the text begins with a zero byte, at which a plain C string would
  // end.
  bytes.replace(124, 4, std::string("\x00\x01IM", 4));
  const std::uint32_t cell[] = {14, 40, 6, 8, 1, 0, 5, 8, 1, 100000000, 1, 0};  // no elements
  bytes.append(reinterpret_cast<const char*>(cell), sizeof cell);
  {
    // The inner block closes the stream, so the bytes are on disk before the model is loaded.
    std::ofstream out(file("cell.mat"), std::ios::binary);
    out << bytes;
  }
  ASSERT_EQ(mkfifo(file("fifo.mat").c_str(), 0600), 0);
  for (const auto& [name, reason] :
       {std::pair{"cell.mat", "variable 1: the file ends inside a cell element"},
        std::pair{"fifo.mat", "not a regular file"}}) {
    std::string message;
    try {
      // The file is refused before 'u' is looked for, so the message blames the key 'file' and not
      // 'variable'.
      loadModelText(ModelText(R"({"stop": 1})", Play(file(name), "u")), "m.json");
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_NE(
        message.find("key 'file': '" + file(name) + "' is not a readable MAT-file: " + reason),
        std::string::npos)
        << message;
  }
}

// ---- ToAudio and FromAudio

using Audio = Fixtures;

// A Sequence at 8 Hz recorded by ToAudio, whose rate (8) comes from its input.
std::string Record(const std::string& path, const std::string& values, const std::string& extra) {
  return R"({"name": "u", "block": "Sequence", "sample_time": 0.125, "values": )" + values +
         R"(}, {"name": "out", "block": "ToAudio", "file": ")" + path + "\"" + extra + "}";
}

struct EncodingCase {
  const char* encoding;
  const char* format;
  double quantum;  // the grid on which values come back exactly; 0 for any double
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
  *os << c.format << "_" << c.encoding;
}

class AudioRoundTrip : public Fixtures, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(AudioRoundTrip, WrittenFramesReadBackByLibsndfileAndFromAudio) {
  const EncodingCase& c = GetParam();
  // Two channels, 5 frames at 8 Hz; values on the encoding's grid, and one just below 1.
  const double q = c.quantum > 0 ? c.quantum : 1.0 / 3.0;
  // PCM reaches -1 but not 1: 16 bits end at 32767/32768, so an exact 1 would not come back equal.
  // A double file can hold 1.
  const double top = c.quantum > 0 ? 1.0 - c.quantum : 1.0;
  const std::vector<std::vector<double>> rows = {
      {0, -1}, {q, -q}, {top, 0.5}, {-0.25, 3 * q}, {-1, 0.125}};
  std::string values = "[";
  for (const auto& r : rows) {
    char buf[96];
    // 17 significant digits bring a double back exactly from text, which the equality checks below
    // rely on. The size test is true once a row follows the opening bracket, so the first row gets
    // no comma.
    std::snprintf(buf, sizeof buf, "%s[%.17g, %.17g]", values.size() > 1 ? ", " : "", r[0], r[1]);
    values += buf;
  }
  values += "]";
  const std::string path = file(std::string("a.") + c.format);
  RunModel(ModelText(R"({"stop": 0.5})",
                     Record(path, values,
                            std::string(R"(, "format": ")") + c.format + R"(", "encoding": ")" +
                                c.encoding + "\""),
                     R"({"from": "u", "to": "out"})"));
  // 0.5 s at 8 Hz: 5 frames from the rows.
  const SoundRead read = ReadSound(path);
  EXPECT_EQ(read.info.samplerate, 8);
  // The checks of channels and frames must stop the test on failure, since the loop below reads 2
  // values for each of 5 frames.
  ASSERT_EQ(read.info.channels, 2);
  ASSERT_EQ(read.info.frames, 5);
  for (std::size_t f = 0; f < rows.size(); ++f) {
    EXPECT_EQ(read.frames[2 * f], rows[f][0]) << "frame " << f;
    EXPECT_EQ(read.frames[2 * f + 1], rows[f][1]) << "frame " << f;
  }
  // FromAudio plays it back at the file's rate, then zeros.
  const LoggedSignal y = RunLogged(
      R"({"stop": 0.75})", R"({"name": "src", "block": "FromAudio", "file": ")" + path + "\"}");
  // From 0 to 0.75 s at 8 Hz makes 7 samples, two more than the file has frames.
  ASSERT_EQ(y.values.size(), 7u);
  EXPECT_EQ(y.time[1], 0.125);
  for (std::size_t f = 0; f < 7; ++f) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
      const double expected = f < rows.size() ? rows[f][ch] : 0.0;
      EXPECT_EQ(y.values[f][ch].real(), expected) << "frame " << f << " channel " << ch;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, AudioRoundTrip,
                         ::testing::Values(EncodingCase{"pcm16", "wav", 1.0 / 32768},
                                           EncodingCase{"pcm24", "wav", 1.0 / 8388608},
                                           EncodingCase{"double", "wav", 0},
                                           EncodingCase{"pcm16", "flac", 1.0 / 32768}),
                         [](const ::testing::TestParamInfo<EncodingCase>& info) {
                           // The format is part of the name because pcm16 occurs with both wav and
                           // flac, and names within a suite must be unique.
                           return std::string(info.param.format) + "_" + info.param.encoding;
                         });

TEST_F(Audio, ClipsToTheUnitRange) {
  const std::string path = file("c.wav");
  RunModel(ModelText(
      R"({"stop": 0.25})",
      Record(path, R"([[1.5, -2], ["NaN", 0.5], [-1, "Inf"]])", R"(, "encoding": "float")"),
      R"({"from": "u", "to": "out"})"));
  const SoundRead read = ReadSound(path);
  // Frame by frame: 1.5 and -2 are cut to 1 and -1, NaN becomes 0, and Inf becomes 1. Values
  // inside the range stay as they are.
  EXPECT_EQ(read.frames, (std::vector<double>{1, -1, 0, 0.5, -1, 1}));
}

TEST_F(Audio, PcmRoundsHalvesAwayFromZero) {
  // round(x * 2^15) as MATLAB rounds: 0.5 -> 1, -0.5 -> -1, 2.5 -> 3 (not to even).
  const double q = 1.0 / 32768;
  const std::string path = file("r.wav");
  char values[160];
  std::snprintf(values, sizeof values, "[%.17g, %.17g, %.17g, %.17g]", 0.5 * q, -0.5 * q, 2.5 * q,
                1.5 * q);
  RunModel(
      ModelText(R"({"stop": 0.375})", Record(path, values, ""), R"({"from": "u", "to": "out"})"));
  // Rounding to even would give 0, 0 and 2 for the first three. The fourth, 1.5, becomes 2 either
  // way.
  EXPECT_EQ(ReadSound(path).frames, (std::vector<double>{q, -q, 3 * q, 2 * q}));
}

TEST_F(Audio, RateComesFromTheInputAndAGivenOneMustAgree) {
  const std::string path = file("t.wav");
  const std::string lines = R"({"from": "u", "to": "out"})";
  auto model = [&](const std::string& extra) {
    return ModelText(R"({"stop": 0.25})",
                     R"({"name": "u", "block": "SineWave", "sample_time": 0.0625},
                        {"name": "out", "block": "ToAudio", "file": ")" +
                         path + "\"" + extra + "}",
                     lines);
  };
  RunModel(model(""));
  // No rate is given here: 16 is 1 / 0.0625, and 0.25 s at that rate makes 5 frames with both ends
  // counted.
  EXPECT_EQ(ReadSound(path).info.samplerate, 16);
  EXPECT_EQ(ReadSound(path).info.frames, 5);
  RunModel(model(R"(, "rate": 16)"));
  EXPECT_EQ(ReadSound(path).info.samplerate, 16);
  // 16 Hz into a block told 8: refused when compiled, with both figures.
  std::string message;
  try {
    // A run is needed here, not just a load, because the block's rate is compared with the sample
    // time of the input connected to it.
    RunModel(model(R"(, "rate": 8)"));
  } catch (const ModelError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("block 'out' (ToAudio): rate 8 disagrees with the input, whose sample "
                         "time 0.0625 gives 16 samples per second"),
            std::string::npos)
      << message;
}

TEST_F(Audio, FloatFilesHaveNoPeakChunk) {
  const std::string path = file("f.wav");
  RunModel(ModelText(R"({"stop": 0.25})", Record(path, "[0.5, -0.25]", R"(, "encoding": "float")"),
                     R"({"from": "u", "to": "out"})"));
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep the compiler from reading this line as the declaration of a
  // function.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Makes sure the file was really written and read; an empty one would pass the next check too.
  ASSERT_NE(bytes.find("data"), std::string::npos);
  EXPECT_EQ(bytes.find("PEAK"), std::string::npos);
}

TEST_F(Audio, FromAudioChosenChannelAndGivenSampleTime) {
  const std::string path = file("s.wav");
  RunModel(ModelText(R"({"stop": 0.25})", Record(path, "[[0.5, -0.5], [0.25, -0.25]]", ""),
                     R"({"from": "u", "to": "out"})"));
  const LoggedSignal y =
      RunLogged(R"({"stop": 0.125})", R"({"name": "src", "block": "FromAudio", "file": ")" + path +
                                          R"(", "channels": [2], "sample_time": 0.125})");
  ASSERT_EQ(y.width, 1u);
  EXPECT_EQ(RealColumn(y), (std::vector<double>{-0.5, -0.25}));
}

// Loading, sizing, timing and starting the block share one opened file.
TEST_F(Audio, FromAudioOpensItsFileOncePerRun) {
  const std::string path = file("s.wav");
  RunModel(ModelText(R"({"stop": 0.25})", Record(path, "[[0.5, -0.5], [0.25, -0.25]]", ""),
                     R"({"from": "u", "to": "out"})"));
  // The watch is set up after the recording, so the opens made while writing the file are not
  // counted. It is non-blocking so that reading stops with an error, not a wait, once no events
  // are left.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN), 0);
  const LoggedSignal y =
      RunLogged(R"({"stop": 0.25})", R"({"name": "src", "block": "FromAudio", "file": ")" + path +
                                         R"(", "channels": [1]})");
  // The recording ran to 0.25 s and so made 3 frames from 2 rows; the third plays back as 0.
  EXPECT_EQ(RealColumn(y), (std::vector<double>{0.5, 0.25, 0}));
  int opens = 0;
  // The buffer is read through an inotify_event pointer below, so it needs that type's alignment.
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
    for (char* p = events; p < events + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      opens += (e->mask & IN_OPEN) != 0;
      // Events vary in length: `len` bytes of name follow the fixed part and must be skipped to
      // reach the next one.
      p += sizeof(inotify_event) + e->len;
    }
  }
  close(watch);
  EXPECT_EQ(opens, 1);
}

// A FIFO would block the open until some writer came, a device never ends: both are
// refused at load, without opening them for reading.
TEST_F(Audio, FromAudioRefusesWhatIsNotARegularFile) {
  ASSERT_EQ(mkfifo(file("fifo.wav").c_str(), 0600), 0);
  // The FIFO has no writer, so a plain open for reading would hang the test.
  for (const std::string& path : {file("fifo.wav"), std::string("/dev/zero")}) {
    std::string message;
    try {
      loadModelText(ModelText(R"({"stop": 1})",
                              "\n"
                              R"({"name": "a", "block": "FromAudio", "file": ")" +
                                  path + "\"}"),
                    "m.json");
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "m.json:2: block 'a': key 'file': cannot open '" + path +
                           "' as a sound file: it is not a regular file");
  }
}

struct AudioFault {
  const char* name;
  // The block must be named 'a', since the test checks for that name at the start of the message.
  std::string block;  // FILE stands for an 8 Hz stereo WAV file
  std::vector<std::string> fragments;
};

void PrintTo(const AudioFault& c, std::ostream* os) {
  *os << c.name;
}

class AudioFaults : public Fixtures, public ::testing::WithParamInterface<AudioFault> {};

TEST_P(AudioFaults, LoadErrorNamesTheKeyAndCause) {
  const std::string path = file("s.wav");
  // A stop time of 0 still makes one frame, and the two values in it make the file stereo.
  RunModel(
      ModelText(R"({"stop": 0})", Record(path, "[[0, 0]]", ""), R"({"from": "u", "to": "out"})"));
  std::string block = GetParam().block;
  // Replaces the first FILE in capitals; the key "file" does not match. A case without the word
  // would make replace throw, so the ToAudio cases carry it too.
  block.replace(block.find("FILE"), 4, path);
  std::string message;
  try {
    loadModelText(ModelText(R"({"stop": 1})", "\n" + block), "m.json");
  } catch (const std::exception& e) {
    message = e.what();
  }
  ASSERT_EQ(message.rfind("m.json:2: block 'a': ", 0), 0u) << message;
  for (const std::string& f : GetParam().fragments)
    EXPECT_NE(message.find(f), std::string::npos) << message;
}

// "FILE.none" turns into a path beside the real file where nothing exists. A sample time of 0.1 s
// means 10 samples per second against the file's 8, and a stereo file has no channel 3. The
// encoding "float", accepted for wav in the tests above, is refused for flac.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioFaults,
    ::testing::Values(
        AudioFault{"NotASoundFile",
                   R"({"name": "a", "block": "FromAudio", "file": "FILE.none"})",
                   {"key 'file'", "cannot open", "s.wav.none"}},
        AudioFault{
            "RateOtherThanTheFiles",
            R"({"name": "a", "block": "FromAudio", "file": "FILE", "sample_time": 0.1})",
            {"key 'sample_time'", "the model gives 0.1 s but", "s.wav' has 8 samples per second"}},
        AudioFault{
            "ShortRateInFull",
            R"({"name": "a", "block": "FromAudio", "file": "FILE", "sample_time": 0.0000625})",
            {"key 'sample_time'", "the model gives 6.25e-05 s but"}},
        AudioFault{"NoSuchChannel",
                   R"({"name": "a", "block": "FromAudio", "file": "FILE", "channels": [1, 3]})",
                   {"key 'channels'", "channel 3 is not one of 1..2"}},
        AudioFault{"FractionalRate",
                   R"({"name": "a", "block": "ToAudio", "file": "FILE", "rate": 44.1})",
                   {"key 'rate'", "whole number"}},
        AudioFault{
            "UnknownFormat",
            R"({"name": "a", "block": "ToAudio", "file": "FILE", "rate": 8, "format": "mp3"})",
            {"key 'format'", "\"wav\" or \"flac\""}},
        AudioFault{
            "FloatFlac",
            R"({"name": "a", "block": "ToAudio", "file": "FILE", "rate": 8, "format": "flac", "encoding": "float"})",
            {"key 'encoding'", "not an encoding of flac"}}),
    [](const ::testing::TestParamInfo<AudioFault>& info) { return info.param.name; });

}  // namespace
}  // namespace sfsim::testing
