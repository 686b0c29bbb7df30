// The data types of one model: Simulink's built-in numeric types under their fixed ids,
// and the names blocks register, which share one id per name across all blocks of the
// model so that ports of the same type name connect.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "host/simstruct.h"

namespace sfsim {

class DataTypeRegistry {
 public:
  static constexpr DTypeId kFirstRegisteredId = 14;

  // The id of `name`, registering it when new; INVALID_DTYPE_ID for a null or empty
  // name or a built-in name.
  DTypeId registerType(const char* name);
  // Nonzero on success: only registered types take a size (> 0) or a zero value. A type
  // keeps the first size it is given: every buffer of the type is laid out by it, so a
  // different size is refused, and `*refusal` (when given) then points to a message
  // that lives as long as the registry.
  int setSize(DTypeId id, int size, const char** refusal = nullptr);
  int setZero(DTypeId id, const void* zero);

  bool known(DTypeId id) const;
  bool isBuiltIn(DTypeId id) const { return id >= SS_DOUBLE && id <= SS_BOOLEAN; }
  int size(DTypeId id) const;          // 0 when unknown or not yet sized
  const char* name(DTypeId id) const;  // null when unknown
  DTypeId id(const char* name) const;  // INVALID_DTYPE_ID when unknown
  // A name for messages: the type's name, or "type id N" for an unknown id.
  std::string describe(DTypeId id) const;

 private:
  struct Registered {
    std::string name;
    int size = 0;
    bool hasZero = false;
  };
  Registered* find(DTypeId id);
  const Registered* find(DTypeId id) const { return const_cast<DataTypeRegistry*>(this)->find(id); }
  std::vector<Registered> registered_;  // id = kFirstRegisteredId + index
  std::list<std::string> refusals_;     // stable addresses for the messages handed out
};

}  // namespace sfsim
