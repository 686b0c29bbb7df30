// sfsim end to end: --timing reports each phase of a run on standard error, with the
// steps the run made, also when the run ends early; the results do not change with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/sfsim_runner.h"

namespace sfsim::testing {
namespace {

struct PhaseRow {
  std::string name;
  double wall = 0.0, cpu = 0.0;
  std::optional<std::size_t> steps;
};

// The rows of the timing table in what sfsim wrote on standard error, in their order: a
// name, wall and CPU seconds, and for the run "N steps, X ns of CPU a step".
std::vector<PhaseRow> TimingRows(const std::string& err) {
  std::vector<PhaseRow> rows;
  std::istringstream lines(err);
  bool inTable = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("timing ", 0) == 0) {
      inTable = true;
      continue;
    }
    std::istringstream fields(line);
    PhaseRow r;
    if (!inTable || line.rfind("  ", 0) != 0 || !(fields >> r.name >> r.wall >> r.cpu)) {
      inTable = false;
      continue;
    }
    std::size_t steps = 0;
    std::string unit;
    if (fields >> steps >> unit) {
      EXPECT_TRUE(unit == "steps," || unit == "step,") << line;
      r.steps = steps;
    }
    rows.push_back(r);
  }
  return rows;
}

// Each phase once, in the order a run goes through them; the total adds them up (each
// printed to a microsecond); only the run phase counts steps.
void ExpectPhases(const std::vector<PhaseRow>& rows, std::size_t steps) {
  const std::vector<std::string> names = {"load", "compile", "run", "write", "total"};
  ASSERT_EQ(rows.size(), names.size());
  double wall = 0.0, cpu = 0.0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, names[i]);
    EXPECT_GE(rows[i].wall, 0.0) << rows[i].name;
    EXPECT_GE(rows[i].cpu, 0.0) << rows[i].name;
    if (rows[i].name == "run") {
      EXPECT_EQ(rows[i].steps, steps);
    } else {
      EXPECT_FALSE(rows[i].steps.has_value()) << rows[i].name;
    }
    if (rows[i].name == "total") break;
    wall += rows[i].wall;
    cpu += rows[i].cpu;
  }
  EXPECT_NEAR(rows.back().wall, wall, 3e-6);
  EXPECT_NEAR(rows.back().cpu, cpu, 3e-6);
}

struct TimedRun {
  const char* name;
  std::vector<std::string> args;  // after "run", before "--timing"
  int exitCode;
  std::size_t steps;  // the steps the run made
};

void PrintTo(const TimedRun& c, std::ostream* os) {
  *os << c.name;
}

class Timing : public ::testing::TestWithParam<TimedRun> {};

TEST_P(Timing, ReportsEachPhaseAndTheStepsMade) {
  std::vector<std::string> args = {"run"};
  for (const std::string& a : GetParam().args) {
    args.push_back(a == "PLUGINS" ? TestPluginDir() : a);
  }
  args.push_back("--timing");
  const SfsimResult r = RunSfsim(args);
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
  ExpectPhases(TimingRows(r.err), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Timing,
    ::testing::Values(
        // 0 to 1 by 0.1
        TimedRun{"WholeRun", {ModelPath("sources.json"), "--quiet"}, 0, 11},
        TimedRun{"StopOption", {ModelPath("sources.json"), "--quiet", "--stop", "0.5"}, 0, 6},
        // the failing step, at t = 0.5, counts
        TimedRun{"BlockError",
                 {ModelPath("failing_block.json"), "--quiet", "--plugins", "PLUGINS"},
                 1,
                 6}),
    [](const ::testing::TestParamInfo<TimedRun>& info) { return std::string(info.param.name); });

// The report goes to standard error, so data written to standard output is the same with
// it as without it.
TEST(Timing, LeavesDataOnStandardOutputAsItIs) {
  const SfsimResult plain = RunSfsim({"run", ModelPath("sources.json"), "-o", "-"});
  const SfsimResult timed = RunSfsim({"run", ModelPath("sources.json"), "-o", "-", "--timing"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  ASSERT_EQ(timed.exitCode, 0) << timed.err;
  EXPECT_EQ(timed.out, plain.out);
  EXPECT_TRUE(TimingRows(plain.err).empty()) << plain.err;
  ExpectPhases(TimingRows(timed.err), 11);
}

}  // namespace
}  // namespace sfsim::testing
