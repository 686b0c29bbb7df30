// TypedConstant: the source of a typed value that no block of the set produces. It
// registers its type by name like the blocks do (a handle of sizeof(void*) bytes, the
// null handle as zero), builds the value at mdlStart from its dialog parameters, owns
// it until mdlTerminate and outputs its handle at every step.
//
//   type    one of the ten registered names
//   value   the matrix of a Vector, CpxVector, Matrix or CpxMatrix (a real value for a
//           complex type gets zero imaginary parts)
//   fields  1x1 struct: the fields of a composite type by name; fields left out stay as
//           a fresh value has them. A row given for a field of one column (TesseraParam
//           "m") is taken as that column.
#include <cstring>
#include <memory>
#include <string>

#include "engine/builtins/common.h"
#include "engine/builtins/keys.h"
#include "engine/sim/block_instance.h"
#include "typedsignal/catalogue.h"
#include "typedsignal/composite.h"
#include "typedsignal/matrix.h"

namespace sfsim::builtins {
namespace {

// The registered type of that name, or Dynamic.
TypeCode TypeCodeOf(const std::string& name) {
  for (int code = ToInt(TypeCode::Vector); code <= ToInt(TypeCode::LatticeParam); ++code) {
    if (name == TypeTable[code].name) return static_cast<TypeCode>(code);
  }
  return TypeCode::Dynamic;
}

std::string Shape(std::size_t rows, std::size_t cols) {
  return std::to_string(rows) + "x" + std::to_string(cols);
}

std::string Size(std::int32_t n) {
  return n == 0 ? "any" : std::to_string(n);
}

// The shape a field takes from a value of rows x cols, with a row read as the column
// a one-column field wants.
void FieldShape(const FieldSpec& f, const mxArray* a, std::size_t* rows, std::size_t* cols) {
  *rows = mxGetM(a);
  *cols = mxGetN(a);
  if (f.cols == 1 && f.rows == 0 && *rows == 1 && *cols > 1) std::swap(*rows, *cols);
}

std::optional<std::string> CheckField(const FieldSpec& f, const mxArray* a) {
  if (!mxIsDouble(a) || mxGetNumberOfDimensions(a) > 2) return "must be a double matrix";
  if (mxIsComplex(a) && f.kind == FieldKind::Real) return "is a real field; the value is complex";
  if (mxIsEmpty(a)) return std::nullopt;  // as a fresh value has it
  std::size_t rows = 0;
  std::size_t cols = 0;
  FieldShape(f, a, &rows, &cols);
  if ((f.rows != 0 && rows != static_cast<std::size_t>(f.rows)) ||
      (f.cols != 0 && cols != static_cast<std::size_t>(f.cols))) {
    return "must be " + Size(f.rows) + "x" + Size(f.cols) + ", got " + Shape(rows, cols);
  }
  return std::nullopt;
}

template <typename Matrix>
void Fill(Matrix& m, const mxArray* a, std::size_t rows, std::size_t cols) {
  m.resize(static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols));
  if (m.data == nullptr) return;
  const double* pr = mxGetPr(a);
  const double* pi = mxGetPi(a);
  for (std::size_t i = 0; i < rows * cols; ++i) {
    if constexpr (std::is_same_v<Matrix, ComplexMatrix>) {
      m.data[i] = Complex(pr[i], pi ? pi[i] : 0.0);
    } else {
      m.data[i] = pr[i];
    }
  }
}

// The value object, owned from mdlStart to mdlTerminate.
struct Held {
  std::unique_ptr<RealMatrix> real;
  std::unique_ptr<ComplexMatrix> complex;
  std::unique_ptr<CompositeValue> composite;
  const void* handle = nullptr;
};

void Sizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "TypedConstant")) return;
  const std::string name = TextOf(ssGetSFcnParam(S, kTypedConstantType));
  const DTypeId id = ssRegisterDataType(S, name.c_str());
  if (id == INVALID_DTYPE_ID || !ssSetDataTypeSize(S, id, static_cast<int_T>(sizeof(void*))) ||
      !ssSetDataTypeZero(S, id, &NullHandle)) {
    detail::SetError(S, "cannot register the data type \"" + name + "\"");
    return;
  }
  ssSetNumInputPorts(S, 0);
  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, 1);
  ssSetOutputPortDataType(S, 0, id);
  ssSetOutputPortComplexSignal(S, 0, COMPLEX_NO);
  ssSetNumSampleTimes(S, 1);
  ssSetNumPWork(S, 1);
  sfsim::detail::SetOutputsConstant(S);
}

