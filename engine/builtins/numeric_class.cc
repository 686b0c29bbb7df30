/*
 * Converts between doubles and the raw bytes of nine numeric classes. One table ties each class's
 * name, array id, signal type and size together, and the two lookups search it by name or by id.
 * Writing goes through StoreAs and reading through RealAt and ImagAt, each picking the C++ type by
 * a switch on the class id. A class added to the table therefore needs a case in both switches as
 * well.
 */
#include "engine/builtins/numeric_class.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace sfsim {
namespace {

// Lookups hand out pointers into this table, which lives as long as the program.
constexpr NumericClass kClasses[] = {
    {"double", mxDOUBLE_CLASS, SS_DOUBLE, sizeof(double)},
    {"single", mxSINGLE_CLASS, SS_SINGLE, sizeof(float)},
    {"int8", mxINT8_CLASS, SS_INT8, sizeof(std::int8_t)},
    {"uint8", mxUINT8_CLASS, SS_UINT8, sizeof(std::uint8_t)},
    {"int16", mxINT16_CLASS, SS_INT16, sizeof(std::int16_t)},
    {"uint16", mxUINT16_CLASS, SS_UINT16, sizeof(std::uint16_t)},
    {"int32", mxINT32_CLASS, SS_INT32, sizeof(std::int32_t)},
    {"uint32", mxUINT32_CLASS, SS_UINT32, sizeof(std::uint32_t)},
    {"logical", mxLOGICAL_CLASS, SS_BOOLEAN, sizeof(mxLogical)},
};

template <typename Int>
void StoreInt(double v, void* dst) {
  Int out;
  if (std::isnan(v)) {
    // NaN must be caught first: it fails both comparisons below and would reach the cast, which is
    // undefined for it.
    out = 0;
  } else if (v >= static_cast<double>(std::numeric_limits<Int>::max())) {
    // Limits are tested before rounding, so the cast below stays in range: for int8, 127.6 stops
    // here, while 126.5 rounds to 127.
    out = std::numeric_limits<Int>::max();
  } else if (v <= static_cast<double>(std::numeric_limits<Int>::min())) {
    out = std::numeric_limits<Int>::min();
  } else {
    out = static_cast<Int>(std::round(v));  // std::round: half away from zero
  }
  // Copying bytes puts no alignment demand on `dst`.
  std::memcpy(dst, &out, sizeof out);
}

// `i` counts elements, not bytes, and is not checked against the array's length.
template <typename T>
double Load(const void* base, std::size_t i) {
  T v;
  std::memcpy(&v, static_cast<const char*>(base) + i * sizeof(T), sizeof v);
  return static_cast<double>(v);
}

double LoadAs(mxClassID id, const void* base, std::size_t i) {
  switch (id) {
    case mxDOUBLE_CLASS:
      return Load<double>(base, i);
    case mxSINGLE_CLASS:
      return Load<float>(base, i);
    case mxINT8_CLASS:
      return Load<std::int8_t>(base, i);
    case mxUINT8_CLASS:
      return Load<std::uint8_t>(base, i);
    case mxINT16_CLASS:
      return Load<std::int16_t>(base, i);
    case mxUINT16_CLASS:
      return Load<std::uint16_t>(base, i);
    case mxINT32_CLASS:
      return Load<std::int32_t>(base, i);
    case mxUINT32_CLASS:
      return Load<std::uint32_t>(base, i);
    case mxLOGICAL_CLASS:
      return Load<mxLogical>(base, i);
    default:
      // An unlisted class reads as 0, with no error.
      return 0.0;
  }
}

}  // namespace

const NumericClass* FindNumericClass(std::string_view name) {
  for (const NumericClass& c : kClasses) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

const NumericClass* FindNumericClass(mxClassID id) {
  for (const NumericClass& c : kClasses) {
    if (id == c.id) return &c;
  }
  return nullptr;
}

void StoreAs(mxClassID id, double v, void* dst) {
  switch (id) {
    case mxDOUBLE_CLASS:
      std::memcpy(dst, &v, sizeof v);
      break;
    case mxSINGLE_CLASS: {
      const float f = static_cast<float>(v);
      std::memcpy(dst, &f, sizeof f);
      break;
    }
    case mxINT8_CLASS:
      StoreInt<std::int8_t>(v, dst);
      break;
    case mxUINT8_CLASS:
      StoreInt<std::uint8_t>(v, dst);
      break;
    case mxINT16_CLASS:
      StoreInt<std::int16_t>(v, dst);
      break;
    case mxUINT16_CLASS:
      StoreInt<std::uint16_t>(v, dst);
      break;
    case mxINT32_CLASS:
      StoreInt<std::int32_t>(v, dst);
      break;
    case mxUINT32_CLASS:
      StoreInt<std::uint32_t>(v, dst);
      break;
    case mxLOGICAL_CLASS: {
      const mxLogical b = v != 0.0;
      std::memcpy(dst, &b, sizeof b);
      break;
    }
    // An unlisted class leaves `dst` as it was.
    default:
      break;
  }
}

double RealAt(const mxArray* a, std::size_t i) {
  // Logicals have their own accessor in the array interface.
  if (mxIsLogical(a)) return LoadAs(mxLOGICAL_CLASS, mxGetLogicals(a), i);
  return LoadAs(mxGetClassID(a), mxGetData(a), i);
}

double ImagAt(const mxArray* a, std::size_t i) {
  if (!mxIsComplex(a)) return 0.0;
  // Imaginary parts are read from an array of their own, at the same index as the real ones.
  return LoadAs(mxGetClassID(a), mxGetImagData(a), i);
}

bool IsRealDoubleScalar(const mxArray* a) {
  // The null test comes first, so the array calls never see a null pointer.
  return a != nullptr && !mxIsComplex(a) && mxIsDouble(a) && mxGetNumberOfElements(a) == 1;
}

}  // namespace sfsim
