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

// One phasor of the given frequency and amplitude 1 on a Sinesum's inputs. The harness
// holds pointers to the matrices, so the caller keeps the record for the steps.
struct OnePhasor {
  RealMatrix f;
  ComplexMatrix a;
};

inline void FeedOnePhasor(sfsim::BlockHarness& h, OnePhasor& in, double frequency) {
  Fill(in.f, 1, 1, {frequency});
  Fill(in.a, 1, 1, {1.0});
  h.setInputHandle(0, 0, &in.f);
  h.setInputHandle(1, 0, &in.a);
}

}  // namespace resonators_test
