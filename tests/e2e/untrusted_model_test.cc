// sfsim end to end on a model received from someone else: a name in it is data. Hostile
// names (quotes of both kinds, backslashes, line breaks, system(...), backticks, $(...),
// ';', NUL, terminal escapes, 10 kB) as a logged variable and as a block name, through `sfsim run`
// in every output format: each is refused with a message naming the fault, or written as it is; no
// file appears that a name asks to create. And plug-ins are code: a plugins/ folder in the current
// directory, beside the model, is never searched.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/sfsim_runner.h"
#include "tests/support/matread.h"

namespace sfsim::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names; "@" stands for the path of a file the name asks to create.
std::vector<std::string> HostileNames(const std::string& target) {
  std::vector<std::string> names = {
      "x'); system('touch @'); ('",
      "x\"); system(\"touch @\"); (\"",
      "back\\slash\\\"",
      "two\nlines",
      "`touch @`",
      "$(touch @)",
      "a;touch @;b",
      std::string("x\0; touch @", 11),
      "\x1b]0;touch @\x07\x1b[2J",  // terminal escape sequences
      std::string(10240, 'x'),
  };
  for (std::string& n : names) {
    for (std::size_t at = n.find('@'); at != std::string::npos; at = n.find('@', at + 1)) {
      n.replace(at, 1, target);
    }
  }
  return names;
}

// Where a hostile name goes in the model.
enum class Place { kVarsinkVariable, kToWorkspaceVariable, kBlockName };

const char* PlaceName(Place p) {
  switch (p) {
    case Place::kVarsinkVariable:
      return "varsink variable";
    case Place::kToWorkspaceVariable:
      return "ToWorkspace variable";
    case Place::kBlockName:
      return "block name";
  }
  return "";
}

void PrintTo(Place p, std::ostream* os) {
  *os << PlaceName(p);
}

// A constant logged over three steps, the name at `place`.
json Model(Place place, const std::string& name) {
  json sink = {{"name", "log"}, {"block", "ToWorkspace"}, {"variable", "y"}};
  if (place == Place::kVarsinkVariable) {
    sink = {{"name", "log"}, {"sfunction", "varsink"}, {"parameters", {name, 1, 0, 3, 1, 1}}};
  } else if (place == Place::kToWorkspaceVariable) {
    sink["variable"] = name;
  } else {
    sink["name"] = name;
  }
  return {{"simulation", {{"stop", 3}, {"step", 1}}},
          {"blocks", {{{"name", "c"}, {"block", "Constant"}, {"value", 3}}, sink}},
          {"lines", {{{"from", "c"}, {"to", sink["name"]}}}}};
}

struct Output {
  const char* what;
  std::vector<std::string> args;  // "DIR/" stands for the test's directory
  const char* file;               // in the directory; null for standard output
};

const Output kOutputs[] = {
    {"MAT", {"-o", "DIR/out.mat"}, "out.mat"},
    {"JSON", {"-o", "DIR/out.json"}, "out.json"},
    {"CSV", {"-o", "DIR/out.csv"}, "out.csv"},
    {"JSON on standard output", {"-o", "-"}, nullptr},
    {"CSV on standard output", {"-o", "-", "--format", "csv"}, nullptr},
};

// The block name the run logged as y.blockName, read back from the output.
std::string LoggedBlockName(const Output& o, const std::string& path, const std::string& out) {
  if (o.file != nullptr && Contains(o.file, ".mat")) {
    const MatFile mat = ReadMatFile(path);
    const MatValue* y = mat.find("y");
    const MatValue* name = y != nullptr ? y->field("blockName") : nullptr;
    return name != nullptr ? name->text : "(no y.blockName)";
  }
  return json::parse(o.file != nullptr ? ReadFile(path) : out)["y"]["blockName"].get<std::string>();
}

class HostileName : public ::testing::TestWithParam<Place> {};

