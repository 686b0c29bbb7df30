// Plug-ins loaded from files and bound through their mexFunction, with the engine's
// MATLAB array runtime for dialog parameters.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/mx/runtime.h"
#include "engine/sim/harness.h"
#include "engine/sim/simulation.h"
#include "tests/sim/test_blocks.h"

namespace sfsim::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The first directory does not exist, so every search also shows that such an entry is passed
// over.
const std::vector<std::string> kDirs = {"/nonexistent", SIM_TEST_PLUGIN_DIR};

// Turns the answer of the array runtime, a message or null, into the hook's form: true and a text
// for a failure, false otherwise. The context is not used.
bool endCallback(void*, std::string* error) {
  if (const char* message = mx::EndCallback()) {
    *error = message;
    return true;
  }
  return false;
}
// The context is null because endCallback takes its state from the array runtime. No flag is
// given.
constexpr HostHooks kMxHooks = {nullptr, endCallback};

BlockDesc plugin(const std::string& name, const std::string& sfunction,
                 std::vector<mxArray*> params) {
  BlockDesc d;
  d.name = name;
  d.sfunction = sfunction;
  d.params = std::move(params);
  return d;
}

class PluginTest : public ::testing::Test {
 protected:
  // Besides the reset before each test, FailuresInsideABlockBecomeItsErrorStatus calls this for
  // every case. Stop 3 with step 1 gives the four steps 0, 1, 2 and 3.
  void SetUp() override {
    testSpecs().clear();
    testLog().clear();
    model.stop = 3.0;
    model.step = 1.0;
    options.pluginDirs = kDirs;
    options.hooks = kMxHooks;
  }
  // The message, if there is one, is dropped here, so that it does not turn up in the next test.
  void TearDown() override { mx::EndCallback(); }

  // Call this before adding the block it feeds: the source then comes first in the model, and the
  // fed block is entry 1 of the report. The line refers to that block by name, so it may be
  // written before the block exists.
  void sourceInto(const std::string& block) {
    TestBlockSpec src;
    src.outputs = {TestPort{}};
    src.period = 1.0;
    model.blocks.push_back(TestBlock("src", src));
    model.lines.push_back(LineDesc{{"src", 0}, {block, 0}, 0});
  }

  ModelDesc model;
  SimOptions options;
};

TEST_F(PluginTest, APluginRunsInAModelWithItsDialogParameters) {
  sourceInto("gain");
  model.blocks.push_back(plugin("gain", "simtest_gain", {mxCreateDoubleScalar(3.0)}));
  TestBlockSpec rec;
  rec.inputs = {TestPort{}};
  rec.behaviour = Behaviour::kRecord;
  model.blocks.push_back(TestBlock("rec", rec));
  model.lines.push_back(LineDesc{{"gain", 0}, {"rec", 0}, 0});
  Simulation sim(std::move(model), options);
  sim.run();
  // The source puts out the time 0, 1, 2, 3, and the gain of 3 makes it 0, 3, 6, 9.
  EXPECT_THAT(testLog()["rec"], ElementsAre(0, 3, 6, 9));
  EXPECT_EQ(sim.report()[1].sfunction, "simtest_gain");
  EXPECT_FALSE(sim.report()[1].builtin);
}

TEST_F(PluginTest, ADialogParameterCountOtherThanDeclaredIsAModelError) {
  model.blocks.push_back(plugin("gain", "simtest_gain", {}));
  // Built outside the try block: the count is checked by compile, not by the constructor.
  Simulation sim(std::move(model), options);
  try {
    sim.compile();
    FAIL() << "compiled";
  } catch (const ModelError& e) {
    EXPECT_STREQ(e.what(),
                 "block 'gain' (simtest_gain): expects 1 dialog parameters, the model gives 0");
  }
}

TEST_F(PluginTest, FailuresInsideABlockBecomeItsErrorStatus) {
  const struct {
    // Passed as the only dialog parameter; it selects the way the block fails.
    double mode;
    const char* message;
  } cases[] = {
      {0, "at t = 0: block 'f' (simtest_fail): unexpected error in mdlOutputs: no such element"},
      {1, "at t = 0: block 'f' (simtest_fail): unexpected error in mdlOutputs: raised through MEX"},
      {2, "at t = 0: block 'f' (simtest_fail): status set"},
  };
  for (const auto& c : cases) {
    // The previous round moved the model into its simulation, so the settings are made anew before
    // the next block is added.
    SetUp();
    model.blocks.push_back(plugin("f", "simtest_fail", {mxCreateDoubleScalar(c.mode)}));
    Simulation sim(std::move(model), options);
    try {
      sim.run();
      ADD_FAILURE() << "ran";
    } catch (const BlockError& e) {
      // Modes 0 and 1 arrive with a prefix that names mdlOutputs, while the status the block sets
      // itself in mode 2 follows the block name directly.
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.block(), "f");
    }
  }
}

TEST_F(PluginTest, CalledAsAFunctionAPluginSaysItIsABlock) {
  const std::string path = findPlugin("simtest_gain", kDirs);
  ASSERT_NE(path, "");
  // RTLD_NOW resolves the symbols at loading, so a missing function shows up here with a dlerror
  // text and not at the call. RTLD_LOCAL keeps the plug-in's symbols out of later lookups.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<void (*)(int, mxArray**, int, const mxArray**)>(
      dlsym(handle, "mexFunction"));
  ASSERT_NE(entry, nullptr);
  try {
    entry(0, nullptr, 0, nullptr);
    ADD_FAILURE() << "returned";
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("simtest_gain is a Simulink block"));
  }
  // Closed only after the catch block has ended: the exception comes from the plug-in, and its
  // type data and destructor may lie in the library being unloaded.
  dlclose(handle);
}