void Start(SimStruct* S) {
  detail::Guarded(S, [S] {
    const TypeCode code = TypeCodeOf(TextOf(ssGetSFcnParam(S, kTypedConstantType)));
    const mxArray* value = ssGetSFcnParam(S, kTypedConstantValue);
    auto* held = new Held;
    ssGetPWork(S)[0] = held;
    if (IsRealMatrixType(code)) {
      held->real = std::make_unique<RealMatrix>();
      Fill(*held->real, value, mxGetM(value), mxGetN(value));
      held->handle = held->real.get();
    } else if (IsComplexMatrixType(code)) {
      held->complex = std::make_unique<ComplexMatrix>();
      Fill(*held->complex, value, mxGetM(value), mxGetN(value));
      held->handle = held->complex.get();
    } else {
      held->composite = std::make_unique<CompositeValue>(code);
      CompositeValue& c = *held->composite;
      const mxArray* fields = ssGetSFcnParam(S, kTypedConstantFields);
      for (std::int32_t k = 0; k < c.count; ++k) {
        const mxArray* a = mxGetField(fields, 0, c.spec[k].name);
        if (a == nullptr || mxIsEmpty(a)) continue;
        std::size_t rows = 0;
        std::size_t cols = 0;
        FieldShape(c.spec[k], a, &rows, &cols);
        if (c.spec[k].kind == FieldKind::Complex) {
          Fill(*c.complexItem(k), a, rows, cols);
        } else {
          Fill(*c.realItem(k), a, rows, cols);
        }
      }
      held->handle = held->composite.get();
    }
  });
}

void Outputs(SimStruct* S, int_T) {
  std::memcpy(ssGetOutputPortSignal(S, 0), &detail::StateOf<Held>(S)->handle, sizeof(void*));
}

void Terminate(SimStruct* S) {
  detail::FreeState<Held>(S);
}

}  // namespace

std::optional<ParamProblem> CheckTypedConstant(const mxArray* const* params) {
  const mxArray* type = params[kTypedConstantType];
  const mxArray* value = params[kTypedConstantValue];
  const mxArray* fields = params[kTypedConstantFields];
  if (!mxIsChar(type)) return ParamProblem{kTypedConstantType, "must be a type name"};
  const std::string name = TextOf(type);
  const TypeCode code = TypeCodeOf(name);
  if (code == TypeCode::Dynamic) {
    std::string names;
    for (int c = ToInt(TypeCode::Vector); c <= ToInt(TypeCode::LatticeParam); ++c) {
      names += std::string(names.empty() ? "" : ", ") + TypeTable[c].name;
    }
    return ParamProblem{kTypedConstantType, "unknown type \"" + name + "\" (one of " + names + ")"};
  }
  if (!mxIsStruct(fields) || mxGetNumberOfElements(fields) != 1)
    return ParamProblem{kTypedConstantFields, "must be an object of field name -> value"};

  if (!IsComposite(code)) {
    if (mxGetNumberOfFields(fields) != 0)
      return ParamProblem{kTypedConstantFields, "a " + name + " takes \"value\", not fields"};
    if (!mxIsDouble(value) || mxGetNumberOfDimensions(value) > 2)
      return ParamProblem{kTypedConstantValue, "must be a double matrix"};
    if (mxIsComplex(value) && IsRealMatrixType(code))
      return ParamProblem{kTypedConstantValue, "a " + name + " is real; the value is complex"};
    return std::nullopt;
  }

  if (!mxIsEmpty(value))
    return ParamProblem{kTypedConstantValue, "a " + name + " takes \"fields\", not a value"};
  const FieldSpec* spec = FieldListOf(code);
  for (int i = 0; i < mxGetNumberOfFields(fields); ++i) {
    const std::string field = mxGetFieldNameByNumber(fields, i);
    const FieldSpec* f = spec;
    while (f->kind != FieldKind::End && field != f->name) ++f;
    if (f->kind == FieldKind::End) {
      std::string names;
      for (const FieldSpec* g = spec; g->kind != FieldKind::End; ++g) {
        names += std::string(names.empty() ? "" : ", ") + g->name;
      }
      return ParamProblem{kTypedConstantFields, "a " + name + " has no field \"" + field +
                                                    "\" (its fields: " + names + ")"};
    }
    if (auto problem = CheckField(*f, mxGetFieldByNumber(fields, 0, i))) {
      return ParamProblem{kTypedConstantFields, "field \"" + field + "\" " + *problem};
    }
  }
  return std::nullopt;
}

void BindTypedConstant(SimStruct* S) {
  detail::BindCallbacks(S, Sizes, detail::InheritSampleTime, Start, Outputs, nullptr, Terminate);
}

}  // namespace sfsim::builtins
