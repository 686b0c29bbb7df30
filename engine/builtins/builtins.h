// The built-in blocks: stand-ins for Simulink's own source and sink blocks.
//
// A built-in is driven through exactly the callback protocol of a plug-in: its BindFn
// fills the SimStruct's callbacks, and it reads its settings as dialog parameters
// (MATLAB arrays). In the model file a built-in names its settings by key; the table
// below fixes the keys of each built-in and the order in which they become dialog
// parameters, so the model loader, `--set` and `sfsim blocks` all read one table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/sim/model_desc.h"
#include "host/mx.h"

namespace sfsim::builtins {

// How the model file spells the value of a key.
enum class KeyKind {
  Value,   // any dialog value (number, row, matrix, complex, other class, text)
  Text,    // a text; on the command line the bare VALUE is the text
  Rows,    // like Value, but a plain list is a column (one element per row)
  Fields,  // an object of field name -> dialog value, given to the block as a 1x1 struct
};

struct KeySpec {
  const char* name;
  KeyKind kind;
  const char* defaultValue;  // JSON text of the default; null when the key is required
  const char* help;
};

// A parameter the block cannot use: which key (index into the keys) and why.
struct ParamProblem {
  int key;
  std::string message;
};

// Checks a complete set of dialog parameters (one per key, in key order). The loader
// runs it to report faults with their place in the model file; the block runs it again
// in mdlInitializeSizes, so a model built by other means is checked alike.
using CheckFn = std::optional<ParamProblem> (*)(const mxArray* const* params);

struct BuiltinSpec {
  const char* name;
  const char* summary;  // one line for `sfsim blocks`
  BindFn bind;
  std::span<const KeySpec> keys;
  CheckFn check;
  const char* simulink;     // the Simulink block it stands for
  const char* differences;  // what still differs from that block, or null
};

// Every built-in, in the order `sfsim blocks` lists them.
std::span<const BuiltinSpec> AllBuiltins();

// The built-in of that name, or null.
const BuiltinSpec* FindBuiltin(std::string_view name);

// A dialog parameter's text ("" when it is not a char array, or null).
std::string TextOf(const mxArray* a);

// The index of a key of a built-in, or -1.
int FindKey(const BuiltinSpec& spec, std::string_view key);

}  // namespace sfsim::builtins
