// Shared by the harness tests of Ringcell, Ringset, tessera and Sinesum: the block tests'
// common ground, and the resonator parameter record filled from plain rows.
#pragma once

#include <vector>

#include "tests/support/block_harness.h"

namespace resonators_test {

using namespace block_test;

// A ResParam with rows z, w, r (as given) and d.
inline void SetResParam(CompositeValue& p, const std::vector<cd>& z, const std::vector<cd>& w,
                        const std::vector<double>& r, double d) {
  Fill(*p.complexItem(ResParamField::z), 1, static_cast<std::int32_t>(z.size()), z);
  Fill(*p.complexItem(ResParamField::w), 1, static_cast<std::int32_t>(w.size()), w);
  Fill(*p.realItem(ResParamField::r), 1, static_cast<std::int32_t>(r.size()), r);
  Fill(*p.realItem(ResParamField::d), 1, 1, {d});
}

}  // namespace resonators_test
