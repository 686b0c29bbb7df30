// Each test runs inside a run of the array runtime and must leave nothing alive.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace sfsim::mx::testing
