// "Did you mean": the likely intended name when a model or a command line names
// something that does not exist (a plug-in, a built-in, a key, a block).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfsim {

// The candidate `word` most likely misspells: one equal to it but for case, else the
// nearest by edit distance (a swap of neighbours counts as one edit, case is ignored)
// when that distance is at most a third of the word's length, and at least 1. The
// first of equally near candidates wins. Nothing when no candidate is that near, or
// when `word` is itself a candidate.
std::optional<std::string> closestName(std::string_view word,
                                       const std::vector<std::string>& candidates);

// "; did you mean \"NAME\"?" for the closest candidate, or empty.
std::string didYouMean(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace sfsim
