// Everything that reads dialog parameters (MATLAB arrays): kept apart so the rest of the
// scaffolding needs no MATLAB array functions.
#include <cmath>
#include <new>

#include "typedsignal/numeric.h"
#include "typedsignal/scaffolding.h"

namespace {

bool IsRealDoubleScalar(const mxArray* p) {
  return p != nullptr && !mxIsComplex(p) && mxIsDouble(p) && mxGetNumberOfElements(p) == 1;
}

}  // namespace

std::int32_t IntParam(const SimStruct* S, int_T i) {
  const mxArray* p = ssGetSFcnParam(S, i);
  return p != nullptr ? TruncToInt32(mxGetScalar(p)) : 0;
}

void CheckSampleTimeParam(SimStruct* S, int_T i) {
  if (!IsRealDoubleScalar(ssGetSFcnParam(S, i))) {
    ssSetErrorStatus(S, "Invalid sample time parameter!");
  }
}

void CheckWidthParam(SimStruct* S) {
  const mxArray* p = ssGetSFcnParam(S, 0);
  if (!IsRealDoubleScalar(p)) {
    ssSetErrorStatus(S, "Invalid type of width parameter!");
    return;
  }
  // Compared as a double: a width too large for an int is still at least 1.
  if (!(std::trunc(mxGetScalar(p)) >= 1.0)) ssSetErrorStatus(S, "Input width must be 1 at least!");
}

void SampleTimeFromParam(SimStruct* S, int_T i) {
  const mxArray* p = ssGetSFcnParam(S, i);
  ssSetSampleTime(S, 0, p != nullptr ? mxGetScalar(p) : INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

void CreateTriggerList(SimStruct* S, const TriggerSpec* table) {
  void** pw = PWorkSlot(S, 1);
  if (pw == nullptr) return;
  *pw = nullptr;
  if (table == nullptr) return;
  std::int32_t n = 0;
  while (table[n].port >= 0) ++n;
  auto* list = new (std::nothrow) TriggerList{nullptr, n, S};
  if (list == nullptr) return;
  list->entries = new (std::nothrow) Trigger[static_cast<std::size_t>(n)];
  if (list->entries == nullptr) {
    delete list;
    return;
  }
  for (std::int32_t k = 0; k < n; ++k) {
    list->entries[k] = Trigger{0, 1, table[k].port, IntParam(S, table[k].param)};
  }
  *pw = list;
}