TEST(PluginList, ListsPluginsWithTheirParameterCounts) {
  const std::vector<PluginInfo> plugins = listPlugins(kDirs, kMxHooks);
  std::vector<std::pair<std::string, int>> found;
  for (const PluginInfo& p : plugins) found.emplace_back(p.name, p.numParams);
  EXPECT_THAT(found,
              ElementsAre(std::make_pair("simtest_fail", 1), std::make_pair("simtest_gain", 1)));
  // The list is in name order, so the gain is entry 1; its path must be the one a search by name
  // finds.
  EXPECT_EQ(plugins[1].path, findPlugin("simtest_gain", kDirs));
}

TEST(PluginHarness, DrivesAPluginByName) {
  BlockHarness h("simtest_gain", {mxCreateDoubleScalar(-2.0)}, kDirs, kMxHooks);
  ASSERT_TRUE(h.initializeSizes()) << h.errorStatus();
  // Both widths are set before start, because the gain leaves them open. The inputs below are 0.5,
  // 1.5 and 2.5, so a gain of -2 gives -1 for the first and -5 for the last.
  h.setInputWidth(0, 3);
  h.setOutputWidth(0, 3);
  ASSERT_TRUE(h.initializeSampleTimes());
  EXPECT_EQ(ssGetSampleTime(h.S(), 0), INHERITED_SAMPLE_TIME);
  ASSERT_TRUE(h.start());
  for (int k = 0; k < 3; ++k) h.setInput(0, k, k + 0.5);
  ASSERT_TRUE(h.outputs());
  EXPECT_EQ(h.outputDouble(0, 0), -1.0);
  EXPECT_EQ(h.outputDouble(0, 2), -5.0);
  EXPECT_TRUE(h.terminate());

  // An unknown name already fails in the constructor, so there is never a harness without a block.
  EXPECT_THROW(BlockHarness("simtest_none", {}, kDirs), ModelError);
}

// ---- The program's own plug-in directory

class ProgramPluginDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "plugindir-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer, and
    // pattern holds the real path afterwards. If it fails, root_ stays empty and TearDown removes
    // nothing.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "bin");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_F(ProgramPluginDirTest, InstalledLayoutFirstThenPluginsBesideTheProgram) {
  // The program file is never created: the choice depends on its path and on which directories
  // exist.
  const std::filesystem::path exe = root_ / "bin" / "sfsim";
  // Nothing there yet: the build tree's plugins/ beside the program, never a relative path.
  EXPECT_EQ(pluginDirForExecutable(exe, "../lib/sfsim/plugins"), (root_ / "bin/plugins").string());
  std::filesystem::create_directories(root_ / "lib/sfsim/plugins");
  EXPECT_EQ(pluginDirForExecutable(exe, "../lib/sfsim/plugins"),
            (root_ / "lib/sfsim/plugins").string());
  // With no installed layout given, the directory beside the program is chosen even though the
  // installed one now exists.
  EXPECT_EQ(pluginDirForExecutable(exe, ""), (root_ / "bin/plugins").string());
}

TEST_F(ProgramPluginDirTest, FollowsTheLinkToTheProgram) {
  // The target does not exist, which is enough here because only the path stored in the link
  // matters.
  std::filesystem::create_symlink(root_ / "bin" / "sfsim", root_ / "exe");
  const ProgramPluginDir found = programPluginDir(root_ / "exe");
  EXPECT_EQ(found.error, "");
  // The installed layout of this build, or plugins/ beside the program: absolute either way.
  EXPECT_TRUE(std::filesystem::path(found.dir).is_absolute()) << found.dir;
  // Searching backwards from position 0 makes this a prefix test. The added slash keeps a sibling
  // directory with a longer name from matching.
  EXPECT_EQ(found.dir.rfind(root_.string() + "/", 0), 0u) << found.dir;
}

TEST_F(ProgramPluginDirTest, AnUnreadableOrRelativeLinkGivesNoDirectoryAndSaysWhy) {
  std::filesystem::create_symlink("bin/sfsim", root_ / "relative");
  std::filesystem::create_directories(root_ / "plain");
  // Three ways to fail: nothing at that path, a link whose target is relative, and a directory
  // that is no link. The error must name the path that was asked for.
  for (const char* link : {"missing", "relative", "plain"}) {
    SCOPED_TRACE(link);
    const ProgramPluginDir found = programPluginDir(root_ / link);
    EXPECT_EQ(found.dir, "");
    EXPECT_THAT(found.error, HasSubstr((root_ / link).string()));
  }
}

TEST(ProgramPluginDir, TheRunningProgramHasOne) {
  // Without an argument the running test program is looked up. Its location depends on the build,
  // so only an absolute path can be expected.
  const ProgramPluginDir found = programPluginDir();
  EXPECT_EQ(found.error, "");
  EXPECT_TRUE(std::filesystem::path(found.dir).is_absolute()) << found.dir;
}

}  // namespace
}  // namespace sfsim::testing
