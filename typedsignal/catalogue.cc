/*
 * Holds the static tables that tie the library's type numbers to host data type ids, to the fields
 * of the composite types and to the validator texts, together with the lookups over them.
 * RegisterSignalTypes fills the id column of TypeTable, and both id lookups read that column, so
 * the registered types have usable ids only after it has run. Field lists carry no length and are
 * walked up to their End row. The message texts lie in one flat array, in which a type's share is
 * found by adding up the counts of the types before it.
 */
#include "typedsignal/catalogue.h"

#include <algorithm>
#include <iterator>

// The table stores the address of this object, so the host is given a pointer to one element that
// holds null, not a null pointer.
const void* const NullHandle = nullptr;

// A row's position must equal its TypeCode, because the lookups index by it directly. The first
// two rows share SS_DOUBLE and differ only in complexity, which is why the reverse lookup compares
// both columns.
TypeTableEntry TypeTable[kTypeCount] = {
    {nullptr, -1, nullptr, SS_DOUBLE, COMPLEX_NO},
    {nullptr, -1, nullptr, SS_DOUBLE, COMPLEX_YES},
    {"Vector", kHandleSize, &NullHandle, -1, COMPLEX_NO},
    {"CpxVector", kHandleSize, &NullHandle, -1, COMPLEX_NO},
    {"Matrix", kHandleSize, &NullHandle, -1, COMPLEX_NO},
    {"CpxMatrix", kHandleSize, &NullHandle, -1, COMPLEX_NO},
    {"FilterParam", kHandleSize, &NullHandle, -1, COMPLEX_NO},
    {"ResParam", kHandleSize, &NullHandle, -1, COMPLEX_NO},
    {"TransferFn", kHandleSize, &NullHandle, -1, COMPLEX_NO},
    {"StateMtcs", kHandleSize, &NullHandle, -1, COMPLEX_NO},
    {"TesseraParam", kHandleSize, &NullHandle, -1, COMPLEX_NO},
    {"LatticeParam", kHandleSize, &NullHandle, -1, COMPLEX_NO},
};

bool RegisterSignalTypes(SimStruct* S) {
  // Starts at Vector because the two built-in rows have no name to register.
  for (int code = ToInt(TypeCode::Vector); code <= ToInt(TypeCode::LatticeParam); ++code) {
    TypeTableEntry& row = TypeTable[code];
    row.id = ssRegisterDataType(S, row.name);
    if (row.id == INVALID_DTYPE_ID) return false;
    // Both setters answer 0 on refusal. The row then keeps the id the host has just given, so a
    // false result does not mean that its id is invalid.
    if (ssSetDataTypeSize(S, row.id, row.size) == 0) return false;
    if (ssSetDataTypeZero(S, row.id, row.zero) == 0) return false;
  }
  return true;
}

DTypeSetting TypeCodeToDTypeId(TypeCode code) {
  const std::int32_t c = ToInt(code);
  // Anything outside the catalogue is answered as "let the host decide" rather than
  // read past the table.
  if (c < 0 || c >= kTypeCount) return {DYNAMICALLY_TYPED, COMPLEX_INHERITED};
  return {TypeTable[c].id, TypeTable[c].complexity};
}

TypeCode DTypeIdToTypeCode(DTypeId id, int_T complexity) {
  // Negative ids are never real types: -1 is "dynamic", and INVALID_DTYPE_ID must not
  // match a row whose registration failed.
  if (id < 0 || complexity == COMPLEX_INHERITED) return TypeCode::Dynamic;
  // Complex double shows why both columns count: SS_DOUBLE with COMPLEX_YES fails row 0 on
  // complexity and matches row 1, giving CpxDouble.
  for (int code = 0; code < kTypeCount; ++code) {
    if (TypeTable[code].id == id && TypeTable[code].complexity == complexity) {
      return static_cast<TypeCode>(code);
    }
  }
  return TypeCode::Dynamic;
}

