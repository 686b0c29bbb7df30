#include "engine/builtins/common.h"

#include <utility>

namespace sfsim::builtins::detail {

void SetError(SimStruct* S, std::string message) {
  thread_local std::string text;
  text = std::move(message);
  ssSetErrorStatus(S, text.c_str());
}

bool AcceptParams(SimStruct* S, const char* builtin) {
  const BuiltinSpec* spec = FindBuiltin(builtin);
  const int count = static_cast<int>(spec->keys.size());
  ssSetNumSFcnParams(S, count);
  if (ssGetSFcnParamsCount(S) != count) {
    SetError(S, std::string(builtin) + " expects " + std::to_string(count) +
                    " dialog parameters, got " + std::to_string(ssGetSFcnParamsCount(S)));
    return false;
  }
  if (auto problem = spec->check(S->sfcnParams)) {
    SetError(S,
             std::string("parameter '") + spec->keys[problem->key].name + "': " + problem->message);
    return false;
  }
  return true;
}

}  // namespace sfsim::builtins::detail
