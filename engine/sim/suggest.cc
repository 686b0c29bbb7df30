/*
 * Picks the candidate name nearest to a misspelt word and phrases it as a question: didYouMean
 * formats what closestName selects, and closestName scores each candidate with editDistance.
 * Nothing is kept between calls.
 */
#include "engine/sim/suggest.h"

#include <algorithm>
#include <cctype>

namespace sfsim {
namespace {

// tolower is undefined for negative values other than EOF, which a plain char above 127 can be,
// hence the cast.
char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Optimal string alignment distance between the lower-case forms of a and b.
std::size_t editDistance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  // Three rows: the one before the previous is needed for transpositions.
  std::vector<std::size_t> older(m + 1), prev(m + 1), cur(m + 1);
  for (std::size_t j = 0; j <= m; ++j) prev[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1])) {
        // Crossed neighbours cost one edit beyond the prefixes before both pairs: "gian" against
        // "gain" gives 1 here, where substitutions alone give 2.
        cur[j] = std::min(cur[j], older[j - 2] + 1);
      }
    }
    // After both swaps prev holds the row just finished, and cur an old row that the next pass
    // overwrites.
    older.swap(prev);
    prev.swap(cur);
  }
  return prev[m];
}

}  // namespace

std::optional<std::string> closestName(std::string_view word,
                                       const std::vector<std::string>& candidates) {
  if (word.empty() || std::find(candidates.begin(), candidates.end(), word) != candidates.end()) {
    return std::nullopt;
  }
  const std::size_t limit = std::max<std::size_t>(1, word.size() / 3);
  const std::string* best = nullptr;
  // Starting one past the limit lets the strict comparison below enforce it: 7 letters allow 2
  // edits, 2 letters allow 1.
  std::size_t bestDistance = limit + 1;
  for (const std::string& c : candidates) {
    const std::size_t d = editDistance(word, c);
    if (d < bestDistance) {
      best = &c;
      bestDistance = d;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::string didYouMean(std::string_view word, const std::vector<std::string>& candidates) {
  const std::optional<std::string> name = closestName(word, candidates);
  return name ? "; did you mean \"" + *name + "\"?" : std::string();
}

}  // namespace sfsim
