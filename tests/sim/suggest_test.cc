// "Did you mean": which misspellings find their name and which find none.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/sim/suggest.h"

namespace sfsim {
namespace {

struct SuggestCase {
  const char* word;
  std::vector<std::string> candidates;
  const char* expected;  // empty: no suggestion
};

void PrintTo(const SuggestCase& c, std::ostream* os) {
  *os << c.word << " -> " << (*c.expected ? c.expected : "none");
}

class ClosestName : public testing::TestWithParam<SuggestCase> {};

TEST_P(ClosestName, FindsTheIntendedNameOrNone) {
  const SuggestCase& c = GetParam();
  const std::optional<std::string> found = closestName(c.word, c.candidates);
  EXPECT_EQ(found.value_or(""), c.expected) << c.word;
  const std::string phrase = didYouMean(c.word, c.candidates);
  EXPECT_EQ(phrase, *c.expected ? std::string("; did you mean \"") + c.expected + "\"?" : "");
}

const std::vector<std::string> kBlocks = {"polecast", "specpicker", "Ringset", "Ringcell",
                                          "tessera",  "Sinesum",    "varsink"};

INSTANTIATE_TEST_SUITE_P(
    Table, ClosestName,
    testing::Values(SuggestCase{"ringset", kBlocks, "Ringset"},    // case only
                    SuggestCase{"RINGCELL", kBlocks, "Ringcell"},  // case only, all of it
                    SuggestCase{"Ringst", kBlocks, "Ringset"},     // a letter left out
                    SuggestCase{"varsinks", kBlocks, "varsink"},   // a letter too many
                    SuggestCase{"plecast", kBlocks, "polecast"},   // left out at the front
                    SuggestCase{"tesesra", kBlocks, "tessera"},    // neighbours swapped
                    SuggestCase{"Sinsum", kBlocks, "Sinesum"},     // a letter left out
                    SuggestCase{"Ringzet", kBlocks, "Ringset"},    // one letter changed
                    SuggestCase{"Scope", kBlocks, ""},             // nothing like it
                    SuggestCase{"ring", kBlocks, ""},              // too short for 3 edits
                    SuggestCase{"Ringset", kBlocks, ""},           // exists: no suggestion
                    SuggestCase{"", kBlocks, ""},                  // nothing to compare
                    SuggestCase{"x", {"y"}, "y"},                  // one edit is always near
                    SuggestCase{"xy", {"ab"}, ""},                 // two of two are not
                    SuggestCase{"tme", {"time", "before", "after"}, "time"},
                    SuggestCase{"Time", {"time", "Time2"}, "time"},  // case beats an edit
                    SuggestCase{"stpo", {"start", "stop", "step"}, "stop"},
                    SuggestCase{"a", {}, ""}));

}  // namespace
}  // namespace sfsim
