// Shared by the harness tests of the routing blocks: the block tests' common ground, and
// comparing the elements the blocks move, NaN included.
#pragma once

#include <vector>

#include "tests/support/block_harness.h"

namespace routing_test {

using namespace block_test;

// How a test gives one dialog value: a factory, so tables of cases stay plain data.
using ParamMaker = mxArray* (*)();

// Doubles equal as values, NaN equal to NaN.
inline bool Same(double a, double b) {
  return (a != a && b != b) || a == b;
}
inline bool Same(cd a, cd b) {
  return Same(a.real(), b.real()) && Same(a.imag(), b.imag());
}

template <class T>
::testing::AssertionResult SameElements(const std::vector<T>& got, const std::vector<T>& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " elements, want " << want.size();
  for (std::size_t k = 0; k < got.size(); ++k) {
    if (!Same(got[k], want[k]))
      return ::testing::AssertionFailure()
             << "element " << k << " is " << got[k] << ", want " << want[k];
  }
  return ::testing::AssertionSuccess();
}

}  // namespace routing_test