namespace {

constexpr FieldSpec kEnd = {FieldKind::End, nullptr, 0, 0};
constexpr FieldKind kReal = FieldKind::Real;
constexpr FieldKind kCpx = FieldKind::Complex;

// The order of rows in each list must match the enumerators of the type's field struct in
// composite.h, since fields are addressed by position.
constexpr FieldSpec kFilterParamFields[] = {
    {kReal, "fclass", 1, 1}, {kReal, "type", 1, 1}, {kReal, "order", 1, 1},
    {kReal, "w", 1, 2},      {kReal, "R", 1, 2},    kEnd,
};
constexpr FieldSpec kResParamFields[] = {
    {kCpx, "z", 1, 0}, {kCpx, "w", 1, 0}, {kReal, "r", 1, 0}, {kReal, "d", 1, 1}, kEnd,
};
constexpr FieldSpec kTransferFnFields[] = {
    {kReal, "num", 1, 0},
    {kReal, "den", 1, 0},
    kEnd,
};
// A list can only fix or free each size by itself; how the four sizes depend on each other is left
// to ValidateStateMtcs.
constexpr FieldSpec kStateMtcsFields[] = {
    {kReal, "A", 0, 0}, {kReal, "B", 0, 0}, {kReal, "C", 0, 0}, {kReal, "D", 0, 0}, kEnd,
};
constexpr FieldSpec kTesseraParamFields[] = {
    {kReal, "m", 0, 1},
    {kReal, "M", 0, 0},
    kEnd,
};
constexpr FieldSpec kLatticeParamFields[] = {
    {kReal, "k", 1, 0},
    {kReal, "v", 1, 0},
    kEnd,
};

// mxconvert sizes its name table by kMaxFieldCount: the longest list must fit.
static_assert(std::max({std::size(kFilterParamFields), std::size(kResParamFields),
                        std::size(kTransferFnFields), std::size(kStateMtcsFields),
                        std::size(kTesseraParamFields), std::size(kLatticeParamFields)}) ==
              std::size_t{kMaxFieldCount} + 1);

constexpr int kCompositeTypeCount =
    ToInt(TypeCode::LatticeParam) - ToInt(TypeCode::FilterParam) + 1;

// How many messages each composite type has in Messages, in TypeCode order; where a
// type's messages start follows from the counts before it.
constexpr int kMessageCounts[kCompositeTypeCount] = {
    10,  // FilterParam
    2,   // ResParam
    3,   // TransferFn
    2,   // StateMtcs
    1,   // TesseraParam
    3,   // LatticeParam
};

// Sums the counts of the types before this one. StateMtcs is type 3 here, so its texts start at 10
// + 2 + 3 = 15. Passing kCompositeTypeCount gives the total.
constexpr int MessageStart(int type) {
  int start = 0;
  for (int t = 0; t < type; ++t) start += kMessageCounts[t];
  return start;
}

}  // namespace

const FieldListEntry FieldLists[] = {
    {TypeCode::FilterParam, kFilterParamFields},
    {TypeCode::ResParam, kResParamFields},
    {TypeCode::TransferFn, kTransferFnFields},
    {TypeCode::StateMtcs, kStateMtcsFields},
    {TypeCode::TesseraParam, kTesseraParamFields},
    {TypeCode::LatticeParam, kLatticeParamFields},
    {TypeCode::Dynamic, nullptr},
};

const FieldSpec* FieldListOf(TypeCode code) {
  // The null list ends the walk before its row's code is compared, so asking for Dynamic also
  // gives null.
  for (const FieldListEntry* e = FieldLists; e->fields != nullptr; ++e) {
    if (e->code == code) return e->fields;
  }
  return nullptr;
}

std::int32_t FieldCount(const FieldSpec* fields) {
  std::int32_t n = 0;
  if (fields != nullptr) {
    while (fields[n].kind != FieldKind::End) ++n;
  }
  return n;
}

const char* const StorageModeNames[3] = {"MST", "REF", "TMP"};

// Within a type's group, position is the validator code, so reordering texts changes what a code
// says. "Invalid matrix sizes" appears twice because StateMtcs (code 2) and TesseraParam (code 1)
// each need their own entry.
const char* const Messages[21] = {
    "'class' must be within the interval of [0, 4]",
    "'type' must be within the interval of [0, 3]",
    "'order' must be at least 1",
    "Cutoff frequencies must be within the interval of (0, 0.5)",
    "Cutoff frequency 1. must be less than frequency 2.",
    "Peak-to-peak ripple must be greater than 0",
    "Minimum stopband attenuation must be greater than 0",
    "Invalid Rp and Rs values",
    "'order' must be even",
    "Invalid FilterParam dimension(s)",
    "empty z vector",
    "z, w and r vectors must have the same length",
    "Zero-length numerator",
    "Zero-length denominator",
    "The numerator is more length than the denominator",
    "A, C or B matrices are empty",
    "Invalid matrix sizes",
    "Invalid matrix sizes",
    "Zero-length k",
    "Zero-length v",
    "Invalid vector size(s)",
};

static_assert(static_cast<std::size_t>(MessageStart(kCompositeTypeCount)) == std::size(Messages),
              "every message belongs to exactly one composite type");

const char* MessageOf(TypeCode type, int code) {
  if (!IsComposite(type)) return nullptr;
  const int t = ToInt(type) - ToInt(TypeCode::FilterParam);
  // The bound is the type's own count, so a code too large cannot run on into the next type's
  // texts.
  if (code < 1 || code > kMessageCounts[t]) return nullptr;
  // Codes start at 1, hence the - 1: LatticeParam code 3 reads index 18 + 3 - 1 = 20, the last
  // text.
  return Messages[MessageStart(t) + code - 1];
}
