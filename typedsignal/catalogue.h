// The signal type catalogue: the library's type numbers, the ten data types every block
// registers with the host, the field lists of the composite types and their messages.
//
// A signal of a registered type carries one handle per element: a pointer to the value
// object (RealMatrix, ComplexMatrix or CompositeValue), or null for no value. The handle
// is pointer-wide, so the registered data type size is sizeof(void*) in every block and
// in the engine alike.
//
// The catalogue is static data of the static library, so every plug-in holds its own
// copy. Only the `id` column changes: each block registration rewrites it with the ids
// the host gives for the model being initialised.
#pragma once

#include <cstdint>

#include "host/sfunction.h"

enum class TypeCode : std::int32_t {
  Dynamic = -1,   // decided by the host (DYNAMICALLY_TYPED, COMPLEX_INHERITED)
  Double = 0,     // built-in double, real
  CpxDouble = 1,  // built-in double, complex
  Vector = 2,
  CpxVector = 3,
  Matrix = 4,
  CpxMatrix = 5,
  FilterParam = 6,
  ResParam = 7,
  TransferFn = 8,
  StateMtcs = 9,
  TesseraParam = 10,
  LatticeParam = 11,
};

inline constexpr int kTypeCount = 12;
inline constexpr std::int32_t kHandleSize = static_cast<std::int32_t>(sizeof(void*));

constexpr std::int32_t ToInt(TypeCode code) {
  return static_cast<std::int32_t>(code);
}
// True for the ten registered types (handles on the signal).
constexpr bool IsRegistered(TypeCode code) {
  return ToInt(code) >= ToInt(TypeCode::Vector) && ToInt(code) <= ToInt(TypeCode::LatticeParam);
}
// "Vector" and "Matrix": the handle leads to a RealMatrix.
constexpr bool IsRealMatrixType(TypeCode code) {
  return code == TypeCode::Vector || code == TypeCode::Matrix;
}
// "CpxVector" and "CpxMatrix": the handle leads to a ComplexMatrix.
constexpr bool IsComplexMatrixType(TypeCode code) {
  return code == TypeCode::CpxVector || code == TypeCode::CpxMatrix;
}
// The six composite types: the handle leads to a CompositeValue.
constexpr bool IsComposite(TypeCode code) {
  return ToInt(code) >= ToInt(TypeCode::FilterParam) &&
         ToInt(code) <= ToInt(TypeCode::LatticeParam);
}

// One row of the catalogue, indexed by TypeCode 0..11.
struct TypeTableEntry {
  const char* name;         // registered name; null for the built-in rows 0 and 1
  std::int32_t size;        // registered size in bytes; -1 for the built-in rows
  const void* zero;         // the zero value handed to the host; null for the built-in rows
  std::int32_t id;          // host data type id; rows 2..11 start at -1
  std::int32_t complexity;  // 1 for CpxDouble, else 0
};

extern TypeTableEntry TypeTable[kTypeCount];

// The zero value of every registered type: one shared null handle.
extern const void* const NullHandle;

// Registers the ten types with the host of S, in TypeCode order, and records their ids.
// Stops at the first refusal (of the name, its size or its zero value) and answers false;
// a refused name leaves INVALID_DTYPE_ID in its row, later rows keep their old ids.
bool RegisterSignalTypes(SimStruct* S);

struct DTypeSetting {
  DTypeId id;
  int_T complexity;  // COMPLEX_NO, COMPLEX_YES or COMPLEX_INHERITED
};

// The host data type id and complex-signal setting of a TypeCode; Dynamic gives (-1, -1).
DTypeSetting TypeCodeToDTypeId(TypeCode code);

// The reverse lookup: the first TypeCode whose id and complexity both match, else Dynamic.
// A registered id matches only with complexity 0.
TypeCode DTypeIdToTypeCode(DTypeId id, int_T complexity);

// ---- Field lists of the composite types

enum class FieldKind : std::int32_t { End = -1, Real = 0, Complex = 1 };

// One field of a composite type. A `rows` or `cols` of 0 means any number, at least 1.
// A list ends with a row of kind End and no name.
struct FieldSpec {
  FieldKind kind;
  const char* name;
  std::int32_t rows;
  std::int32_t cols;
};

// Pairs a composite TypeCode with its field list; the table ends with a null list.
struct FieldListEntry {
  TypeCode code;
  const FieldSpec* fields;
};

extern const FieldListEntry FieldLists[];

// The most fields any composite type has.
inline constexpr int kMaxFieldCount = 5;

// The field list of a composite TypeCode; null for every other code.
const FieldSpec* FieldListOf(TypeCode code);

// The number of rows before the terminator; 0 for no list.
std::int32_t FieldCount(const FieldSpec* fields);

// ---- Storage mode names, indexed by StorageMode ("MST", "REF", "TMP").
extern const char* const StorageModeNames[3];

// ---- Validator messages

// All validator texts, stored once, grouped by type in TypeCode order.
extern const char* const Messages[21];

// The text of validator code k of a composite type: code 0 (valid), codes outside the
// type's list and non-composite types give null.
const char* MessageOf(TypeCode type, int code);
