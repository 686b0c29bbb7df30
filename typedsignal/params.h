// Dialog values for the per-step callbacks. A block's definition reads its dialog at
// every step, so a parameter tuned between steps takes effect at the next one; the value
// store keeps the truncated values and reads them again only when the host says a
// parameter changed.
//
//   const bool feedback = CachedIntParam(S, kFeedbackParam) != 0;
#pragma once

#include <bit>
#include <cstdint>

#include "host/simstruct.h"
#include "typedsignal/numeric.h"
#include "typedsignal/scaffolding.h"

// Reads every cached parameter again and notes the generation it read at.
void RefreshParamCache(const SimStruct* S, ParamCache& cache);

// Element 0 of parameter i as a double, read where `cache` found it while the host's
// parameter generation stays; a parameter that is no double array is read with
// mxGetScalar. For a host's own blocks that keep a ParamCache without a value store.
inline double CachedDoubleParam(const SimStruct* S, ParamCache& cache, int_T i) {
  if (cache.generation != ssGetSFcnParamsGeneration(S)) [[unlikely]]
    RefreshParamCache(S, cache);
  const double* element = i >= 0 && i < ParamCache::kMaxParams ? cache.element[i] : nullptr;
  return element != nullptr ? *element : mxGetScalar(ssGetSFcnParam(S, i));
}

// IntParam(S, i), from the value store's cache while the host's parameter generation and
// the watched element stay as they were at the last read. Without a store (before
// mdlStart), for an index the cache does not hold or a parameter that is no double
// array, the parameter is read directly.
inline std::int32_t CachedIntParam(const SimStruct* S, int_T i) {
  void** entry = PWorkEntry(S, 0);
  auto* store = entry != nullptr ? static_cast<ValueStore*>(*entry) : nullptr;
  if (store == nullptr || i < 0 || i >= ParamCache::kMaxParams) [[unlikely]]
    return IntParam(S, i);
  ParamCache& cache = store->paramCache;
  if (cache.generation != ssGetSFcnParamsGeneration(S)) [[unlikely]]
    RefreshParamCache(S, cache);
  const double* element = cache.element[i];
  if (element == nullptr) [[unlikely]]
    return IntParam(S, i);
  // Compared as bits, so a NaN written in place is kept as well as any number.
  if (std::bit_cast<std::uint64_t>(*element) != std::bit_cast<std::uint64_t>(cache.seen[i]))
      [[unlikely]] {
    cache.seen[i] = *element;
    cache.values[i] = TruncToInt32(*element);
  }
  return cache.values[i];
}
