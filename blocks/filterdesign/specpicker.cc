// specpicker: publishes a FilterParam (filter class, band type, order, edge frequencies,
// ripple and attenuation) assembled from the dialog.
//
// The value is rewritten from the dialog at every output step, so a parameter changed
// during the run reaches downstream blocks at the next step; it is validated whenever
// the parameters are checked, not at every step.
#define S_FUNCTION_NAME specpicker
#define S_FUNCTION_LEVEL 2

#include "host/sfunction.h"

#include <cmath>

#include "typedsignal/typedsignal.h"

namespace {

// Dialog parameters, as ssGetSFcnParam indices.
enum Param : int_T {
  kClassParam = 0,        // filter class, counted from 1
  kTypeParam = 1,         // band type, counted from 1
  kOrderParam = 2,        // filter order
  kFrequency1Param = 3,   // cutoff frequency, or frequency 1
  kFrequency2Param = 4,   // frequency 2
  kRippleParam = 5,       // peak-to-peak ripple Rp
  kAttenuationParam = 6,  // minimum stopband attenuation Rs
  kSampleTimeParam = 7,
  kParamCount = 8,
};

enum OutputPort : int_T { kFilterParamOut = 0 };

enum Slot : int { kFilterParamSlot = 0 };

const OutputPortSpec kOutputs[] = {
    {1, TypeCode::FilterParam},
    {0, TypeCode::Dynamic},
};

const SlotSpec kSlots[] = {
    {1, TypeCode::FilterParam},
    {0, TypeCode::Dynamic},
};

// The parameters that must be real double scalars, in the order they are checked.
struct ScalarCheck {
  int_T param;
  const char* message;
};

const ScalarCheck kScalarChecks[] = {
    {kOrderParam, "Invalid 'order' parameter!"},
    {kFrequency1Param, "Invalid cutoff frequency / frequency 1.!"},
    {kFrequency2Param, "Invalid frequency 2.!"},
    {kRippleParam, "Invalid 'Peak-to-peak ripple' parameter!"},
    {kAttenuationParam, "Invalid 'Minimum stopband attenuation' parameter!"},
    {-1, nullptr},
};

double ScalarParam(const SimStruct* S, int_T i) {
  const mxArray* p = ssGetSFcnParam(S, i);
  return p != nullptr ? mxGetScalar(p) : 0.0;
}

// Field k's element j; fields of the FilterParam list have fixed shapes, so a value
// built from it always holds them.
double& FieldElement(CompositeValue& value, std::int32_t k, std::int32_t j) {
  return value.realItem(k)->data[j];
}

// Writes the dialog into a FilterParam, reading parameters 7 down to 1.
void FillFromDialog(const SimStruct* S, CompositeValue& value) {
  FieldElement(value, FilterParamField::R, 1) = ScalarParam(S, kAttenuationParam);
  FieldElement(value, FilterParamField::R, 0) = ScalarParam(S, kRippleParam);
  FieldElement(value, FilterParamField::w, 1) = ScalarParam(S, kFrequency2Param);
  FieldElement(value, FilterParamField::w, 0) = ScalarParam(S, kFrequency1Param);
  // Truncated in double: the value keeps what the dialog says even beyond the int range.
  FieldElement(value, FilterParamField::order, 0) = std::trunc(ScalarParam(S, kOrderParam));
  // Counted from 1 in the dialog, from 0 in the value.
  FieldElement(value, FilterParamField::type, 0) = std::trunc(ScalarParam(S, kTypeParam)) - 1.0;
  FieldElement(value, FilterParamField::fclass, 0) = std::trunc(ScalarParam(S, kClassParam)) - 1.0;
}

// A value whose storage could not be obtained is left alone.
bool HasAllFields(const CompositeValue& value) {
  if (value.typeCode != TypeCode::FilterParam) return false;
  for (std::int32_t k = 0; k < value.count; ++k) {
    if (value.items[k] == nullptr || value.realItem(k)->data == nullptr) return false;
  }
  return true;
}

}  // namespace

static void mdlCheckParameters(SimStruct* S) {
  for (const ScalarCheck* c = kScalarChecks; c->message != nullptr; ++c) {
    if (!IsRealDoubleScalar(ssGetSFcnParam(S, c->param))) {
      ssSetErrorStatus(S, c->message);
      return;
    }
  }
  CompositeValue value(TypeCode::FilterParam);
  if (!HasAllFields(value)) return;
  FillFromDialog(S, value);
  const char* message = MessageOf(TypeCode::FilterParam, ValidateFilterParam(value));
  if (message != nullptr) ssSetErrorStatus(S, message);
}

static void mdlInitializeSizes(SimStruct* S) {
  if (!DeclareParams(S, kParamCount)) return;
  mdlCheckParameters(S);
  InitTypedBlock(S);
  SetInputPorts(S, nullptr);
  SetOutputPorts(S, kOutputs);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  SampleTimeFromParam(S, kSampleTimeParam);
}

static void mdlStart(SimStruct* S) {
  CreateValueStore(S, kSlots);
  AllocateValues(S);
  CreateTriggerList(S, nullptr);
}

static void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  CompositeValue* value =
      GetValueStore(S) != nullptr ? SlotValues<CompositeValue>(S, kFilterParamSlot) : nullptr;
  SetOutputHandle(S, kFilterParamOut, value);
  if (value != nullptr && HasAllFields(*value)) FillFromDialog(S, *value);
}

static void mdlTerminate(SimStruct* S) {
  DestroyValueStore(S);
  DestroyTriggerList(S);
}

#define MDL_CHECK_PARAMETERS
#define MDL_START
#include "host/sfunction_entry.h"
