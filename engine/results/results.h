// Writers of a finished run's workspace: MAT-file (version 5), JSON, and the summary
// printed by `sfsim run`.
//
// Arrays are read only through the public mx* functions of host/mx.h, so the writers
// work on arrays of any MATLAB-compatible runtime. Files are written to a temporary file
// in the target's directory and renamed over the target, so a failure never leaves half
// a file behind.
#pragma once

#include <span>
#include <stdexcept>
#include <string>

#include "host/mx.h"

namespace sfsim::results {

struct Variable {
  std::string name;
  const mxArray* value;
};

// A file could not be written; what() names the file and the cause.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// MAT-file version 5, uncompressed, readable by MATLAB, GNU Octave and SciPy: doubles
// (real and complex), single, the integer classes, logical, char, structs (scalar and
// arrays), cells, nested to any depth. An empty cell or struct field is written as [].
void WriteMatFile(const std::string& path, std::span<const Variable> variables);

// The workspace as one JSON object, variables in order. Numeric and logical arrays: a
// 1 x 1 array is a number (logical: true/false), a vector (one row or one column) an
// array, any other matrix an array of rows, an empty one []; complex elements are
// {"re": x, "im": y}; NaN, Inf and -Inf are the strings "NaN", "Inf", "-Inf". char: a
// string (a char matrix: an array of its rows). A 1 x 1 struct is an object; struct
// arrays and cells are arrays shaped like numeric ones, cells with their elements
// converted. An empty cell or field is [].
std::string JsonText(std::span<const Variable> variables);
void WriteJsonFile(const std::string& path, std::span<const Variable> variables);

// JSON when the path ends in ".json", a MAT-file otherwise.
void WriteFile(const std::string& path, std::span<const Variable> variables);

// A `whos`-like table, one line per variable after a header:
//   "  Name      Size       Class     Attributes"
//   "  y         11x1       struct"
//   "  z         1x1        double    complex"
// The Attributes column appears only when some variable is complex. Empty for an empty
// workspace. Every line ends in '\n'.
std::string Summary(std::span<const Variable> variables);

}  // namespace sfsim::results
