// The model file loader: reads the JSON model file into a ModelDesc for the Simulink
// runtime. Every fault of the file (syntax, unknown or missing key, duplicate name,
// unknown built-in, a value of the wrong kind, a bad port, a line to an unknown block,
// a built-in parameter the block cannot use) throws sfsim::ModelError with a message
// that starts with its place: "FILE:LINE: block 'NAME': key 'value': ...", or the
// option "--set NAME.KEY=VALUE: ..." when the value came from the command line.
//
// Dialog values, in plug-in "parameters" and in the keys of built-ins:
//   3                        1 x 1 double
//   "text"                   char row ("NaN" alone is text too; see below)
//   [1, 2, 3]                1 x 3 double
//   [[1, 2], [3, 4]]         2 x 2 double, given row by row
//   []                       0 x 0 double
//   "NaN", "Inf", "-Inf"     those numbers, inside numeric arrays and complex parts
//   {"re": x, "im": y}       complex double; x and y of one shape
//   {"class": "int8", "value": v}
//                            v converted to single, int8 ... uint32 or logical as
//                            MATLAB converts: rounded half away from zero, saturated,
//                            NaN to 0 (an error for logical); true/false for logical
// The arrays are created with the mx* functions and made persistent; the ModelDesc
// owns them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sim/model_desc.h"

namespace sfsim {

struct LoadOptions {
  // "BLOCK.N=VALUE" replaces dialog parameter N (from 1) of a plug-in block,
  // "BLOCK.key=VALUE" a built-in's key; VALUE in the dialog value syntax, or else a
  // bare text. Applied in order.
  std::vector<std::string> sets;
  // Replaces the model's stop time (the model may then leave "stop" out).
  std::optional<double> stop;
};

// Reads and checks the file. Throws ModelError.
ModelDesc loadModelFile(const std::string& path, const LoadOptions& options = {});

// The same for a model held in memory; `fileName` is used in messages.
ModelDesc loadModelText(std::string_view text, const std::string& fileName,
                        const LoadOptions& options = {});

}  // namespace sfsim
