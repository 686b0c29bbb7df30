// decomposer: the fields of one composite value laid out on separate outputs, one port
// per field in the order of the type's field list.
//
// The fields of a FilterParam and the d of a ResParam come out as plain doubles; every
// other field comes out as a handle that points straight at the composite's own item:
// shared, not copied, and rewritten whenever the producer rewrites its composite.
#define S_FUNCTION_NAME decomposer
#define S_FUNCTION_LEVEL 2

#include "host/sfunction.h"

#include <cmath>

#include "blocks/routing/settled_type.h"
#include "typedsignal/typedsignal.h"

namespace {

// Dialog parameters, as ssGetSFcnParam indices.
enum Param : int_T {
  kKindParam = 0,  // composite kind, 1 to 6 (Kind below)
  kParamCount = 1,
};

// The composite kinds the dialog selects.
enum Kind : std::int32_t {
  kFilterParamKind = 1,
  kResParamKind = 2,
  kTransferFnKind = 3,
  kStateMtcsKind = 4,
  kTesseraParamKind = 5,
  kLatticeParamKind = 6,
  kKindCount = 7,  // one past the last kind; index 0 is no kind
};

enum InputPort : int_T { kCompositeIn = 0 };

// The TypeCode is written from the dialog just before the table is applied.
InputPortSpec inputs[] = {
    {1, 1, TypeCode::FilterParam},
    {0, 0, TypeCode::Dynamic},
};

// Output lists, one per kind; port j carries field j.
const OutputPortSpec kFilterParamOutputs[] = {
    {1, TypeCode::Double},  // fclass
    {1, TypeCode::Double},  // type
    {1, TypeCode::Double},  // order
    {2, TypeCode::Double},  // w
    {2, TypeCode::Double},  // R
    {0, TypeCode::Dynamic},
};
const OutputPortSpec kResParamOutputs[] = {
    {1, TypeCode::CpxVector},  // z
    {1, TypeCode::CpxVector},  // w
    {1, TypeCode::Vector},     // r
    {1, TypeCode::Double},     // d
    {0, TypeCode::Dynamic},
};
const OutputPortSpec kTransferFnOutputs[] = {
    {1, TypeCode::Vector},  // num
    {1, TypeCode::Vector},  // den
    {0, TypeCode::Dynamic},
};
const OutputPortSpec kStateMtcsOutputs[] = {
    {1, TypeCode::Matrix},  // A
    {1, TypeCode::Matrix},  // B
    {1, TypeCode::Matrix},  // C
    {1, TypeCode::Matrix},  // D
    {0, TypeCode::Dynamic},
};
const OutputPortSpec kTesseraParamOutputs[] = {
    {1, TypeCode::Vector},  // m
    {1, TypeCode::Matrix},  // M
    {0, TypeCode::Dynamic},
};
const OutputPortSpec kLatticeParamOutputs[] = {
    {1, TypeCode::Vector},  // k
    {1, TypeCode::Vector},  // v
    {0, TypeCode::Dynamic},
};

// Indexed by kind.
constexpr TypeCode kInputTypes[kKindCount] = {
    TypeCode::Double,    TypeCode::FilterParam,  TypeCode::ResParam,     TypeCode::TransferFn,
    TypeCode::StateMtcs, TypeCode::TesseraParam, TypeCode::LatticeParam,
};
const OutputPortSpec* const kOutputLists[kKindCount] = {
    nullptr,           kFilterParamOutputs,  kResParamOutputs,     kTransferFnOutputs,
    kStateMtcsOutputs, kTesseraParamOutputs, kLatticeParamOutputs,
};

// The items of the input, or null when there is no value or the value does not hold
// the fields of the port's type: such a value reads like a null handle.
void* const* Fields(const SimStruct* S, TypeCode type) {
  const CompositeValue* value = InputValue<CompositeValue>(S, kCompositeIn);
  if (value == nullptr || value->typeCode != type || value->items == nullptr) return nullptr;
  // The block has one output per field of its type, so the port count is the field count
  // without a walk of the field list at every step.
  return value->count == ssGetNumOutputPorts(S) ? value->items : nullptr;
}

// Element e of a real field in column order, 0.0 when the field has no such element.
inline double FieldElement(void* const* fields, std::int32_t field, std::int32_t e) {
  if (fields == nullptr) return 0.0;
  const auto* m = static_cast<const RealMatrix*>(fields[field]);
  if (m == nullptr || m->data == nullptr || e >= m->numel || m->rows < 1) return 0.0;
  // Rows and the first column, every field this block reads in practice, are found
  // without a division.
  if (m->rows == 1) return m->at(0, e);
  if (e < m->rows) return m->data[e];
  return m->at(e % m->rows, e / m->rows);
}

// Truncated toward zero and kept as a double, so no value is undefined to convert;
// adding 0.0 turns the -0.0 of a small negative value into 0.0.
double TruncatedField(void* const* fields, std::int32_t field) {
  return std::trunc(FieldElement(fields, field, 0)) + 0.0;
}

const void* FieldHandle(void* const* fields, std::int32_t field) {
  return fields != nullptr ? fields[field] : nullptr;
}

void SetOutputDouble(const SimStruct* S, int_T port, double value, int_T k = 0) {
  ssGetOutputPortRealSignal(S, port)[k] = value;
}

// The handles of fields 0 .. count - 1 on the outputs of the same numbers.
void PutHandles(const SimStruct* S, void* const* fields, std::int32_t count) {
  for (std::int32_t j = 0; j < count; ++j) SetOutputHandle(S, j, FieldHandle(fields, j));
}

}  // namespace

