// Models that run but whose result would be empty or needlessly slow without a word from
// any block: `sfsim check` and `sfsim run` say so, and say nothing on a sound model.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/sfsim_runner.h"

namespace sfsim::testing {
namespace {

// polecast converting a constant TransferFn on a trigger, logged by a varsink.
struct WarningCase {
  // Ends up as the last part of the test's name, so it must be unique and hold only letters,
  // digits and underscores, which is all GoogleTest accepts there.
  const char* name;
  // The text fields are JSON pasted unchanged into Model. Their defaults together give a model
  // without warnings, so a case overrides just the one it is about.
  std::string num = "[1, 0.2]";
  std::string den = "[1, -0.9, 0.5]";
  // Object members without the braces: Model has already written the block's name, so this must
  // supply the "block" key and its settings.
  std::string trigger = R"("block": "Sequence", "values": [1])";
  // Goes in twice, as the simulation step and as varsink's last parameter, so changing it keeps
  // the two equal.
  std::string step = "1";
  std::string window = "0, 10, 1";     // varsink's start, end and decimation
  std::vector<std::string> said = {};  // parts of the one warning; none on a sound model
};

void PrintTo(const WarningCase& c, std::ostream* out) {
  *out << c.name;
}

std::string Model(const WarningCase& c) {
  return R"({"simulation": {"start": 0, "stop": 10, "step": )" + c.step + R"(},
  "blocks": [
    {"name": "filter", "block": "TypedConstant", "type": "TransferFn",
     "fields": {"num": )" +
         c.num + R"(, "den": )" + c.den + R"(}},
    {"name": "convert", )" +
         c.trigger + R"(},
    {"name": "design", "sfunction": "polecast", "parameters": [1, 1]},
    {"name": "log", "sfunction": "varsink", "parameters": ["P", 3, )" +
         c.window + ", " + c.step + R"(]}
  ],
  "lines": [{"from": "filter", "to": "design:0"}, {"from": "convert", "to": "design:1"},
            {"from": "design", "to": "log"}]})";
}

class ModelWarning : public ::testing::TestWithParam<WarningCase> {};

// A warning must leave the exit status at 0, and -q must not silence it, for both commands on the
// same file.
TEST_P(ModelWarning, CheckAndRunSayItOnce) {
  const WarningCase& c = GetParam();
  TempDir dir;
  const std::string model = dir.file("model.json");
  std::ofstream(model) << Model(c);
  for (const char* command : {"check", "run"}) {
    const SfsimResult r = RunSfsim({command, model, "-q"});
    ASSERT_EQ(r.exitCode, 0) << command << ": " << r.err;
    std::size_t warnings = 0;
    for (std::size_t at = r.err.find("warning:"); at != std::string::npos;
         at = r.err.find("warning:", at + 1))
      ++warnings;
    // The parts in said must therefore all come from one warning; a second one fails the case even
    // if its text is expected.
    EXPECT_EQ(warnings, c.said.empty() ? 0u : 1u) << command << ": " << r.err;
    for (const std::string& part : c.said)
      EXPECT_NE(r.err.find(part), std::string::npos) << command << ": " << part << "\n" << r.err;
  }
}

WarningCase Sound(const char* name) {
  return WarningCase{name};
}

// Edit is a template parameter since each lambda has its own type. It changes the case after the
// defaults are in place; an empty said means the edit must not cause a warning.
template <typename Edit>
WarningCase Case(const char* name, std::vector<std::string> said, Edit edit) {
  WarningCase c{name};
  c.said = std::move(said);
  edit(c);
  return c;
}

const std::string kEmpty =
    "block 'design' (polecast): the TransferFn of 'filter' makes an empty "
    "ResParam: ";
const std::string kZeros = ", so the resonator bank it feeds outputs zeros";

// [0, 0, 1, 2] has four entries but counts as two, fewer than the denominator's three, whereas [1,
// 2, 3, 4] is too long. With step 0.001 the run from 0 to 10 has 10001 hits, and the window 0 to
// 10 keeps the first 11, up to t = 0.01. The window 20 to 30 begins after the last hit at t = 10.
// Decimation 2 drops records too, but must pass without a warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelWarning,
    ::testing::Values(
        Sound("sound"),
        Case("numerator_longer",
             {kEmpty + "its numerator is longer than its denominator (leading zeros left out)" +
              kZeros},
             [](WarningCase& c) { c.num = "[1, 2, 3, 4]"; }),
        Case("leading_zeros_do_not_count", {}, [](WarningCase& c) { c.num = "[0, 0, 1, 2]"; }),
        Case("denominator_starts_with_zero", {kEmpty + "its denominator starts with 0"},
             [](WarningCase& c) { c.den = "[0, 1, 0.5]"; }),
        Case("zero_numerator", {kEmpty + "its numerator has no nonzero coefficient"},
             [](WarningCase& c) { c.num = "[0, 0]"; }),
        Case("zero_denominator", {kEmpty + "its denominator has no nonzero coefficient"},
             [](WarningCase& c) { c.den = "[0]"; }),
        Case("trigger_held_high",
             {"block 'design' (polecast): converts its TransferFn again at every step: its "
              "trigger (input 1) is of kind 1 (while high) and held high by the Constant "
              "'convert'; to convert once, drive it with a Sequence of values [1]"},
             [](WarningCase& c) { c.trigger = R"("block": "Constant", "value": 1)"; }),
        Case("trigger_held_low", {},
             [](WarningCase& c) { c.trigger = R"("block": "Constant", "value": 0)"; }),
        Case("varsink_keeps_few",
             {"block 'log' (varsink): its window 0 to 10 and decimation 1 keep 11 of its "
              "10001 hits, at t = 0 to 0.01 (the window counts whole time units"},
             [](WarningCase& c) { c.step = "0.001"; }),
        Case("varsink_keeps_none",
             {"block 'log' (varsink): its window 20 to 30 and decimation 1 keep no record of "
              "its 11 hits"},
             [](WarningCase& c) { c.window = "20, 30, 1"; }),
        Case("varsink_decimated", {}, [](WarningCase& c) { c.window = "0, 10, 2"; })),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sfsim::testing
