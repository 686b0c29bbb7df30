/*
 * Turns a block's tables into Simulink port settings and into heap objects that live between
 * callbacks. Pointer work entry 0 holds the value store and entry 1 the trigger list, so the two
 * entries requested by SetDefaultSizes must exist before CreateValueStore runs. That call only
 * copies the slot rows; AllocateValues then builds the objects, and DestroyValueStore reads the
 * same rows to destroy them with the matching type and count.
 */
#include "typedsignal/scaffolding.h"

#include <new>
#include <utility>

#include "typedsignal/complex.h"
#include "typedsignal/composite.h"
#include "typedsignal/matrix.h"

namespace {

// The table must contain its end row, since nothing else stops the count. Two ports followed by an
// end row give 2.
template <typename Row>
std::int32_t RowsBefore(const Row* table, bool (*isEnd)(const Row&)) {
  std::int32_t n = 0;
  while (!isEnd(table[n])) ++n;
  return n;
}

// `count` objects built in one contiguous array, destroyed in reverse order.
template <typename T, typename... Args>
T* NewValues(std::int32_t count, Args&&... args) {
  void* raw = ::operator new(sizeof(T) * static_cast<std::size_t>(count), std::nothrow);
  if (raw == nullptr) return nullptr;
  T* values = static_cast<T*>(raw);
  // The same arguments are forwarded to each element in turn, so they must be values that a move
  // leaves intact, like the 0.0 and the type code passed by NewSlot.
  for (std::int32_t j = 0; j < count; ++j) new (values + j) T(std::forward<Args>(args)...);
  return values;
}

// T and count must be those given to NewValues: the destructors are run by hand, and the raw block
// goes back through the operator delete that matches its allocation.
template <typename T>
void DeleteValues(void* slot, std::int32_t count) {
  T* values = static_cast<T*>(slot);
  for (std::int32_t j = count - 1; j >= 0; --j) values[j].~T();
  ::operator delete(slot);
}

void* NewSlot(const SlotSpec& row) {
  // Only a count of 0 ends a slot table, so a row with a negative count can get here; it receives
  // no storage.
  if (row.count < 1) return nullptr;
  const TypeCode code = row.typeCode;
  if (code == TypeCode::Double) return NewValues<double>(row.count, 0.0);
  if (code == TypeCode::CpxDouble) return NewValues<Complex>(row.count);
  if (IsRealMatrixType(code)) return NewValues<RealMatrix>(row.count);
  if (IsComplexMatrixType(code)) return NewValues<ComplexMatrix>(row.count);
  if (IsComposite(code)) return NewValues<CompositeValue>(row.count, code);
  return nullptr;  // Dynamic (the block's own) or not a type at all
}

// The type tests must stay in step with NewSlot, or a slot would leak or be destroyed as the wrong
// type. A Dynamic slot is not freed here; its contents remain the block's to release.
void DeleteSlot(const SlotSpec& row, void* slot) {
  if (slot == nullptr) return;
  const TypeCode code = row.typeCode;
  if (code == TypeCode::Double) DeleteValues<double>(slot, row.count);
  if (code == TypeCode::CpxDouble) DeleteValues<Complex>(slot, row.count);
  if (IsRealMatrixType(code)) DeleteValues<RealMatrix>(slot, row.count);
  if (IsComplexMatrixType(code)) DeleteValues<ComplexMatrix>(slot, row.count);
  if (IsComposite(code)) DeleteValues<CompositeValue>(slot, row.count);
}

}  // namespace

bool DeclareParams(SimStruct* S, int_T n) {
  ssSetNumSFcnParams(S, n);
  // False when the model supplies a different number of parameters than the n just declared.
  return ssGetSFcnParamsCount(S) == n;
}

void SetDefaultSizes(SimStruct* S) {
  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, 1);
  ssSetNumSampleTimes(S, 1);
  ssSetNumPWork(S, 2);
  ssSetNumRWork(S, 0);
  ssSetNumIWork(S, 0);
  ssSetNumNonsampledZCs(S, 0);
  ssSetNumModes(S, 0);
  ssSetOptions(S, 0);
}

