// Each test runs inside a run of the array runtime and must leave nothing alive.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/mx/runtime.h"

namespace sfsim::mx::testing {

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginRun();
    base_ = Count();
  }
  void TearDown() override {
    EndRun();
    ClearWorkspace();
    const Census end = Count();
    EXPECT_EQ(end.arrays, base_.arrays) << "arrays left alive";
    EXPECT_EQ(end.blocks, base_.blocks) << "memory blocks left alive";
  }
  // Arrays alive beyond those alive when the test started.
  std::size_t LiveArrays() const { return Count().arrays - base_.arrays; }
  std::size_t LiveBlocks() const { return Count().blocks - base_.blocks; }

 private:
  Census base_{};
};

// A RunTest with an empty folder of its own (dir_), named after the test and removed after it.
class FolderRunTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("sf_") + info->test_suite_name() + "_" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = std::filesystem::path(::testing::TempDir()) / name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    RunTest::TearDown();
  }
  std::filesystem::path dir_;
};

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace sfsim::mx::testing
