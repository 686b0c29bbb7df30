// How far a run has come, as the progress bar of sfsim run and sfsim in Octave say it,
// and that the bar is redrawn in place and erased at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/progress_bar.h"
#include "tools/progress_text.h"

namespace sfsim::cli {
namespace {

TEST(ClockText, MinutesAndSecondsThenHours) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0.0, "0:00"},    {-1.0, "0:00"},    {9.4, "0:09"},       {59.6, "1:00"},
               {754.0, "12:34"}, {3599.4, "59:59"}, {3600.0, "1:00:00"}, {45296.0, "12:34:56"}};
  for (const auto& c : cases) EXPECT_EQ(ClockText(c.seconds), c.text) << c.seconds;
}

TEST(ProgressLine, ShowsShareElapsedTimeLeftAndStepsPerSecond) {
  const struct {
    double fraction, elapsed;
    std::size_t steps;
    const char* text;
  } cases[] = {
      {0.0, 0.0, 1000, "[                    ]   0% 0:00 elapsed"},
      {0.3, 0.0, 1000, "[######              ]  30% 0:00 elapsed"},
      {0.25, 10.0, 1000, "[#####               ]  25% 0:10 elapsed, 0:30 left, 25 steps/s"},
      {0.5, 90.0, 3000000, "[##########          ]  50% 1:30 elapsed, 1:30 left, 16.7k steps/s"},
      {0.1, 3600.0, 100,
       "[##                  ]  10% 1:00:00 elapsed, 9:00:00 left, 0.00278 steps/s"},
      {1.0, 2.0, 4000000, "[####################] 100% 0:02 elapsed, 0:00 left, 2M steps/s"},
      {0.5, 0.5, 999999, "[##########          ]  50% 0:01 elapsed, 0:01 left, 1M steps/s"},
      {1.5, 1.0, 10, "[####################] 100% 0:01 elapsed, 0:00 left, 10 steps/s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressLine(c.fraction, c.elapsed, c.steps), c.text) << c.fraction;
  }
}

// A line that wraps cannot be redrawn in place.
TEST(ProgressLine, FitsEightyColumnsForADayLongRunOfABillionSteps) {
  EXPECT_LE(ProgressLine(0.01, 86399.0, 1000000000).size(), 80u);
}

std::string Drawn(bool enabled) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  if (out == nullptr) return "";
  {
    ProgressBar bar(enabled, 100, out);
    bar.update(0.0);
    bar.update(0.5);
  }
  std::rewind(out);
  std::string text;
  for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

TEST(ProgressBar, IsRedrawnInPlaceAndErasedAtTheEnd) {
  const std::string text = Drawn(true);
  EXPECT_EQ(text.find('\n'), std::string::npos) << "drawn on one line";
  EXPECT_EQ(text.rfind("\r[", 0), 0u) << text;
  EXPECT_NE(text.find(" 50% "), std::string::npos) << text;
  // The last drawing is blanked: a carriage return, spaces over the widest line, and a
  // carriage return.
  const std::size_t blank = text.rfind('\r', text.size() - 2);
  ASSERT_NE(blank, std::string::npos);
  const std::string tail = text.substr(blank);
  EXPECT_EQ(tail.back(), '\r');
  EXPECT_EQ(tail.find_first_not_of(' ', 1), tail.size() - 1) << "only spaces between";
  // The last drawing, padded over the first, is the widest.
  const std::size_t widest = blank - text.rfind('\r', blank - 1) - 1;
  EXPECT_GE(tail.size() - 2, widest) << text;
}

TEST(ProgressBar, DrawsNothingWhenDisabled) {
  EXPECT_EQ(Drawn(false), "");
}

}  // namespace
}  // namespace sfsim::cli