void InitTypedBlock(SimStruct* S) {
  RegisterSignalTypes(S);
  SetDefaultSizes(S);
}

void SetInputPort(SimStruct* S, const InputPortSpec& row, int_T i) {
  ssSetInputPortWidth(S, i, row.width);
  ssSetInputPortDirectFeedThrough(S, i, row.directFeedThrough);
  const DTypeSetting type = TypeCodeToDTypeId(row.typeCode);
  ssSetInputPortDataType(S, i, type.id);
  ssSetInputPortComplexSignal(S, i, type.complexity);
}

void SetOutputPort(SimStruct* S, const OutputPortSpec& row, int_T i) {
  ssSetOutputPortWidth(S, i, row.width);
  const DTypeSetting type = TypeCodeToDTypeId(row.typeCode);
  ssSetOutputPortDataType(S, i, type.id);
  ssSetOutputPortComplexSignal(S, i, type.complexity);
}

bool SetInputPorts(SimStruct* S, const InputPortSpec* table) {
  if (table == nullptr) {
    ssSetNumInputPorts(S, 0);
    return true;
  }
  // A negative width, such as DYNAMICALLY_SIZED (-1), is an ordinary row; only 0 ends the table.
  const std::int32_t n =
      RowsBefore<InputPortSpec>(table, [](const InputPortSpec& r) { return r.width == 0; });
  if (ssSetNumInputPorts(S, n) == 0) return false;
  for (std::int32_t i = 0; i < n; ++i) SetInputPort(S, table[i], i);
  return true;
}

bool SetOutputPorts(SimStruct* S, const OutputPortSpec* table) {
  if (table == nullptr) {
    ssSetNumOutputPorts(S, 0);
    return true;
  }
  const std::int32_t n =
      RowsBefore<OutputPortSpec>(table, [](const OutputPortSpec& r) { return r.width == 0; });
  if (ssSetNumOutputPorts(S, n) == 0) return false;
  for (std::int32_t i = 0; i < n; ++i) SetOutputPort(S, table[i], i);
  return true;
}

void CreateValueStore(SimStruct* S, const SlotSpec* table) {
  void** pw = PWorkEntry(S, 0);
  if (pw == nullptr) return;  // nowhere to keep it: the store would only leak
  *pw = nullptr;
  if (table == nullptr) return;
  const std::int32_t n =
      RowsBefore<SlotSpec>(table, [](const SlotSpec& r) { return r.count == 0; });
  // A table that is too long is refused whole, not cut short: the entry stays null and
  // AllocateValues then does nothing.
  if (n > ValueStore::kMaxSlots) return;
  auto* store = new (std::nothrow) ValueStore;
  if (store == nullptr) return;
  store->count = n;
  for (std::int32_t k = 0; k < n; ++k) store->rows[k] = table[k];
  *pw = store;
}

void AllocateValues(SimStruct* S) {
  void** pw = PWorkEntry(S, 0);
  if (pw == nullptr || *pw == nullptr) return;
  auto* store = static_cast<ValueStore*>(*pw);
  for (std::int32_t k = 0; k < store->count; ++k) {
    // A slot already filled is kept: refilling it would lose its values.
    if (store->slots[k] == nullptr) store->slots[k] = NewSlot(store->rows[k]);
  }
}

void DestroyValueStore(SimStruct* S) {
  void** pw = PWorkEntry(S, 0);
  if (pw == nullptr || *pw == nullptr) return;
  auto* store = static_cast<ValueStore*>(*pw);
  // The slots go before the store, which holds the rows and addresses needed to free them.
  for (std::int32_t k = 0; k < store->count; ++k) DeleteSlot(store->rows[k], store->slots[k]);
  delete store;
  *pw = nullptr;  // a second terminate finds nothing to free twice
}

void DestroyTriggerList(SimStruct* S) {
  void** pw = PWorkEntry(S, 1);
  if (pw == nullptr || *pw == nullptr) return;
  auto* list = static_cast<TriggerList*>(*pw);
  delete[] list->entries;
  delete list;
  *pw = nullptr;
}

void InheritedSampleTime(SimStruct* S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}
