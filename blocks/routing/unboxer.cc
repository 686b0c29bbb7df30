// unboxer: one typed vector ("Vector" or "CpxVector") written into a plain double signal
// of fixed width W, real or complex. Elements past W are dropped, missing ones are filled
// with 0 or NaN; a null handle reads as a vector of no elements.
//
// The block has no state: every step rebuilds the whole output from the handle on its
// input and never changes or frees the vector, which belongs to its producer.
#define S_FUNCTION_NAME unboxer
#define S_FUNCTION_LEVEL 2

#include "host/sfunction.h"

#include <limits>

#include "blocks/routing/boxing.h"
#include "typedsignal/params.h"
#include "typedsignal/typedsignal.h"

namespace {

// Dialog parameters, as ssGetSFcnParam indices.
enum Param : int_T {
  kWidthParam = 0,       // output width W
  kComplexityParam = 1,  // 1: "Vector" to a real signal; anything else: "CpxVector", complex
  kFillParam = 2,        // 2: missing elements are NaN; anything else: 0
  kParamCount = 3,
};

enum InputPort : int_T { kVectorIn = 0 };
enum OutputPort : int_T { kSignalOut = 0 };

// Width and TypeCodes are written from the dialog just before the tables are applied.
InputPortSpec inputs[] = {
    {1, 1, TypeCode::Vector},
    {0, 0, TypeCode::Dynamic},
};

OutputPortSpec outputs[] = {
    {1, TypeCode::Double},
    {0, TypeCode::Dynamic},
};

constexpr std::int32_t kNanFill = 2;

template <class T>
void Unbox(const BasicMatrix<T>* vector, T* y, std::int64_t width, const T& fill) {
  if (vector == nullptr) {
    routing::Unbox<T>(nullptr, 0, 0, 0, y, width, fill);
  } else {
    routing::Unbox<T>(vector->data, vector->numel, vector->rows, vector->ld(), y, width, fill);
  }
}

const SlotSpec kNoSlots[] = {kSlotsEnd};

}  // namespace

static void mdlCheckParameters(SimStruct* S) {
  CheckWidthParam(S, "Output width must be 1 at least!",
                  "Output width must be 2147483647 at most!");
}

static void mdlInitializeSizes(SimStruct* S) {
  if (!DeclareParams(S, kParamCount)) return;
  InitTypedBlock(S);
  mdlCheckParameters(S);  // a refused width is reported when this callback returns
  const bool real = IntParam(S, kComplexityParam) == 1;
  outputs[kSignalOut].width = IntParam(S, kWidthParam);
  outputs[kSignalOut].typeCode = real ? TypeCode::Double : TypeCode::CpxDouble;
  inputs[kVectorIn].typeCode = real ? TypeCode::Vector : TypeCode::CpxVector;
  SetInputPorts(S, inputs);
  SetOutputPorts(S, outputs);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  InheritedSampleTime(S);
}

static void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  const double fill =
      CachedIntParam(S, kFillParam) == kNanFill ? std::numeric_limits<double>::quiet_NaN() : 0.0;
  const std::int64_t width = ssGetOutputPortWidth(S, kSignalOut);
  // The output buffer's own complexity decides how it is written, so the step can never
  // put complex pairs into a real buffer of W doubles.
  if (ssGetOutputPortComplexSignal(S, kSignalOut) == COMPLEX_YES) {
    Unbox(InputValue<ComplexMatrix>(S, kVectorIn), OutputComplex(S, kSignalOut), width,
          Complex{fill, fill});
  } else {
    Unbox(InputValue<RealMatrix>(S, kVectorIn), ssGetOutputPortRealSignal(S, kSignalOut), width,
          fill);
  }
}

// The dialog values the steps read, read again once the host has accepted tuned values.
static void mdlProcessParameters(SimStruct* S) {
  RefreshParamCache(S);
}

// The store holds no values, only the cache of the dialog values the steps read.
static void mdlStart(SimStruct* S) {
  CreateValueStore(S, kNoSlots);
  mdlProcessParameters(S);
}

static void mdlTerminate(SimStruct* S) {
  DestroyValueStore(S);
}

#define MDL_CHECK_PARAMETERS
#define MDL_PROCESS_PARAMETERS
#define MDL_START
#include "host/sfunction_entry.h"