static void mdlInitializeSizes(SimStruct* S) {
  if (!DeclareParams(S, kParamCount)) return;
  InitTypedBlock(S);
  const std::int32_t kind = IntParam(S, kKindParam);
  if (kind < kFilterParamKind || kind > kLatticeParamKind) {
    ssSetErrorStatus(S, "Invalid composite kind: must be 1 to 6");
    return;
  }
  inputs[kCompositeIn].typeCode = kInputTypes[kind];
  SetInputPorts(S, inputs);
  SetOutputPorts(S, kOutputLists[kind]);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  InheritedSampleTime(S);
}

static void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  // The kind comes from the input port settled at start rather than from the dialog, so
  // the step always writes the port layout the block was built with.
  const TypeCode type = routing::SettledType(S);
  void* const* fields = Fields(S, type);
  switch (type) {
    case TypeCode::FilterParam:
      SetOutputDouble(S, FilterParamField::fclass,
                      TruncatedField(fields, FilterParamField::fclass));
      SetOutputDouble(S, FilterParamField::type, TruncatedField(fields, FilterParamField::type));
      SetOutputDouble(S, FilterParamField::order, TruncatedField(fields, FilterParamField::order));
      for (std::int32_t e = 0; e < 2; ++e) {
        SetOutputDouble(S, FilterParamField::w, FieldElement(fields, FilterParamField::w, e), e);
        SetOutputDouble(S, FilterParamField::R, FieldElement(fields, FilterParamField::R, e), e);
      }
      break;
    case TypeCode::ResParam:
      PutHandles(S, fields, ResParamField::d);
      SetOutputDouble(S, ResParamField::d, FieldElement(fields, ResParamField::d, 0));
      break;
    case TypeCode::TransferFn:
    case TypeCode::TesseraParam:
    case TypeCode::LatticeParam:
      PutHandles(S, fields, 2);
      break;
    case TypeCode::StateMtcs:
      PutHandles(S, fields, 4);
      break;
    default:
      break;  // no kind: nothing to write
  }
}

static void mdlStart(SimStruct* S) {
  routing::KeepSettledType(S, DTypeIdToTypeCode(ssGetInputPortDataType(S, kCompositeIn),
                                                ssGetInputPortComplexSignal(S, kCompositeIn)));
}

static void mdlTerminate(SimStruct* S) {
  DestroyValueStore(S);
}

#define MDL_START

#include "host/sfunction_entry.h"
