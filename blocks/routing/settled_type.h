// The type a block's ports were settled to, found once at start and read by every step.
// The ports keep their types for the whole run, and a catalogue lookup at every step
// would cost more than the few elements a routing block moves. It is kept as the type of
// the value store's one row, which never holds values.
#pragma once

#include "host/sfunction.h"
#include "typedsignal/catalogue.h"
#include "typedsignal/scaffolding.h"

namespace routing {

inline constexpr SlotSpec kSettledTypeRow[] = {{1, TypeCode::Dynamic}, kSlotsEnd};

// Creates the block's store holding `code`; call from mdlStart, free with
// DestroyValueStore in mdlTerminate.
inline void KeepSettledType(SimStruct* S, TypeCode code) {
  CreateValueStore(S, kSettledTypeRow);
  void** entry = PWorkEntry(S, 0);
  if (entry != nullptr && *entry != nullptr)
    static_cast<ValueStore*>(*entry)->rows[0].typeCode = code;
}

// Dynamic before start, or when the store could not be made: the step then moves nothing.
inline TypeCode SettledType(const SimStruct* S) {
  void** entry = PWorkEntry(S, 0);
  const auto* store = entry != nullptr ? static_cast<const ValueStore*>(*entry) : nullptr;
  return store != nullptr ? store->rows[0].typeCode : TypeCode::Dynamic;
}

}  // namespace routing
