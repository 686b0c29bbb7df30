// varsink: records its input into a MATLAB workspace variable while the model runs.
//
// The block preallocates one persistent array for the whole logging window in mdlStart
// and, at every D-th sample hit inside the window, converts the input sample into a
// MATLAB array, stores it as the next record and republishes the whole array into the
// "caller" workspace. So the variable is current during the run and stays afterwards,
// never-written records keeping their initial content.
//
// Window and capacity, with [a, b] the dialog window clipped to the simulation span:
//   first = trunc(a), last = trunc(b), R = ceil((floor(b) - floor(a) + 1) / D)
//   a hit at time t records when first <= trunc(t) <= last and the decimation phase is 0.
#define S_FUNCTION_NAME varsink
#define S_FUNCTION_LEVEL 2

#include "host/sfunction.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "typedsignal/catalogue.h"
#include "typedsignal/complex.h"
#include "typedsignal/composite.h"
#include "typedsignal/matrix.h"
#include "typedsignal/scaffolding.h"
#include "typedsignal/signals.h"

namespace {

// Dialog parameters, as ssGetSFcnParam indices.
enum Param : int_T {
  kVariableNameParam = 0,
  kLogFormatParam = 1,
  kWindowStartParam = 2,
  kWindowEndParam = 3,
  kDecimationParam = 4,
  kSampleTimeParam = 5,
  kParamCount = 6,
};

enum InputPort : int_T { kSignalIn = 0 };

// Slots of the value store; the store fills only kTypeCodeSlot, the block the others.
enum Slot : int { kArraySlot = 0, kTypeCodeSlot = 1, kStateSlot = 2 };

enum class LogFormat : std::int32_t {
  StructOfColumns = 1,  // 1 x 1 struct: "Time" R x 1 double, "Value" R x 1 cell
  StructArray = 2,      // R x 1 struct array with "Time" and "Value"
  CellColumn = 3,       // R x 1 cell
};

// Fields of the logging structs, in this order.
enum LogField : int { kTimeField = 0, kValueField = 1, kNumLogFields = 2 };
const char* kLogFieldNames[kNumLogFields] = {"Time", "Value"};

const InputPortSpec kInputPorts[] = {
    {1, 0, TypeCode::Dynamic},
    {0, 0, TypeCode::Dynamic},
};

const SlotSpec kSlots[] = {
    {1, TypeCode::Dynamic},
    {1, TypeCode::Double},
    {1, TypeCode::Dynamic},
    {0, TypeCode::Dynamic},
};

// mxGetString buffer: a MATLAB variable name has at most 79 characters.
constexpr std::size_t kNameBufferSize = 80;

// Slot 2. The window bounds are whole numbers kept as doubles, so any dialog value and
// any simulation time compare without overflow.
struct LogState {
  double first;        // first logged time unit
  double last;         // last logged time unit
  std::int32_t phase;  // decimation counter 0 .. decimation - 1; records at 0
  std::int32_t next;   // index of the next record
  std::int32_t capacity;
  std::int32_t decimation;
  LogFormat format;
  TypeCode input;   // frozen at mdlStart, as held in slot 1
  double* times;    // format 1: the "Time" column
  mxArray* values;  // format 1: the "Value" cell column
  bool named;       // the variable name has been read into `name`
  char name[kNameBufferSize];
};

double ScalarParam(const SimStruct* S, Param i) {
  const mxArray* p = ssGetSFcnParam(S, i);
  return p != nullptr ? mxGetScalar(p) : 0.0;
}

bool IsLogFormat(std::int32_t v) {
  return v >= static_cast<std::int32_t>(LogFormat::StructOfColumns) &&
         v <= static_cast<std::int32_t>(LogFormat::CellColumn);
}

// R = ceil((floor(b) - floor(a) + 1) / D); an empty or undefined window gives 0.
std::int32_t Capacity(double a, double b, std::int32_t decimation) {
  const double r = std::ceil((std::floor(b) - std::floor(a) + 1.0) / decimation);
  if (!(r >= 1.0)) return 0;
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  return r >= kMax ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(r);
}

mxArray* CreateLogArray(LogFormat format, std::int32_t capacity) {
  const auto rows = static_cast<std::size_t>(capacity);
  switch (format) {
    case LogFormat::StructOfColumns: {
      mxArray* log = mxCreateStructMatrix(1, 1, kNumLogFields, kLogFieldNames);
      mxSetFieldByNumber(log, 0, kTimeField, mxCreateDoubleMatrix(rows, 1, mxREAL));
      mxSetFieldByNumber(log, 0, kValueField, mxCreateCellMatrix(rows, 1));
      return log;
    }
    case LogFormat::StructArray:
      return mxCreateStructMatrix(rows, 1, kNumLogFields, kLogFieldNames);
    case LogFormat::CellColumn:
      return mxCreateCellMatrix(rows, 1);
  }
  return nullptr;
}

// The input sample as a new MATLAB array; null for a null handle.
mxArray* SampleToMxArray(const SimStruct* S, TypeCode code) {
  if (code == TypeCode::Double) return mxCreateDoubleScalar(InputReal(S, kSignalIn));
  if (code == TypeCode::CpxDouble) {
    const Complex z = InputComplex(S, kSignalIn);
    mxArray* a = mxCreateDoubleMatrix(1, 1, mxCOMPLEX);
    mxGetPr(a)[0] = z.re;
    mxGetPi(a)[0] = z.im;
    return a;
  }
  if (!IsRegistered(code)) return nullptr;
  if (InputHandle(S, kSignalIn) == nullptr) return nullptr;
  if (IsRealMatrixType(code)) return ToMxArray(*InputValue<RealMatrix>(S, kSignalIn));
  if (IsComplexMatrixType(code)) return ToMxArray(*InputValue<ComplexMatrix>(S, kSignalIn));
  return ToMxStruct(*InputValue<CompositeValue>(S, kSignalIn));
}

// A MATLAB identifier: a letter, then letters, digits and underscores.
bool IsVariableName(const char* name) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(*name)) return false;
  for (const char* c = name + 1; *c != '\0'; ++c) {
    if (!letter(*c) && !(*c >= '0' && *c <= '9') && *c != '_') return false;
  }
  return true;
}

