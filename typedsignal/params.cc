// Everything that reads dialog parameters (MATLAB arrays): kept apart so the rest of the
// scaffolding needs no MATLAB array functions.
#include <cmath>
#include <limits>
#include <new>

#include "typedsignal/numeric.h"
#include "typedsignal/params.h"
#include "typedsignal/scaffolding.h"

bool IsRealDoubleScalar(const mxArray* p) {
  return p != nullptr && !mxIsComplex(p) && mxIsDouble(p) && mxGetNumberOfElements(p) == 1;
}

// A missing parameter reads as 0. Otherwise the scalar is truncated toward zero, so 2.9 gives 2
// and -0.5 gives 0. NaN comes back as INT32_MIN without an error; ReadIntParam is the form that
// reports it.
std::int32_t IntParam(const SimStruct* S, int_T i) {
  const mxArray* p = ssGetSFcnParam(S, i);
  return p != nullptr ? TruncToInt32(mxGetScalar(p)) : 0;
}

void RefreshParamCache(SimStruct* S) {
  void** entry = PWorkEntry(S, 0);
  auto* store = entry != nullptr ? static_cast<ValueStore*>(*entry) : nullptr;
  if (store == nullptr) return;
  for (int_T i = 0; i < ParamCache::kMaxParams; ++i) {
    store->paramCache.values[i] = IntParam(S, i);
  }
}

// The value is meaningful only with Valid; the other statuses carry 0 as a filler, so callers must
// test the status first.
IntParamReading ReadIntParam(const SimStruct* S, int_T i) {
  const mxArray* p = ssGetSFcnParam(S, i);
  if (!IsRealDoubleScalar(p)) return {IntParamStatus::NotScalar, 0};
  const double t = std::trunc(mxGetScalar(p));
  if (t > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return {IntParamStatus::AboveRange, 0};
  }
  // Negated so that NaN, which compares false with both limits, ends here and never reaches the
  // cast. Truncation came first, so -2147483648.5 still counts as -2147483648.
  if (!(t >= static_cast<double>(std::numeric_limits<std::int32_t>::min()))) {
    return {IntParamStatus::BelowRange, 0};
  }
  return {IntParamStatus::Valid, static_cast<std::int32_t>(t)};
}

bool CheckIntParam(SimStruct* S, int_T i, std::int32_t least, const IntParamMessages& messages) {
  const IntParamReading r = ReadIntParam(S, i);
  const char* message = nullptr;
  if (r.status == IntParamStatus::NotScalar) {
    message = messages.notScalar;
  } else if (r.status == IntParamStatus::AboveRange) {
    message = messages.tooLarge;
  } else if (r.status == IntParamStatus::BelowRange || r.value < least) {
    // The limit applies after truncation: with least 1, an entry of 0.9 becomes 0 and is reported
    // as too small. NaN gets this message too.
    message = messages.tooSmall;
  }
  if (message != nullptr) ssSetErrorStatus(S, message);
  return message == nullptr;
}

void CheckSampleTimeParam(SimStruct* S, int_T i) {
  if (!IsRealDoubleScalar(ssGetSFcnParam(S, i))) {
    ssSetErrorStatus(S, "Invalid sample time parameter!");
  }
}

void CheckWidthParam(SimStruct* S, const char* tooSmall, const char* tooLarge) {
  CheckIntParam(S, 0, 1, {"Invalid type of width parameter!", tooSmall, tooLarge});
}

bool CheckTriggerKindParam(SimStruct* S, int_T i, const char* message) {
  if (IsTriggerKind(IntParam(S, i))) return true;
  ssSetErrorStatus(S, message);
  return false;
}

void SampleTimeFromParam(SimStruct* S, int_T i) {
  const mxArray* p = ssGetSFcnParam(S, i);
  // The period is passed on untruncated, so 0.01 stays 0.01.
  ssSetSampleTime(S, 0, p != nullptr ? mxGetScalar(p) : INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

void CreateTriggerList(SimStruct* S, const TriggerSpec* table) {
  void** pw = PWorkEntry(S, 1);
  if (pw == nullptr) return;
  *pw = nullptr;
  if (table == nullptr) return;
  // The first negative port ends the table, so port 0 is an ordinary row.
  std::int32_t n = 0;
  while (table[n].port >= 0) ++n;
  auto* list = new (std::nothrow) TriggerList{nullptr, n, S};
  if (list == nullptr) return;
  list->entries = new (std::nothrow) Trigger[static_cast<std::size_t>(n)];
  // The work vector entry is still null here, so after this exit DestroyTriggerList finds nothing
  // to free.
  if (list->entries == nullptr) {
    delete list;
    return;
  }
  for (std::int32_t k = 0; k < n; ++k) {
    list->entries[k] = Trigger{0, 1, table[k].port, IntParam(S, table[k].param)};
  }
  *pw = list;
}
