// Slotmerge and Slotsplit are mirror images: one wide port of N elements against N
// scalar ports, all of one data type and one complexity, elements moved one to one. What
// they share is kept here, as boxing.h is for Boxer and Unboxer; `wide` names the port of
// N elements (slotmerge's output, slotsplit's input).
#pragma once

#include "blocks/routing/settled_type.h"
#include "host/sfunction.h"
#include "typedsignal/catalogue.h"
#include "typedsignal/complex.h"

namespace routing {

// Serves both type callbacks: whichever port is offered a type, every port takes it.
inline void SetAllPortTypes(SimStruct* S, DTypeId id) {
  if (DTypeIdToTypeCode(id, COMPLEX_NO) == TypeCode::Dynamic) {
    ssSetErrorStatus(S, "Invalid signal type!");
    return;
  }
  for (int_T i = 0; i < ssGetNumInputPorts(S); ++i) ssSetInputPortDataType(S, i, id);
  for (int_T i = 0; i < ssGetNumOutputPorts(S); ++i) ssSetOutputPortDataType(S, i, id);
}

// The start check. A port of another complexity than the wide one would be read or
// written with the wrong element size; a registered type on a complex signal, or a type
// that never came through the type callback, has no element size the step knows. The
// element type is kept for the steps only when the check passes, so after a refused
// start a step moves nothing.
inline bool CheckSlotPorts(SimStruct* S, DTypeId wideType, int_T wideComplexity) {
  for (int_T i = 0; i < ssGetNumInputPorts(S); ++i) {
    if (ssGetInputPortComplexSignal(S, i) != wideComplexity) {
      ssSetErrorStatus(S, "All ports must have the same complexity");
      return false;
    }
  }
  for (int_T i = 0; i < ssGetNumOutputPorts(S); ++i) {
    if (ssGetOutputPortComplexSignal(S, i) != wideComplexity) {
      ssSetErrorStatus(S, "All ports must have the same complexity");
      return false;
    }
  }
  if (DTypeIdToTypeCode(wideType, wideComplexity) == TypeCode::Dynamic) {
    ssSetErrorStatus(S, "Invalid signal type!");
    return false;
  }
  return true;
}

// mdlStart of both blocks: the check, and the element type kept for the steps.
inline void SettleSlotPorts(SimStruct* S, DTypeId wideType, int_T wideComplexity) {
  const bool usable = CheckSlotPorts(S, wideType, wideComplexity);
  KeepSettledType(S, usable ? DTypeIdToTypeCode(wideType, wideComplexity) : TypeCode::Dynamic);
}

// Calls move.template operator()<T>() with T the element as it sits on the signal: a
// double, a Complex or a handle, as settled at start. A type refused at start moves
// nothing.
template <class Move>
void MoveByElementType(const SimStruct* S, Move&& move) {
  switch (SettledType(S)) {
    case TypeCode::Dynamic:
      break;
    case TypeCode::Double:
      move.template operator()<double>();
      break;
    case TypeCode::CpxDouble:
      move.template operator()<Complex>();
      break;
    default:
      move.template operator()<const void*>();
      break;
  }
}

}  // namespace routing