void StoreRecord(mxArray* log, LogState& st, std::int32_t k, double t, mxArray* value) {
  const auto i = static_cast<std::size_t>(k);
  switch (st.format) {
    case LogFormat::StructOfColumns:
      st.times[i] = t;
      if (value != nullptr) mxSetCell(st.values, i, value);
      break;
    case LogFormat::StructArray:
      mxSetFieldByNumber(log, i, kTimeField, mxCreateDoubleScalar(t));
      if (value != nullptr) mxSetFieldByNumber(log, i, kValueField, value);
      break;
    case LogFormat::CellColumn:
      if (value != nullptr) mxSetCell(log, i, value);
      break;
  }
}

}  // namespace

static void mdlCheckParameters(SimStruct* S) {
  if (!IsRealDoubleScalar(ssGetSFcnParam(S, kSampleTimeParam))) {
    ssSetErrorStatus(S, "Invalid sample time parameter!");
    return;
  }
  for (Param i : {kWindowStartParam, kWindowEndParam, kDecimationParam}) {
    if (!IsRealDoubleScalar(ssGetSFcnParam(S, i))) {
      ssSetErrorStatus(S, "Invalid parameter!");
      return;
    }
  }
  // NaN compares false both ways: a NaN start would log from the start, a NaN end
  // nothing at all, neither of which the user asked for.
  if (std::isnan(ScalarParam(S, kWindowStartParam)) ||
      std::isnan(ScalarParam(S, kWindowEndParam))) {
    ssSetErrorStatus(S, "Invalid logging window: start and end must be numbers, not NaN");
    return;
  }
  // An integer like every other count: truncated, and beyond the int32 range refused.
  if (!CheckIntParam(S, kDecimationParam, 1,
                     {"Invalid parameter!", "Invalid decimation parameter!",
                      "Invalid decimation parameter!"})) {
    return;
  }
  // Any other format would have no array to log into.
  if (!IsLogFormat(IntParam(S, kLogFormatParam))) {
    ssSetErrorStatus(S, "Invalid log format: must be 1, 2 or 3");
    return;
  }
}

static void mdlInitializeSizes(SimStruct* S) {
  if (!DeclareParams(S, kParamCount)) return;
  mdlCheckParameters(S);
  InitTypedBlock(S);
  SetInputPorts(S, kInputPorts);
  SetOutputPorts(S, nullptr);
}

static void mdlSetInputPortDataType(SimStruct* S, int_T port, DTypeId id) {
  if (DTypeIdToTypeCode(id, COMPLEX_NO) == TypeCode::Dynamic) {
    ssSetErrorStatus(S, "Invalid signal type.");
    return;
  }
  ssSetInputPortDataType(S, port, id);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  SampleTimeFromParam(S, kSampleTimeParam);
}

