// The run: mdlStart, the steps at each rate's hits, mdlTerminate for every started
// block, and the first failure reported with its time.
#include "engine/sim/simulation_impl.h"
#include "engine/sim/value_text.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>

namespace sfsim {

// Inlined into the step loop: out of line, its calls cost more than an empty step.
template <bool kTestHits>
[[gnu::always_inline]] inline const Simulation::Impl::Call* Simulation::Impl::runCalls(
    const Call* first, const Call* last, const unsigned char* hits) {
  // Read per list: read once for the whole run, they lived across every call of a step on
  // the stack, and a hook asked after every callback cost up to 0.7 ns more a callback.
  const HostHooks hooks = options.hooks;
  const bool* ask = AskHookFlag(hooks);
  for (const Call* c = first; c != last; ++c) {
    if (kTestHits && !hits[c->rate]) continue;
    c->fn(c->S, 0);
    if (c->S->errorStatus != nullptr ||
        (*ask && hooks.afterCallback(hooks.context, &hookMessage))) {
      return c;
    }
  }
  return nullptr;
}

void Simulation::Impl::fail(std::optional<BlockError>& failure, int b, const std::string& message) {
  blocks[b]->S()->errorStatus = nullptr;  // a later run starts clean
  if (failure) return;
  failure.emplace(blocks[b]->name(), blocks[b]->sfunction(), message,
                  where(model.blocks[b].line) + "at t = " + numberText(timing.t) + ": ",
                  blamed(b, message));
}

void Simulation::Impl::checkRunCallback(std::optional<BlockError>& failure, int b) {
  std::string message;
  if (detail::callbackFailed(blocks[b]->S(), options.hooks, message)) fail(failure, b, message);
}

void Simulation::Impl::stepFailed(std::optional<BlockError>& failure, const Call& c) {
  std::string message;
  if (c.S->errorStatus != nullptr) {
    detail::callbackFailed(c.S, options.hooks, message);
  } else {
    message.swap(hookMessage);
  }
  fail(failure, c.block, message);
}

void Simulation::Impl::run(const std::function<void(double)>& progress) {
  compile();
  lastRun = RunResult{0, start, false};
  std::fill(signals.begin(), signals.end(), SignalChunk{});
  for (auto& block : blocks) block->resetPWork();
  timing.tStart = start;
  timing.tFinal = stop;
  timing.t = start;

  // Blocks whose mdlStart ran (the failing one included) get mdlTerminate.
  std::size_t started = 0;
  std::optional<BlockError> failure;
  for (int b : order) {
    SimStruct* S = blocks[b]->S();
    ++started;
    if (S->callbacks.mdlStart == nullptr) continue;
    S->callbacks.mdlStart(S);
    checkRunCallback(failure, b);
    if (failure) break;
  }

  if (!failure) {
    for (std::size_t r = 0; r < rateSteps.size(); ++r) countdown[r] = rateSteps[r].second;
    const std::size_t progressEvery = std::max<std::size_t>(1, steps / 100);
    std::size_t nextProgress = progress ? 0 : std::numeric_limits<std::size_t>::max();
    const std::atomic<int>* stopRequest = options.stopRequest;
    liveOutputCalls.assign(outputCalls.begin(), outputCalls.end());
    auto isOnce = [](const Call& c) { return c.once; };
    auto onceLeft = std::count_if(outputCalls.begin(), outputCalls.end(), isOnce);
    // The step loop reads its tables through locals: a store to a hit flag (a char) may
    // alias anything, and would make the compiler load each table again at every step.
    const std::pair<std::int64_t, std::int64_t>* periods = rateSteps.data();
    std::int64_t* left = countdown.data();
    unsigned char* hits = hit.data();
    const std::size_t rateCount = rateSteps.size();
    const Call* updates = updateCalls.data();
    const Call* updatesEnd = updates + updateCalls.size();
    const Call* outputs = liveOutputCalls.data();
    const Call* outputsEnd = outputs + liveOutputCalls.size();
    // One rate due at every step, as in most models: every call runs at every step, and no
    // countdown or hit flag needs touching after the first.
    const bool everyStep =
        rateCount == 1 && periods[0] == std::pair<std::int64_t, std::int64_t>{1, 0};
    if (everyStep) hits[0] = 1;
    for (std::size_t k = 0; k < steps; ++k) {
      if (stopRequest != nullptr && stopRequest->load(std::memory_order_relaxed) != 0) {
        lastRun.stopped = true;
        break;
      }
      if (k == nextProgress) {
        progress(static_cast<double>(k) / static_cast<double>(steps));
        nextProgress += progressEvery;
      }
      timing.t = start + static_cast<double>(k) * step;
      if (!tunes.empty()) [[unlikely]] {
        if (!applyTunes(failure)) break;
      }
      const Call* failed;
      if (everyStep) {
        failed = runCalls<false>(outputs, outputsEnd, hits);
        if (failed == nullptr) failed = runCalls<false>(updates, updatesEnd, hits);
      } else {
        for (std::size_t r = 0; r < rateCount; ++r) {
          const bool due = left[r] == 0;
          hits[r] = due;
          left[r] = due ? periods[r].first - 1 : left[r] - 1;
        }
        failed = runCalls<true>(outputs, outputsEnd, hits);
        if (failed == nullptr) failed = runCalls<true>(updates, updatesEnd, hits);
      }
      lastRun.stepsDone = k + 1;
      lastRun.lastTime = timing.t;
      if (failed != nullptr) {
        stepFailed(failure, *failed);
        break;
      }
      if (onceLeft != 0) [[unlikely]] {
        // A constant's output, made at its first hit, stays in its buffer.
        std::erase_if(liveOutputCalls, [this](const Call& c) { return c.once && hit[c.rate]; });
        onceLeft = std::count_if(liveOutputCalls.begin(), liveOutputCalls.end(), isOnce);
        outputs = liveOutputCalls.data();
        outputsEnd = outputs + liveOutputCalls.size();
      }
    }
    if (!failure && !lastRun.stopped && progress) progress(1.0);
  }

  // A run that ended before the step a tuned value waited for leaves it for the next run.
  for (std::size_t i = 0; i < started; ++i) {
    const int b = order[i];
    SimStruct* S = blocks[b]->S();
    if (S->callbacks.mdlTerminate == nullptr) continue;
    S->callbacks.mdlTerminate(S);
    checkRunCallback(failure, b);
  }
  if (failure) throw *failure;
}

bool Simulation::Impl::applyTunes(std::optional<BlockError>& failure) {
  std::vector<Tune> waiting;
  waiting.swap(tunes);
  bool ok = true;
  for (const Tune& t : waiting) {
    if (!ok) {
      mxDestroyArray(t.value);
      continue;
    }
    std::string message;
    ok = detail::TuneParameter(*blocks[t.block], model.blocks[t.block].params, t.index, t.value,
                               true, options.hooks, message);
    if (!ok) fail(failure, t.block, message);
  }
  // The vector keeps its capacity for the next tuned values.
  waiting.clear();
  if (tunes.empty()) tunes.swap(waiting);
  return ok;
}

Simulation::Impl::~Impl() {
  for (const Tune& t : tunes) mxDestroyArray(t.value);
}

void Simulation::tuneParameter(const std::string& block, int index, mxArray* value) {
  const auto& blocks = impl_->model.blocks;
  const auto it = std::find_if(blocks.begin(), blocks.end(),
                               [&](const BlockDesc& d) { return d.name == block; });
  const bool known = it != blocks.end() && index >= 0 &&
                     static_cast<std::size_t>(index) < it->params.size() && value != nullptr;
  if (!known) {
    if (value != nullptr) mxDestroyArray(value);
    throw ModelError(it == blocks.end() ? "no block '" + block + "' to tune"
                     : value == nullptr ? "no value to tune block '" + block + "' with"
                                        : "block '" + block + "' has no dialog parameter " +
                                              std::to_string(index + 1));
  }
  impl_->tunes.push_back({static_cast<int>(it - blocks.begin()), index, value});
}

}  // namespace sfsim
