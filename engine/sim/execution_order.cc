// The execution order, algebraic loops, and the per-step call lists grouped by rate.
//
// A block whose input has direct feedthrough runs after the block that drives it. Among
// the blocks free to run next, the one of the lowest priority runs first (a block without
// one counts as 0), and of equal priorities the one listed first in the model: the tie
// rule. Where the tie rule alone ordered two blocks joined by a line of a registered type
// (a handle, whose value the driver may rewrite in its update; not a constant's), the
// order is noted, so that `sfsim check` can tell the user which one it was and how to
// choose.
#include "engine/sim/simulation_impl.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <set>
#include <string>
#include <vector>

namespace sfsim {

void Simulation::Impl::orderBlocks() {
  const std::size_t n = blocks.size();
  std::vector<std::vector<int>> next(n), prev(n);
  std::vector<int> indegree(n, 0);
  for (const Connection& c : connections) {
    if (inPort(c.dst, c.dstPort).directFeedThrough == 0) continue;
    next[c.src].push_back(c.dst);
    prev[c.dst].push_back(c.src);
    ++indegree[c.dst];
  }
  // (priority, place in the model): the smallest runs first.
  using Key = std::pair<int, int>;
  std::priority_queue<Key, std::vector<Key>, std::greater<Key>> ready;
  for (std::size_t b = 0; b < n; ++b) {
    if (indegree[b] == 0) ready.push({priorityOf(static_cast<int>(b)), static_cast<int>(b)});
  }
  order.clear();
  while (!ready.empty()) {
    const int b = ready.top().second;
    ready.pop();
    order.push_back(b);
    for (int d : next[b]) {
      if (--indegree[d] == 0) ready.push({priorityOf(d), d});
    }
  }
  if (order.size() < n) throwAlgebraicLoop(prev, indegree);
  orderOf.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) orderOf[order[i]] = static_cast<int>(i);
  noteTies(next);
}

int Simulation::Impl::priorityOf(int b) const {
  return model.blocks[b].priority.value_or(0);
}

void Simulation::Impl::noteTies(const std::vector<std::vector<int>>& next) {
  orderNotes.clear();
  const std::size_t n = blocks.size();
  // Whether `to` depends on `from` through direct feedthrough, by a walk from `from`.
  std::vector<char> seen(n);
  std::vector<int> stack;
  auto reaches = [&](int from, int to) {
    std::fill(seen.begin(), seen.end(), 0);
    stack.assign(1, from);
    while (!stack.empty()) {
      const int b = stack.back();
      stack.pop_back();
      if (b == to) return true;
      for (int d : next[b]) {
        if (!seen[d]) seen[d] = 1, stack.push_back(d);
      }
    }
    return false;
  };
  std::set<std::pair<int, int>> noted;
  for (const Connection& c : connections) {
    if (c.src == c.dst || types.isBuiltIn(outPort(c.src, c.srcPort).dataType)) continue;
    if (priorityOf(c.src) != priorityOf(c.dst)) continue;  // the user's choice
    if (blocks[c.src]->outputsConstant()) continue;        // the same value at every step
    const std::pair<int, int> pair{std::min(c.src, c.dst), std::max(c.src, c.dst)};
    if (noted.count(pair) || reaches(c.src, c.dst) || reaches(c.dst, c.src)) continue;
    noted.insert(pair);
    const bool driverFirst = orderOf[c.src] < orderOf[c.dst];
    orderNotes.push_back({blocks[driverFirst ? c.src : c.dst]->name(),
                          blocks[driverFirst ? c.dst : c.src]->name(), lineLabel(c), c.desc->line,
                          driverFirst});
  }
}

void Simulation::Impl::throwAlgebraicLoop(const std::vector<std::vector<int>>& prev,
                                          const std::vector<int>& indegree) const {
  const int n = static_cast<int>(blocks.size());
  int v = 0;
  while (indegree[v] == 0) ++v;
  std::vector<int> path, seenAt(n, -1);
  while (seenAt[v] < 0) {
    seenAt[v] = static_cast<int>(path.size());
    path.push_back(v);
    int best = -1;
    for (int p : prev[v]) {
      if (indegree[p] > 0 && (best < 0 || p < best)) best = p;
    }
    v = best;
  }
  std::vector<int> loop(path.begin() + seenAt[v], path.end());
  std::reverse(loop.begin(), loop.end());
  std::rotate(loop.begin(), std::min_element(loop.begin(), loop.end()), loop.end());
  std::string text = "algebraic loop: ";
  for (int b : loop) text += blocks[b]->name() + " -> ";
  throw ModelError(where(0) + text + blocks[loop.front()]->name());
}

void Simulation::Impl::buildCallLists() {
  rateSteps.clear();
  std::vector<int> rateOf(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const std::pair<std::int64_t, std::int64_t> key{rates[b].periodSteps, rates[b].offsetSteps};
    auto it = std::find(rateSteps.begin(), rateSteps.end(), key);
    rateOf[b] = static_cast<int>(it - rateSteps.begin());
    if (it == rateSteps.end()) rateSteps.push_back(key);
  }
  countdown.assign(rateSteps.size(), 0);
  hit.assign(rateSteps.size(), 0);
  outputCalls.clear();
  updateCalls.clear();
  for (int b : order) {
    SimStruct* S = blocks[b]->S();
    if (S->callbacks.mdlOutputs) {
      outputCalls.push_back(
          {S->callbacks.mdlOutputs, S, b, rateOf[b], blocks[b]->outputsConstant()});
    }
    if (S->callbacks.mdlUpdate) {
      updateCalls.push_back({S->callbacks.mdlUpdate, S, b, rateOf[b], false});
    }
  }
  liveOutputCalls.reserve(outputCalls.size());
  hookMessage.reserve(256);
}

}  // namespace sfsim
