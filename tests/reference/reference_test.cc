// The block reference: docs/blocks.md holds exactly the generated sections, every
// message of the tables is one a block really reports, and parameter errors blame the
// parameters the message is about.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/block_help.h"
#include "tools/block_reference.h"

namespace sfsim::reference {
namespace {

// Reads the bytes unchanged, so the comparisons below are exact down to the line ends. A file that
// cannot be opened gives an empty string and no error, which is why the callers check for empty
// text first.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(BlockDocs, MatchTheReferenceTables) {
  const std::string docs = ReadFile(std::string(SFSIM_SOURCE_DIR) + "/docs/blocks.md");
  ASSERT_FALSE(docs.empty());
  // On a difference: build gen_block_docs and run `gen_block_docs docs/blocks.md`.
  EXPECT_EQ(WithGeneratedReference(docs), docs);
  // The comparison above covers the whole text; looking for each section on its own names the
  // block whose section is out of step.
  for (const Block& block : AllBlocks()) {
    EXPECT_NE(docs.find(BlockMarkdown(block)), std::string::npos) << block.name;
  }
}

TEST(BlockDocs, AStaleSectionIsRewrittenAndAMissingOneRefused) {
  std::string fresh = "Intro.\n";
  // Hand-written text stands before, between and after the sections, so the test also shows that a
  // rewrite leaves it alone.
  for (const Block& block : AllBlocks()) fresh += "\n" + BlockMarkdown(block) + "\nMore.\n";
  std::string stale = fresh;
  // Turns the first parameter number 1 into 0. Both texts are five characters long, so nothing
  // else moves.
  stale.replace(stale.find("| 1 |"), 5, "| 0 |");
  EXPECT_EQ(WithGeneratedReference(stale), fresh);

  // Only the generated section of the last block goes; the text around it stays. With no section
  // to replace, the call must throw, not guess a place for a new one.
  std::string missing = fresh;
  const std::string last = BlockMarkdown(AllBlocks().back());
  missing.erase(missing.find(last), last.size());
  EXPECT_THROW(WithGeneratedReference(missing), std::runtime_error);
}

// All the text of the block sources and the typed-signal library they share.
std::string AllSources() {
  std::string all;
  for (const char* dir : {"blocks", "typedsignal"}) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(SFSIM_SOURCE_DIR) + "/" + dir)) {
      const std::string ext = entry.path().extension().string();
      // Other files in these directories do not count, so a message quoted only in a text file is
      // still reported as missing.
      if (ext == ".cc" || ext == ".h") all += ReadFile(entry.path());
    }
  }
  return all;
}

TEST(BlockReference, EveryMessageIsOneABlockReports) {
  const std::string sources = AllSources();
  ASSERT_FALSE(sources.empty());
  for (const Block& block : AllBlocks()) {
    EXPECT_FALSE(block.params.empty()) << block.name;
    for (const Message& m : block.messages) {
      // The search includes both quote marks, so the table must hold a complete string literal: a
      // mere part of a longer message fails. A message split over adjacent literals in a source
      // would not be found either.
      EXPECT_NE(sources.find(std::string("\"") + m.text + "\""), std::string::npos)
          << block.name << ": \"" << m.text << "\" appears in no block source";
      // The two ends are parameter numbers counted from 1, so the last may equal the number of
      // parameters.
      EXPECT_LE(m.first, m.last) << block.name << ": " << m.text;
      EXPECT_LE(m.last, static_cast<int>(block.params.size())) << block.name << ": " << m.text;
    }
  }
}

struct BlameCase {
  const char* name;
  const char* sfunction;
  const char* message;
  std::vector<std::string> params;  // a number is a double scalar, anything else a text
  // Parameter numbers counted from 1, in the order they are reported; empty when no parameter is
  // to be blamed.
  std::vector<int> blamed;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const BlameCase& c, std::ostream* os) {
  *os << c.name;
}

// The text is a number only if strtod uses all of it: "0.5" becomes a scalar, while "2y" stops at
// the y and becomes a string, as does an empty text.
mxArray* Param(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' ? mxCreateDoubleScalar(v)
                                             : mxCreateString(text.c_str());
}

class Blame : public testing::TestWithParam<BlameCase> {};

TEST_P(Blame, NamesTheParametersTheMessageIsAbout) {
  const BlameCase& c = GetParam();
  std::vector<mxArray*> params;
  for (const std::string& p : c.params) params.push_back(Param(p));
  std::vector<int> numbers;
  const Block* block = FindBlock(c.sfunction);
  for (const BlamedParameter& p : BlamedParameters(c.sfunction, c.message, params)) {
    numbers.push_back(p.number);
    if (block != nullptr) {
      // FindBlock gives null for a block outside the tables, so names are compared only for a
      // known one. Numbers count from 1, the vector from 0.
      EXPECT_EQ(p.name, block->params[p.number - 1].name);
    }
  }
  EXPECT_EQ(numbers, c.blamed);
  // The arrays stay with the test after the call, so it destroys them itself.
  for (mxArray* a : params) mxDestroyArray(a);
}

// varsink: name, format, window start, window end, decimation, sample time.
const std::vector<std::string> kVarsink = {"y", "1", "0", "10", "1", "1"};
// The index counts from 1 like the blamed numbers and must lie in 1 to 6: 5 replaces the
// decimation.
std::vector<std::string> VarsinkWith(std::size_t index, const char* value) {
  std::vector<std::string> params = kVarsink;
  params[index - 1] = value;
  return params;
}

// One message can blame different parameters. "Invalid parameter!" follows the value that is not a
// number, and the trigger text means parameter 3 of Ringcell but 2 of polecast.
INSTANTIATE_TEST_SUITE_P(
    Table, Blame,
    testing::Values(
        BlameCase{
            "Decimation", "varsink", "Invalid decimation parameter!", VarsinkWith(5, "0.5"), {5}},
        BlameCase{"WindowEndNotScalar", "varsink", "Invalid parameter!", VarsinkWith(4, "x"), {4}},
        BlameCase{"DecimationNotScalar", "varsink", "Invalid parameter!", VarsinkWith(5, "x"), {5}},
        BlameCase{"VariableName", "varsink", "Invalid variable name", VarsinkWith(1, "2y"), {1}},
        BlameCase{"SignalTypeIsNoParameter", "varsink", "Invalid signal type.", kVarsink, {}},
        BlameCase{"BothRipples",
                  "specpicker",
                  "Invalid Rp and Rs values",
                  {"5", "1", "4", "0.1", "0.2", "3", "1", "1"},
                  {6, 7}},
        BlameCase{"SameTextOtherBlock",
                  "Ringcell",
                  "Invalid trigger kind: must be 1 to 5",
                  {"1", "0", "9"},
                  {3}},
        BlameCase{"SameTextFirstBlock",
                  "polecast",
                  "Invalid trigger kind: must be 1 to 5",
                  {"1", "9"},
                  {2}},
        BlameCase{
            "FewerParametersGiven", "Ringset", "Invalid sample time parameter!", {"1", "1"}, {}},
        BlameCase{"UnknownMessage", "Ringset", "something else", {"1", "1", "1", "1"}, {}},
        BlameCase{"UnknownBlock", "e2e_failer", "Invalid parameter!", {"1"}, {}}));

}  // namespace
}  // namespace sfsim::reference
