// The execution order (direct feedthrough first, ties by model order), algebraic loops,
// and the per-step call lists grouped by rate.
#include "engine/sim/simulation_impl.h"

#include <algorithm>
#include <functional>
#include <queue>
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
  std::priority_queue<int, std::vector<int>, std::greater<int>> ready;
  for (std::size_t b = 0; b < n; ++b) {
    if (indegree[b] == 0) ready.push(static_cast<int>(b));
  }
  order.clear();
  while (!ready.empty()) {
    const int b = ready.top();
    ready.pop();
    order.push_back(b);
    for (int d : next[b]) {
      if (--indegree[d] == 0) ready.push(d);
    }
  }
  if (order.size() < n) throwAlgebraicLoop(prev, indegree);
  orderOf.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) orderOf[order[i]] = static_cast<int>(i);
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
