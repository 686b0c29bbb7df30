// What sfsim says to a user who looks for a block or gets something wrong: the block
// reference, "did you mean", dialog parameter errors with their place and value, and the
// time of an error during the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/sfsim_runner.h"

namespace sfsim::testing {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(BlockHelp, ListsParametersPortsSampleTimeAndMessages) {
  const SfsimResult r = RunSfsim({"blocks", "Ringset"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* line : {
           "Ringset: bank of complex first-order resonators",
           "\n  1. feedback flag: ",
           "\n  2. parameter trigger kind: ",
           "\n  3. state trigger kind: ",
           "\n  4. sample time: ",
           "\n  0  double, complex, width 1: sample u",
           "\n  1  ResParam, width 1: parameters offered",
           "\n  4  double, real, width 1: state trigger level",
           "\n  1  double, complex, width 1: filter output y",
           "\n  2  CpxVector, width 1: the block's state vector",
           "\nSample time: from parameter 4\n",
           "\"Invalid state trigger kind: must be 1 to 5\"  [set-up; parameter 3 (state trigger "
           "kind)]",
       }) {
    EXPECT_TRUE(Contains(r.out, line)) << "missing: " << line << "\n" << r.out;
  }
  EXPECT_FALSE(Contains(r.out, "\n  5. ")) << r.out;
  EXPECT_FALSE(Contains(r.out, "\n  5  ")) << r.out;
}

TEST(BlockHelp, ShowsBuiltinsAndOtherPlugins) {
  const SfsimResult builtin = RunSfsim({"blocks", "ToWorkspace"});
  ASSERT_EQ(builtin.exitCode, 0) << builtin.err;
  EXPECT_TRUE(Contains(builtin.out, "ToWorkspace (built-in): ")) << builtin.out;
  EXPECT_TRUE(Contains(builtin.out, "\n  variable = \"simout\": ")) << builtin.out;

  const SfsimResult other = RunSfsim({"blocks", "e2e_failer", "--plugins", TestPluginDir()});
  ASSERT_EQ(other.exitCode, 0) << other.err;
  EXPECT_TRUE(Contains(other.out, "a plug-in outside the block set")) << other.out;
  EXPECT_TRUE(Contains(other.out, "Dialog parameters: 1")) << other.out;
}

// Exit status 2 and the message, for the commands of the table.
struct FaultCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;  // the whole line sfsim writes, without "sfsim: "
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class ModelFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ModelFault, ExitsWith2AndSaysWhereAndWhat) {
  const SfsimResult r = RunSfsim(GetParam().args);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(r.err, "sfsim: " + GetParam().message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModelFault,
    ::testing::Values(
        FaultCase{"UnknownBlockName",
                  {"blocks", "ringset"},
                  "no block, built-in or plug-in named \"ringset\"; did you mean \"Ringset\"? "
                  "(sfsim blocks lists them)"},
        FaultCase{"ParameterOnCheck",
                  {"check", ModelPath("bad_parameter.json")},
                  ModelPath("bad_parameter.json") +
                      ":5: block 'log' (varsink): parameter 5 (decimation) = 0.5: Invalid "
                      "decimation parameter!"},
        FaultCase{"ParameterOnRun",
                  {"run", ModelPath("bad_parameter.json")},
                  ModelPath("bad_parameter.json") +
                      ":5: block 'log' (varsink): parameter 5 (decimation) = 0.5: Invalid "
                      "decimation parameter!"},
        FaultCase{
            "ParameterFromSet",
            {"check", ModelPath("bad_parameter.json"), "--set", "log.5=1", "--set", "log.4=[1, 2]"},
            ModelPath("bad_parameter.json") +
                ":5: block 'log' (varsink): parameter 4 (window end) = [1, 2]: Invalid "
                "parameter!"},
        // Refused before anything is allocated for them: a huge count or width must not
        // take the machine's memory.
        FaultCase{"HugePortCount",
                  {"check", ModelPath("huge_port_count.json")},
                  ModelPath("huge_port_count.json") +
                      ":4: block 'merge' (slotmerge): asks for 222222222 input ports; a block "
                      "may have at most 65536"},
        FaultCase{"HugeWidth",
                  {"check", ModelPath("huge_width.json")},
                  ModelPath("huge_width.json") +
                      ":5: block 'wide' (unboxer): output port 0 has width 99999999; a port may "
                      "have at most 16777216 elements"}));

TEST(ModelFault, AMisspeltPluginNamesThePluginMeant) {
  // The plug-in directory is in the middle of the message; the suggestion ends it.
  const SfsimResult r = RunSfsim({"check", ModelPath("misspelt_sfunction.json")});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_TRUE(Contains(r.err, "; did you mean \"Ringset\"?\n")) << r.err;
}

TEST(RunTimeError, SaysTheTimeAndThePlace) {
  const SfsimResult r =
      RunSfsim({"run", ModelPath("failing_block.json"), "--plugins", TestPluginDir()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "sfsim: " + ModelPath("failing_block.json") +
                                  ":6: at t = 0.5: block 'f' (e2e_failer): failing as told\n"))
      << r.err;
}

TEST(RunTimeError, AboutAParameterNamesItToo) {
  // The variable name is read when the first record is due, at the window start t = 2.
  const SfsimResult r =
      RunSfsim({"run", ModelPath("varsink/window.json"), "--set", "log.1=my log"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "sfsim: " + ModelPath("varsink/window.json") +
                                  ":6: at t = 2: block 'log' (varsink): parameter 1 (variable "
                                  "name) = \"my log\": Invalid variable name\n"))
      << r.err;
}

}  // namespace
}  // namespace sfsim::testing
