/*
 * Keeps the data types of a model in two ranges of ids: a fixed table for the built-in ones and a
 * growing list for names that blocks register. An id is an offset into one of the two, so lookups
 * by id need no search, while lookups by name compare strings. Registered entries are never
 * removed, which keeps ids valid for the registry's lifetime.
 */
#include "engine/sim/data_types.h"

#include <cstring>

namespace sfsim {
namespace {

struct BuiltIn {
  const char* name;
  int size;
};

// Indexed by BuiltInDTypeId.
constexpr BuiltIn kBuiltIns[] = {
    {"double", 8}, {"single", 4}, {"int8", 1},   {"uint8", 1},   {"int16", 2},
    {"uint16", 2}, {"int32", 4},  {"uint32", 4}, {"boolean", 1},
};

}  // namespace

// Id 14 maps to index 0 and id 16 to index 2. Ids 9 to 13 lie between the two ranges and belong to
// no type.
DataTypeRegistry::Registered* DataTypeRegistry::find(DTypeId id) {
  if (id < kFirstRegisteredId) return nullptr;
  const auto index = static_cast<std::size_t>(id - kFirstRegisteredId);
  return index < registered_.size() ? &registered_[index] : nullptr;
}

DTypeId DataTypeRegistry::registerType(const char* name) {
  if (name == nullptr || *name == '\0') return INVALID_DTYPE_ID;
  for (const BuiltIn& b : kBuiltIns) {
    if (std::strcmp(b.name, name) == 0) return INVALID_DTYPE_ID;
  }
  // A second block registering the same name receives the existing id, which lets their ports
  // match.
  for (std::size_t i = 0; i < registered_.size(); ++i) {
    if (registered_[i].name == name) return kFirstRegisteredId + static_cast<DTypeId>(i);
  }
  registered_.push_back(Registered{name});
  return kFirstRegisteredId + static_cast<DTypeId>(registered_.size() - 1);
}

// Size 0 means not yet set. After a first call with 8, another 8 succeeds and changes nothing,
// while a 4 returns 0 and leaves 8 in force.
int DataTypeRegistry::setSize(DTypeId id, int size, const char** refusal) {
  Registered* r = find(id);
  if (r == nullptr || size <= 0) return 0;
  if (r->size != 0 && r->size != size) {
    refusals_.push_back("data type \"" + r->name + "\" is registered with size " +
                        std::to_string(r->size) + ", not " + std::to_string(size));
    // The pointer stays good when further refusals are added, since a std::list does not move its
    // elements.
    if (refusal != nullptr) *refusal = refusals_.back().c_str();
    return 0;
  }
  r->size = size;
  return 1;
}

int DataTypeRegistry::setZero(DTypeId id, const void* zero) {
  // The zero value is not copied: its size is not known here, and the runtime's zero
  // of every registered type is all bits zero, the null handle.
  Registered* r = find(id);
  if (r == nullptr || zero == nullptr) return 0;
  r->hasZero = true;
  return 1;
}

bool DataTypeRegistry::known(DTypeId id) const {
  return isBuiltIn(id) || find(id) != nullptr;
}

int DataTypeRegistry::size(DTypeId id) const {
  if (isBuiltIn(id)) return kBuiltIns[id].size;
  const Registered* r = find(id);
  return r ? r->size : 0;
}

const char* DataTypeRegistry::name(DTypeId id) const {
  if (isBuiltIn(id)) return kBuiltIns[id].name;
  const Registered* r = find(id);
  return r ? r->name.c_str() : nullptr;
}

// The built-in ids equal their table indices, so the loop counter is itself the result.
DTypeId DataTypeRegistry::id(const char* name) const {
  if (name == nullptr) return INVALID_DTYPE_ID;
  for (int i = SS_DOUBLE; i <= SS_BOOLEAN; ++i) {
    if (std::strcmp(kBuiltIns[i].name, name) == 0) return i;
  }
  for (std::size_t i = 0; i < registered_.size(); ++i) {
    if (registered_[i].name == name) return kFirstRegisteredId + static_cast<DTypeId>(i);
  }
  return INVALID_DTYPE_ID;
}

// The dynamic marker is tested first because it is no type in the registry and would otherwise
// print as a bare number.
std::string DataTypeRegistry::describe(DTypeId id) const {
  if (id == DYNAMICALLY_TYPED) return "dynamic";
  const char* n = name(id);
  return n ? std::string(n) : "type id " + std::to_string(id);
}

}  // namespace sfsim
