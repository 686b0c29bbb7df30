// The numeric classes a dialog value or a built-in's output may have, and the
// conversion of a double into each of them the way MATLAB's int8(), single(), ...
// convert: round half away from zero, saturate at the class limits, NaN to 0.
#pragma once

#include <cstddef>
#include <string_view>

#include "host/simstruct.h"

namespace sfsim {

struct NumericClass {
  const char* name;  // MATLAB's class name: "double", "int8", "logical", ...
  mxClassID id;
  DTypeId dtype;  // Simulink's built-in data type of a signal of this class
  std::size_t size;
};

// double, single, int8, uint8, int16, uint16, int32, uint32, logical; null otherwise.
const NumericClass* FindNumericClass(std::string_view name);
const NumericClass* FindNumericClass(mxClassID id);

// Writes `v` as one element of class `id` at `dst`. A logical is `v != 0`; callers
// reject NaN for logical first, as MATLAB does.
void StoreAs(mxClassID id, double v, void* dst);

// Reads element `i` of a numeric or logical array as a double (real part), and the
// imaginary part (0 for a real array).
double RealAt(const mxArray* a, std::size_t i);
double ImagAt(const mxArray* a, std::size_t i);

// A real, double, 1 x 1 array.
bool IsRealDoubleScalar(const mxArray* a);

}  // namespace sfsim
