// A dialog value written back the way a model file gives it, for messages: 0.5, "log",
// [1, 2], [[1, 2], [3, 4]], {"re": 1, "im": 2}; large or other arrays by their class and
// size ("a 20x1 double", "a 1x1 int8").
#pragma once

#include <string>

#include "host/mx.h"

namespace sfsim {

std::string dialogValueText(const mxArray* value);

// The shortest text that reads back as v, plain unless the exponent form is shorter (40,
// not 4e+01).
std::string numberText(double v);

}  // namespace sfsim
