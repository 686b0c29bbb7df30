// A model given as a MATLAB/Octave value (a struct shaped like the model file) turned
// into the model file's JSON text, so that it goes through the same loader, with the
// same checks and messages, as a file does.
//
//   model.simulation = struct('start', 0, 'stop', 10, 'step', 1);
//   model.blocks = {struct('name', 'box', 'sfunction', 'boxer', 'parameters', {{2, 1, 1}}), ...};
//   model.lines  = {struct('from', 'box:0', 'to', 'cell:0'), ...};
//
// `blocks` and `lines` may be cell arrays of structs or struct arrays. Values map onto
// the dialog value syntax: a real double scalar is a number, a row a list, a matrix a
// list of rows, an empty double [], complex doubles {"re", "im"}, other numeric classes
// and logicals {"class", "value"}, char a string, a struct an object, a cell a list.
// Only the public mx* functions are used, so any MATLAB-compatible runtime serves.
#pragma once

#include <string>
#include <vector>

#include "host/mx.h"

namespace sfsim {

struct ModelText {
  std::string json;
  // The field path of the value that starts on each line of `json` (line k at k - 1),
  // as Octave names it: blocks{3}.parameters{2}, or blocks(3) in a struct array. Empty
  // where no value of its own starts.
  std::vector<std::string> lineFields;

  // `message` with every "FILE:LINE" place of `fileName` in the text turned into the
  // field path of that line, "model struct, blocks{3}.parameters{2}", and every "at line
  // LINE" a message names into "at blocks{3}".
  std::string placesAsFields(const std::string& message, const std::string& fileName) const;
};

// Throws std::invalid_argument naming the field at fault for values that have no
// place in a model (function handles, arrays of more than two dimensions, ...).
// In a struct array, an empty [] field is a key left out: the array gives every
// element every field.
ModelText ModelStructToJson(const mxArray* model);

}  // namespace sfsim
