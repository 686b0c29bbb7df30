#include <iterator>

#include "engine/builtins/builtins.h"
#include "engine/builtins/keys.h"

namespace sfsim::builtins {
namespace {

const BuiltinSpec kBuiltins[] = {
    {"Constant", "a constant value (real or complex, scalar or row, any numeric class)",
     BindConstant, kConstantKeys, CheckConstant},
    {"Step", "a step from `before` to `after` at `time`", BindStep, kStepKeys, CheckStep},
    {"Pulse", "a periodic pulse: `amplitude` for `width` seconds of every `period`", BindPulse,
     kPulseKeys, CheckPulse},
    {"Sequence", "a given sequence of values, one row per sample hit", BindSequence, kSequenceKeys,
     CheckSequence},
    {"ToWorkspace", "logs a double signal into a workspace variable (structure with time)",
     BindToWorkspace, kToWorkspaceKeys, CheckToWorkspace},
    {"TypedConstant", "a constant typed value (Vector, Matrix, TransferFn, ...) by handle",
     BindTypedConstant, kTypedConstantKeys, CheckTypedConstant},
};

static_assert(std::size(kConstantKeys) == kConstantParamCount);
static_assert(std::size(kStepKeys) == kStepParamCount);
static_assert(std::size(kPulseKeys) == kPulseParamCount);
static_assert(std::size(kSequenceKeys) == kSequenceParamCount);
static_assert(std::size(kToWorkspaceKeys) == kToWorkspaceParamCount);
static_assert(std::size(kTypedConstantKeys) == kTypedConstantParamCount);

}  // namespace

std::span<const BuiltinSpec> AllBuiltins() {
  return kBuiltins;
}

const BuiltinSpec* FindBuiltin(std::string_view name) {
  for (const BuiltinSpec& b : kBuiltins) {
    if (name == b.name) return &b;
  }
  return nullptr;
}

int FindKey(const BuiltinSpec& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.keys.size(); ++i) {
    if (key == spec.keys[i].name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace sfsim::builtins
