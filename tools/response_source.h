// Where `sfsim response` finds its filter: a "ResParam" or "TransferFn" value, as a
// struct of its fields (a logged record, or a TypedConstant's fields).
#pragma once

#include <stdexcept>
#include <string>
#include <variant>

#include "tools/plot_value.h"
#include "tools/response.h"

namespace sfsim::response {

class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Filter = std::variant<TransferFunction, ResonatorBank>;

// A struct with the fields z, w, r, d (a ResParam) or num, den (a TransferFn); other
// fields are ignored. SourceError, naming `what`, for anything else.
Filter FilterFromValue(const plot::Value& value, const std::string& what);

// The last record written to a varsink log (formats 1, 2 and 3); a value that is not a
// log is its own last record. Null when the log holds no record.
const plot::Value* LastRecord(const plot::Value& log);

}  // namespace sfsim::response