TEST_P(HostileName, IsRefusedOrWrittenAsData) {
  const Place place = GetParam();
  for (const Output& o : kOutputs) {
    TempDir dir;
    const std::string pwned = dir.file("pwned");
    for (const std::string& name : HostileNames(pwned)) {
      const std::string what =
          std::string(PlaceName(place)) + " " + json(name).dump().substr(0, 60) + ", " + o.what;
      WriteFile(dir.file("model.json"), Model(place, name).dump());
      std::vector<std::string> args = {"run", dir.file("model.json"), "--quiet"};
      for (const std::string& a : o.args) {
        args.push_back(a.rfind("DIR/", 0) == 0 ? dir.file(a.substr(4)) : a);
      }
      const SfsimResult r = RunSfsim(args);
      const bool control = name.find_first_of(std::string("\n\0\x1b", 3)) != std::string::npos;
      if (place == Place::kBlockName && !control) {
        // Any text but control characters names a block; it is logged as it is.
        ASSERT_EQ(r.exitCode, 0) << what << ": " << r.err;
        if (!Contains(o.what, "CSV")) {
          EXPECT_EQ(LoggedBlockName(o, o.file ? dir.file(o.file) : "", r.out), name) << what;
        } else {
          const std::string csv = o.file ? ReadFile(dir.file(o.file)) : r.out;
          EXPECT_EQ(csv, "time,y\n0,3\n1,3\n2,3\n3,3\n") << what;
        }
      } else {
        // Refused: at load (exit 2) or, for varsink, when it first records (exit 1).
        EXPECT_TRUE(r.exitCode == 1 || r.exitCode == 2) << what << ": " << r.exitCode;
        EXPECT_TRUE(Contains(r.err, "sfsim: ")) << what << ": " << r.err;
        // Quoted in the message, the name cannot drive the terminal.
        EXPECT_EQ(r.err.find_first_of(std::string("\0\x07\x1b\r", 4)), std::string::npos)
            << what << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, "variable name") || Contains(r.err, "NUL") ||
                    Contains(r.err, "control characters"))
            << what << ": " << r.err;
        const std::string written =
            o.file && fs::exists(dir.file(o.file)) ? ReadFile(dir.file(o.file)) : r.out;
        EXPECT_FALSE(Contains(written, "touch")) << what << ": " << written.substr(0, 200);
      }
      EXPECT_FALSE(fs::exists(pwned)) << what << ": a name ran as code";
      fs::remove(dir.file("model.json"));
      if (o.file) fs::remove(dir.file(o.file));
      EXPECT_TRUE(dir.files().empty()) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(UntrustedModel, HostileName,
                         ::testing::Values(Place::kVarsinkVariable, Place::kToWorkspaceVariable,
                                           Place::kBlockName),
                         [](const ::testing::TestParamInfo<Place>& info) {
                           std::string name = PlaceName(info.param);
                           for (char& c : name) c = c == ' ' ? '_' : c;
                           return name;
                         });

// Runs sfsim with `dir` as the current directory.
SfsimResult RunSfsimIn(const std::string& dir, const std::vector<std::string>& args) {
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  const SfsimResult r = RunSfsim(args);
  fs::current_path(here);
  return r;
}

TEST(UntrustedModel, PluginsBesideItInTheCurrentDirectoryAreNotLoaded) {
  TempDir dir;
  // Working plug-ins (a test plug-in that stops the run, renamed): one of a name that
  // exists beside sfsim, one of a name that does not.
  fs::create_directory(dir.file("plugins"));
  const fs::path failer = fs::path(TestPluginDir()) / "e2e_failer.so";
  fs::copy_file(failer, dir.file("plugins/boxer.so"));
  fs::copy_file(failer, dir.file("plugins/e2e_elsewhere.so"));
  const auto model = [](const char* sfunction, const json& params) {
    return json{{"simulation", {{"stop", 1}, {"step", 1}}},
                {"blocks",
                 {{{"name", "c"}, {"block", "Constant"}, {"value", 3}},
                  {{"name", "box"}, {"sfunction", sfunction}, {"parameters", params}}}},
                {"lines", {{{"from", "c"}, {"to", "box"}}}}}
        .dump();
  };
  WriteFile(dir.file("boxer.json"), model("boxer", {1, 1, 1}));
  WriteFile(dir.file("elsewhere.json"), model("e2e_elsewhere", {0}));

  SfsimResult r = RunSfsimIn(dir.path(), {"run", "boxer.json", "--quiet"});
  EXPECT_EQ(r.exitCode, 0) << "the boxer installed beside sfsim ran: " << r.err;

  r = RunSfsimIn(dir.path(), {"run", "elsewhere.json", "--quiet"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_TRUE(Contains(r.err, "no plug-in e2e_elsewhere.so in /")) << r.err;
  EXPECT_FALSE(Contains(r.err, dir.path())) << r.err;
  EXPECT_FALSE(Contains(r.err, "failing as told")) << r.err;

  // Named, the same folder is searched: the copy is a plug-in that would have run.
  r = RunSfsimIn(dir.path(), {"run", "elsewhere.json", "--quiet", "--plugins", "plugins"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "failing as told")) << r.err;
}

}  // namespace
}  // namespace sfsim::testing
