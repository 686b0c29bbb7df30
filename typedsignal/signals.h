// Typed access to signals and to the value store, for the per-step callbacks: inline,
// nothing beyond the pointer reads a cast would do, but checked by the compiler.
//
//   const RealMatrix* v = InputValue<RealMatrix>(S, kInVector);   // null: no value yet
//   CompositeValue* p = SlotValues<CompositeValue>(S, kSlotParams);
//   SetOutputHandle(S, kOutParams, p);
//
// A registered-type signal element is a handle: a pointer-wide word holding the address
// of the value object, or null. Element k of an input points at that word.
#pragma once

#include <type_traits>

#include "host/sfunction.h"
#include "typedsignal/complex.h"
#include "typedsignal/composite.h"
#include "typedsignal/matrix.h"
#include "typedsignal/scaffolding.h"

// The objects a handle can lead to.
template <typename T>
concept HandleTarget = std::is_same_v<T, RealMatrix> || std::is_same_v<T, ComplexMatrix> ||
    std::is_same_v<T, CompositeValue>;

// The objects a value store slot can hold.
template <typename T>
concept SlotValue = HandleTarget<T> || std::is_same_v<T, double> || std::is_same_v<T, Complex>;

// ---- Inputs

// The handle on element k of an input of a registered type, untyped (for blocks that
// pass handles on without reading them).
inline const void* InputHandle(const SimStruct* S, int_T port, int_T k = 0) {
  return *static_cast<const void* const*>(ssGetInputPortSignalPtrs(S, port)[k]);
}

// The value object behind element k of an input; null when there is no value.
template <HandleTarget T>
inline const T* InputValue(const SimStruct* S, int_T port, int_T k = 0) {
  return static_cast<const T*>(InputHandle(S, port, k));
}

// Element k of a real double input.
inline double InputReal(const SimStruct* S, int_T port, int_T k = 0) {
  return *ssGetInputPortRealSignalPtrs(S, port)[k];
}

// Element k of a complex double input.
inline const Complex& InputComplex(const SimStruct* S, int_T port, int_T k = 0) {
  return *static_cast<const Complex*>(ssGetInputPortSignalPtrs(S, port)[k]);
}

// ---- Outputs

// Writes a handle into element k of an output of a registered type.
inline void SetOutputHandle(const SimStruct* S, int_T port, const void* handle, int_T k = 0) {
  static_cast<const void**>(ssGetOutputPortSignal(S, port))[k] = handle;
}

// The buffer of a complex double output.
inline Complex* OutputComplex(const SimStruct* S, int_T port) {
  return static_cast<Complex*>(ssGetOutputPortSignal(S, port));
}

// ---- Value store and triggers (valid from mdlStart to mdlTerminate)

inline ValueStore* GetValueStore(const SimStruct* S) {
  return static_cast<ValueStore*>(ssGetPWork(S)[0]);
}

// The first of the values of slot k; the slot's TypeCode must hold T.
template <SlotValue T>
inline T* SlotValues(const SimStruct* S, int k) {
  return static_cast<T*>(GetValueStore(S)->slots[k]);
}

// Slot k of TypeCode Dynamic: the block keeps whatever it wants there and frees it.
inline void*& SlotPointer(const SimStruct* S, int k) {
  return GetValueStore(S)->slots[k];
}

// Null when the block has no list (none was asked for, or it could not be made).
inline TriggerList* GetTriggerList(const SimStruct* S) {
  void** entry = PWorkEntry(S, 1);
  return entry != nullptr ? static_cast<TriggerList*>(*entry) : nullptr;
}

// Evaluates trigger k of the block's list. A list that could not be made (or has no
// entry k) never fires, so every block may ask without checking first.
inline bool TriggerFires(const SimStruct* S, int k) {
  TriggerList* list = GetTriggerList(S);
  if (list == nullptr || k < 0 || k >= list->count) [[unlikely]]
    return false;
  return fires(list->entries[k], list->S);
}
