// Writers of a finished run's workspace: MAT-file (version 5, or 7.3), JSON, CSV, and the
// summary printed by `sfsim run`.
//
// Arrays are read only through the public mx* functions of host/mx.h, so the writers
// work on arrays of any MATLAB-compatible runtime.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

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

// Receives the warnings of a writer (logs a format leaves out); may be empty.
using Warn = std::function<void(const std::string&)>;

enum class Format { kMat, kJson, kCsv };

// "mat", "json" or "csv", in any case; nullopt for anything else.
std::optional<Format> FormatNamed(std::string_view name);
// The format of a file name's extension (.mat, .json, .csv, in any case), or nullopt.
std::optional<Format> FormatOfPath(std::string_view path);
// The formats for messages: "mat, json, csv".
constexpr const char* kFormatNames = "mat, json, csv";
constexpr bool IsTextFormat(Format f) {
  return f != Format::kMat;
}

// MAT-file version 5, uncompressed, readable by MATLAB, GNU Octave and SciPy: doubles
// (real and complex), single, the integer classes, logical, char, structs (scalar and
// arrays), cells, nested to any depth. An empty cell or struct field is written as [].
// A workspace with a variable too large for version 5 (over 2 GiB) is written as a
// MAT 7.3 file (HDF5) instead, with a note through `warn`. Written as WriteFile writes.
void WriteMatFile(const std::string& path, std::span<const Variable> variables,
                  const Warn& warn = {});

// The workspace as one JSON object, variables in order, streamed as it is read.
// Numeric, logical and cell arrays keep one shape whatever their number of rows, so a
// log of one record reads like a longer one: an m x 1 column (a 1 x 1 array included) is
// a list of its m elements, any other m x n array a list of its m rows, each a list of n
// elements; an empty one is []. Complex elements are {"re": x, "im": y}; NaN, Inf and
// -Inf are the strings "NaN", "Inf", "-Inf"; other numbers are in the shortest form that
// reads back exactly. char: a string (a char matrix: a list of its rows). A 1 x 1 struct
// is an object; other struct arrays are lists shaped as above. An empty cell or field
// is [].
void WriteJson(std::ostream& out, std::span<const Variable> variables);
std::string JsonText(std::span<const Variable> variables);

// The logs of the workspace as one CSV table: a header row, then a "time" column and one
// column per logged element, `var` for a log of width 1, else `var[1]`, `var[2]`, ...
// (column order for a matrix), `.re` and `.im` columns for complex ones. Logs are
// ToWorkspace variables and varsink logs with times; the rows are the union of their
// times, with empty cells where a log has no record. Variables that are not such logs
// (a varsink log without times, or of values that are not double arrays) are left out
// with a warning naming them. Numbers as in JSON, NaN and the infinities unquoted.
void WriteCsv(std::ostream& out, std::span<const Variable> variables, const Warn& warn);
std::string CsvText(std::span<const Variable> variables, const Warn& warn);

// Writes `variables` in `format` to `path` (see output_file.h for how the path is
// written: through links, atomically, or directly when it is not a regular file). Every
// write, the sync and the close are checked; on failure WriteError says "write failed:
// REASON", no temporary file is left and a file that was there stays as it was.
void WriteFile(const std::string& path, Format format, std::span<const Variable> variables,
               const Warn& warn = {});
// Writes a text format to a stream.
void WriteText(std::ostream& out, Format format, std::span<const Variable> variables,
               const Warn& warn = {});
// Writes a text format to standard output (`-o -`); a failed write (a full disk, a closed
// descriptor, a reader that has gone) throws WriteError instead of passing unnoticed.
void WriteToStdout(Format format, std::span<const Variable> variables, const Warn& warn = {});

// A `whos`-like table, one line per variable after a header:
//   "  Name      Size       Class     Attributes"
//   "  y         11x1       struct"
//   "  z         1x1        double    complex"
// The Attributes column appears only when some variable is complex. Empty for an empty
// workspace. Every line ends in '\n'.
std::string Summary(std::span<const Variable> variables);

}  // namespace sfsim::results
