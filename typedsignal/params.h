// Dialog values for the per-step callbacks, cached the Simulink way: the value store keeps
// the truncated values, filled when the block calls RefreshParamCache in mdlStart and
// again in its mdlProcessParameters, which the host calls after mdlCheckParameters has
// accepted tuned values and before the next step.
//
//   static void mdlProcessParameters(SimStruct* S) { RefreshParamCache(S); }
//   ...
//   const bool feedback = CachedIntParam(S, kFeedbackParam) != 0;
#pragma once

#include <cstdint>

#include "host/sfunction.h"
#include "typedsignal/scaffolding.h"

// Reads the first ParamCache::kMaxParams dialog values into the value store's cache (as
// IntParam reads them; 0 for a value the model does not give). Nothing without a store.
void RefreshParamCache(SimStruct* S);

// IntParam(S, i) as the cache last read it. Without a store (before mdlStart) or for an
// index beyond the cache, the parameter is read directly.
inline std::int32_t CachedIntParam(const SimStruct* S, int_T i) {
  void** entry = PWorkEntry(S, 0);
  const auto* store = entry != nullptr ? static_cast<const ValueStore*>(*entry) : nullptr;
  if (store == nullptr || i < 0 || i >= ParamCache::kMaxParams) [[unlikely]]
    return IntParam(S, i);
  return store->paramCache.values[i];
}
