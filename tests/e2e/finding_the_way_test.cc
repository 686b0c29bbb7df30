// sfsim end to end, as a user who does not know the commands yet meets it: the usage,
// "did you mean", help, the version, and a quiet check.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/sfsim_runner.h"

namespace sfsim::testing {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Typed {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;  // a part of standard error; empty: standard error stays empty
  std::string out;  // a part of standard output; empty: standard output stays empty
};

void PrintTo(const Typed& c, std::ostream* os) {
  *os << c.name;
}

class WhatToType : public ::testing::TestWithParam<Typed> {};

// Usage errors go to standard error with status 2, help to standard output with 0.
TEST_P(WhatToType, IsSaidOnTheRightStreamWithTheRightStatus) {
  const Typed& c = GetParam();
  const SfsimResult r = RunSfsim(c.args);
  EXPECT_EQ(r.exitCode, c.status) << r.err;
  if (c.err.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.err.rfind("sfsim: ", 0), 0u) << r.err;
    EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
  }
  if (c.out.empty()) {
    EXPECT_EQ(r.out, "");
  } else {
    EXPECT_TRUE(Contains(r.out, c.out)) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WhatToType,
    ::testing::Values(
        Typed{"Nothing", {}, 2, "a command is required, for example:\n  sfsim run MODEL.json", ""},
        Typed{"AModelAlone",
              {"model.json"},
              2,
              "'model.json' is not a command; did you mean: sfsim run model.json\n",
              ""},
        Typed{"AModelWithOptions",
              {"m.JSON", "-o", "out.mat", "--quiet"},
              2,
              "did you mean: sfsim run m.JSON -o out.mat --quiet\n",
              ""},
        Typed{"ADirectory", {ModelPath("routing")}, 2, "unknown command", ""},
        Typed{"WordsTheShellWouldSplitAreQuoted",
              {"my model.json", "--set", "log.variable=it's"},
              2,
              "did you mean: sfsim run 'my model.json' --set 'log.variable=it'\\''s'\n",
              ""},
        Typed{"AMisspeltCommand",
              {"rnu", "m.json"},
              2,
              "unknown command 'rnu'; did you mean: sfsim run m.json\n",
              ""},
        Typed{"AMisspeltCommandInAnotherCase", {"Check"}, 2, "did you mean: sfsim check\n", ""},
        Typed{"AnUnknownCommand",
              {"frobnicate"},
              2,
              "unknown command 'frobnicate'; the commands are run, check, blocks",
              ""},
        Typed{"AnUnknownOption", {"--frobnicate"}, 2, "(see sfsim help)", ""},
        Typed{"Help", {"help"}, 0, "", "Examples:"},
        // Every command with its options (the man page is made from it), not help's own.
        Typed{"HelpShowsEveryCommandsOptions", {"help"}, 0, "", "--timeout S"},
        Typed{"HelpOnACommand", {"help", "run"}, 0, "", "--timeout"},
        Typed{"HelpOnCheckShowsQuiet", {"help", "check"}, 0, "", "--quiet"},
        Typed{"HelpOnNoCommand", {"help", "rnu"}, 2, "help rnu: no such command; did you mean", ""},
        Typed{"ATimeoutOfZeroIsSaidAsTyped",
              {"run", ModelPath("sources.json"), "--timeout", "0"},
              2,
              "0 is not a positive number",
              ""},
        Typed{"QuietCheck", {"check", ModelPath("sources.json"), "--quiet"}, 0, "", ""},
        Typed{"QuietCheckStillSaysWhatIsWrong",
              {"check", ModelPath("bad_line.json"), "-q"},
              2,
              "bad_line.json:9:",
              ""},
        Typed{"QuietCheckOfARefusedParameter",
              {"check", ModelPath("bad_parameter.json"), "-q"},
              2,
              "bad_parameter.json:",
              ""}));

TEST(WhatToType, AnExistingFileIsTakenForAModelWhateverItsName) {
  TempDir dir;
  const std::string model = dir.file("model");
  std::ofstream(model) << "{}";
  const SfsimResult r = RunSfsim({model, "--quiet"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(Contains(r.err, "did you mean: sfsim run " + model + " --quiet\n")) << r.err;
}

TEST(Version, TheOptionAndTheCommandSayTheProjectVersion) {
  for (const char* how : {"--version", "version"}) {
    const SfsimResult r = RunSfsim({how});
    EXPECT_EQ(r.exitCode, 0) << how;
    EXPECT_EQ(r.out, std::string("sfsim ") + SFSIM_VERSION + "\n") << how;
    EXPECT_EQ(r.err, "") << how;
  }
}

// Each command's help ends in what helps with that command: the model format with run,
// not with plot or check, and no range of 309 digits anywhere.
TEST(Help, EachCommandHasItsOwnFooter) {
  struct Footer {
    const char* command;
    const char* has;
  };
  for (const Footer& f : {Footer{"run", "sfsim run model.json -o out.csv --vars y"},
                          Footer{"check", "sfsim check model.json --set design.1=2"},
                          Footer{"blocks", "sfsim blocks varsink"},
                          Footer{"plot", "sfsim plot out.mat y --db -o y.svg"},
                          Footer{"response", "sfsim response out.mat:P -o bank.png"}}) {
    const SfsimResult r = RunSfsim({"help", f.command});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, f.has)) << f.command << ":\n" << r.out;
    EXPECT_EQ(Contains(r.out, "A model file is JSON"), std::string(f.command) == "run")
        << f.command << ":\n"
        << r.out;
    EXPECT_FALSE(Contains(r.out, "179769313")) << f.command << ":\n" << r.out;
  }
}

}  // namespace
}  // namespace sfsim::testing
