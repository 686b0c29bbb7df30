/*
 * Turns a block's three playback texts into a PlaybackRule; CheckPlaybackRule must have passed
 * first, because PlaybackRuleOf dereferences the parsed names without testing them.
 */
#include "engine/builtins/playback_rule.h"

#include <string>

#include "engine/builtins/common.h"

namespace sfsim::builtins::detail {

std::optional<ParamProblem> CheckPlaybackRule(const mxArray* const* params, PlaybackKeys keys) {
  const std::string within = TextOf(params[keys.interpolation]);
  if (!InterpolationNamed(within))
    return ParamProblem{keys.interpolation,
                        "must be \"linear\" or \"zoh\", not \"" + within + "\""};
  // `before` is tried ahead of `after`, so when both are wrong the problem carries the index of
  // `before`.
  for (int key : {keys.before, keys.after}) {
    const std::string text = TextOf(params[key]);
    if (!ExtrapolationNamed(text))
      return ParamProblem{key, "must be \"linear\", \"hold\" or \"zero\", not \"" + text + "\""};
  }
  return std::nullopt;
}

PlaybackRule PlaybackRuleOf(const SimStruct* S, PlaybackKeys keys) {
  const auto extrapolation = [S](int key) {
    return *ExtrapolationNamed(TextOf(ssGetSFcnParam(S, key)));
  };
  return {*InterpolationNamed(TextOf(ssGetSFcnParam(S, keys.interpolation))),
          extrapolation(keys.before), extrapolation(keys.after)};
}

}  // namespace sfsim::builtins::detail