static void mdlStart(SimStruct* S) {
  CreateValueStore(S, kSlots);
  AllocateValues(S);

  // The dialog window clipped to the simulation's own span.
  const double windowStart = ScalarParam(S, kWindowStartParam);
  const double windowEnd = ScalarParam(S, kWindowEndParam);
  const double a = ssGetTStart(S) < windowStart ? windowStart : ssGetTStart(S);
  const double b = ssGetTFinal(S) < windowEnd ? ssGetTFinal(S) : windowEnd;

  auto* st = new LogState{};
  SlotPointer(S, kStateSlot) = st;
  st->decimation = ReadIntParam(S, kDecimationParam).value;
  if (st->decimation < 1) st->decimation = 1;  // refused by the check; never divide by it
  st->capacity = Capacity(a, b, st->decimation);
  // An undefined bound (NaN) leaves a window no time falls into.
  const bool defined = !std::isnan(a) && !std::isnan(b);
  st->first = defined ? std::trunc(a) : std::numeric_limits<double>::infinity();
  st->last = defined ? std::trunc(b) : -std::numeric_limits<double>::infinity();
  st->phase = 0;
  st->next = 0;
  st->format = static_cast<LogFormat>(IntParam(S, kLogFormatParam));
  if (!IsLogFormat(static_cast<std::int32_t>(st->format))) st->format = LogFormat::CellColumn;

  st->input = DTypeIdToTypeCode(ssGetInputPortDataType(S, kSignalIn),
                                ssGetInputPortComplexSignal(S, kSignalIn));
  if (double* code = SlotValues<double>(S, kTypeCodeSlot)) *code = ToInt(st->input);

  mxArray* log = CreateLogArray(st->format, st->capacity);
  if (log == nullptr) {
    ssSetErrorStatus(S, "Out of memory for the log array");
    return;
  }
  mexMakeArrayPersistent(log);
  SlotPointer(S, kArraySlot) = log;
  if (st->format == LogFormat::StructOfColumns) {
    st->times = mxGetPr(mxGetFieldByNumber(log, 0, kTimeField));
    st->values = mxGetFieldByNumber(log, 0, kValueField);
  }

  CreateTriggerList(S, nullptr);
}

static void mdlOutputs(SimStruct*, int_T) {}

static void mdlUpdate(SimStruct* S, int_T) {
  auto* st = static_cast<LogState*>(SlotPointer(S, kStateSlot));
  auto* log = static_cast<mxArray*>(SlotPointer(S, kArraySlot));

  const double t = ssGetT(S);
  const double ti = std::trunc(t);
  if (!(ti >= st->first && ti <= st->last)) return;

  if (st->phase == 0) {
    // Hits beyond the capacity (fractional sample times) are dropped, never written past
    // the array; the variable is still published as it stands.
    if (st->next < st->capacity) {
      StoreRecord(log, *st, st->next, t, SampleToMxArray(S, st->input));
      ++st->next;
    }
    // The dialog cannot change during a run, so the name is read once, when the first
    // record is due, and kept.
    if (!st->named) {
      if (mxGetString(ssGetSFcnParam(S, kVariableNameParam), st->name, kNameBufferSize) != 0) {
        ssSetErrorStatus(S, "Invalid variable name");
        return;
      }
      st->named = true;
    }
    // A refused put would silently lose the log: say why it failed.
    if (mexPutVariable("caller", st->name, log) != 0) {
      ssSetErrorStatus(S, IsVariableName(st->name) ? "Cannot publish the log: mexPutVariable failed"
                                                   : "Invalid variable name");
      return;
    }
  }
  if (++st->phase == st->decimation) st->phase = 0;
}

static void mdlTerminate(SimStruct* S) {
  if (GetValueStore(S) != nullptr) {
    // The workspace holds its own value of the variable; this is only the block's array.
    if (void*& log = SlotPointer(S, kArraySlot)) {
      mxDestroyArray(static_cast<mxArray*>(log));
      log = nullptr;
    }
    void*& st = SlotPointer(S, kStateSlot);
    delete static_cast<LogState*>(st);
    st = nullptr;
  }
  DestroyValueStore(S);
  DestroyTriggerList(S);
}

#define MDL_CHECK_PARAMETERS
#define MDL_SET_INPUT_PORT_DATA_TYPE
#define MDL_START
#define MDL_UPDATE
#include "host/sfunction_entry.h"
