// Output paths: links are followed and their final target replaced, files that are not
// regular are written in place, and temporaries left by killed writers are cleaned up.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/results/results.h"
#include "host/mx.h"
#include "tests/mx/mx_fixture.h"

namespace sfsim::mx::testing {
namespace {

namespace fs = std::filesystem;
using results::Format;
using results::Variable;

// Writes one small workspace to symbolic links, to a pipe and beside leftover temporaries, then
// checks both the content and what the folder holds afterwards. The names are sorted because
// directory iteration has no fixed order, so a whole listing can be compared and a stray temporary
// fails the test. Links and pipes are placed in folder a, the targets of the links in folder b,
// and the variable x = 2 must read back from JSON as {"x": [2]}.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class OutputFileTest : public FolderRunTest {
 protected:
  // Also called by hand for each link case, which needs empty folders: an old link would make
  // create_symlink fail, and an old target would show in the listing of b. The base class goes
  // first because dir_ comes from it.
  void SetUp() override {
    FolderRunTest::SetUp();
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
    vars_ = {{"x", mxCreateDoubleScalar(2)}};
  }
  std::vector<Variable> vars_;
};

TEST_F(OutputFileTest, ALinkIsFollowedAndItsFinalTargetReplaced) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link (in a/) -> target
    const char* target;                                      // relative to the test dir
    bool targetExists;
  } cases[] = {
      {"absolute", {{"out.json", "ABS/b/real.json"}}, "b/real.json", true},
      {"relative", {{"out.json", "../b/real.json"}}, "b/real.json", true},
      {"chain", {{"out.json", "mid.json"}, {"mid.json", "../b/real.json"}}, "b/real.json", true},
      {"dangling", {{"out.json", "../b/new.json"}}, "b/new.json", false},
  };
  for (const auto& c : cases) {
    SetUp();
    const fs::path target = dir_ / c.target;
    if (c.targetExists) {
      std::ofstream(target) << "old";
      // Mode 0640 differs from the usual 0644 of a new file and 0600 of a private temporary, so it
      // survives a replacement only if the writer carries it over.
      fs::permissions(target,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    for (const auto& [link, to] : c.links) {
      std::string where = to;
      // The test folder is known only at run time, so "ABS/b/real.json" loses its first four
      // characters and becomes dir_/b/real.json. Other targets stay relative and are resolved from
      // folder a, where the link lies.
      if (where.rfind("ABS/", 0) == 0) where = (dir_ / where.substr(4)).string();
      fs::create_symlink(where, dir_ / "a" / link);
    }
    results::WriteFile((dir_ / "a" / "out.json").string(), Format::kJson, vars_);
    EXPECT_TRUE(fs::is_symlink(dir_ / "a" / "out.json")) << c.name;
    EXPECT_EQ(nlohmann::json::parse(ReadAll(target)), nlohmann::json::parse(R"({"x": [2]})"))
        << c.name;
    if (c.targetExists) {
      EXPECT_EQ(fs::status(target).permissions(),
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
          << c.name << ": the replaced file keeps its permissions";
    }
    EXPECT_EQ(Names(dir_ / "b"), std::vector<std::string>{target.filename().string()}) << c.name;
  }
}

// A pipe cannot be replaced by a rename: it is written in place, MAT-files (which need a
// file to seek in) through a copy.
TEST_F(OutputFileTest, APipeIsWrittenInPlace) {
  for (const Format format : {Format::kJson, Format::kCsv, Format::kMat}) {
    const fs::path fifo = dir_ / "a" / "pipe";
    // mkfifo fails if the path exists, so the pipe of the previous format has to go; on the first
    // turn there is nothing to remove and that is no error.
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a pipe for writing blocks until someone opens it for reading, so the reader needs
    // its own thread. The text may be looked at only after join().
    std::thread reader([&] { received = ReadAll(fifo); });
    results::WriteFile(fifo.string(), format, vars_);
    reader.join();
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    if (format == Format::kJson) {
      EXPECT_EQ(nlohmann::json::parse(received), nlohmann::json::parse(R"({"x": [2]})"));
    } else if (format == Format::kCsv) {
      EXPECT_EQ(received, "time\n");  // x is no log: the table is empty
    } else {
      // A match at position 0 means the output starts with the MAT-file header text.
      EXPECT_EQ(received.rfind("MATLAB 5.0 MAT-file", 0), 0u);
    }
    EXPECT_EQ(Names(dir_ / "a"), std::vector<std::string>{"pipe"});
  }
}

// Gives the id of a process that has ended. The child leaves through _exit so that it runs none of
// the test program's exit handlers, and waitpid reaps it, since an unreaped child would still
// count as existing.
pid_t DeadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

TEST_F(OutputFileTest, TheNextWriteRemovesStaleTemporariesOfItsOwnTargetOnly) {
  const std::string dead = std::to_string(DeadPid());
  const std::string live = std::to_string(getpid());
  // Only the first name is stale for out.json. The second carries the id of this running process,
  // so its writer may still be busy, and the third belongs to another target; both must stay.
  for (const std::string& name :
       {"out.json.tmp-" + dead + "-a1b2c3", "out.json.tmp-" + live + "-d4e5f6",
        "other.json.tmp-" + dead + "-g7h8i9"}) {
    std::ofstream(dir_ / "a" / name) << "partial";
  }
  results::WriteFile((dir_ / "a" / "out.json").string(), Format::kJson, vars_);
  EXPECT_EQ(Names(dir_ / "a"),
            (std::vector<std::string>{"other.json.tmp-" + dead + "-g7h8i9", "out.json",
                                      "out.json.tmp-" + live + "-d4e5f6"}));
}

}  // namespace
}  // namespace sfsim::mx::testing
