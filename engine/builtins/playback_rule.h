// The three keys that say how FromFile and FromWorkspace play a recording back: between
// samples (`interpolation`), before the first (`before`) and after the last (`after`).
#pragma once

#include <optional>

#include "engine/builtins/builtins.h"
#include "engine/builtins/timed_samples.h"
#include "host/simstruct.h"

namespace sfsim::builtins::detail {

// The dialog parameter index of each of the three keys in a block's list.
struct PlaybackKeys {
  int interpolation;
  int before;
  int after;
};

// The first of the three texts that names no setting.
std::optional<ParamProblem> CheckPlaybackRule(const mxArray* const* params, PlaybackKeys keys);

// The rule the block's checked parameters name.
PlaybackRule PlaybackRuleOf(const SimStruct* S, PlaybackKeys keys);

}  // namespace sfsim::builtins::detail
