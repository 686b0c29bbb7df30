/*
 * Connects a block's SimStruct to the storage and services of its host. The constructor installs a
 * service table and a back pointer, through which a block's calls for ports and data types reach
 * its BlockInstance and the registry shared by the model. The instance owns the vectors, and the
 * SimStruct holds raw pointers into them, so each resize must publish the pointer again. Parameter
 * tuning works on the same SimStruct by swapping a dialog value in place.
 */
#include "engine/sim/block_instance.h"

#include <algorithm>

namespace sfsim::detail {
namespace {

BlockInstance& instance(SimStruct* S) {
  return *static_cast<BlockInstance*>(S->hostData);
}

int_T setNumInputPorts(SimStruct* S, int_T n) {
  return instance(S).setNumPorts(true, n);
}
int_T setNumOutputPorts(SimStruct* S, int_T n) {
  return instance(S).setNumPorts(false, n);
}
DTypeId registerDataType(SimStruct* S, const char* name) {
  return instance(S).types().registerType(name);
}
int_T setDataTypeSize(SimStruct* S, DTypeId id, int_T size) {
  // A second size for a registered name fails the block's registration, as the
  // platform's does, even when the block ignores the answer.
  const char* refusal = nullptr;
  const int_T ok = instance(S).types().setSize(id, size, &refusal);
  // An error the block has already set is kept. The refusal text can be stored as a bare pointer
  // because the registry owns it.
  if (refusal != nullptr && S->errorStatus == nullptr) S->errorStatus = refusal;
  return ok;
}
int_T setDataTypeZero(SimStruct* S, DTypeId id, const void* zero) {
  return instance(S).types().setZero(id, zero);
}
int_T getDataTypeSize(SimStruct* S, DTypeId id) {
  return instance(S).types().size(id);
}
const char* getDataTypeName(SimStruct* S, DTypeId id) {
  return instance(S).types().name(id);
}
DTypeId getDataTypeId(SimStruct* S, const char* name) {
  return instance(S).types().id(name);
}

// Initialised by position, so the order must match the fields of ssHostServices.
constexpr ssHostServices kServices = {
    setNumInputPorts, setNumOutputPorts, registerDataType, setDataTypeSize,
    setDataTypeZero,  getDataTypeSize,   getDataTypeName,  getDataTypeId,
};

// A port as declared before the block says anything about it: everything left to
// propagation except the complexity, which is real unless the block inherits it.
constexpr ssPortInfo kFreshPort = {
    DYNAMICALLY_SIZED, DYNAMICALLY_TYPED, COMPLEX_NO, 0, nullptr, nullptr};

}  // namespace

// The SimStruct borrows the strings, the parameter array and the timing. The strings are therefore
// taken from the members, not the arguments, and `params` must keep its buffer: elements may be
// replaced, but the vector must not grow.
BlockInstance::BlockInstance(std::string name, std::string sfunction, DataTypeRegistry& types,
                             const ssTiming& timing, const std::vector<mxArray*>& params)
    : name_(std::move(name)), sfunction_(std::move(sfunction)), types_(types) {
  S_.host = &kServices;
  S_.hostData = this;
  S_.path = name_.c_str();
  S_.sfunctionName = sfunction_.c_str();
  S_.sfcnParamsCount = static_cast<int_T>(params.size());
  S_.sfcnParams = params.data();
  S_.numSampleTimes = 1;
  S_.timing = &timing;
}

void BlockInstance::bind(BindFn fn) {
  fn(&S_);
}

// Follows the Simulink calling convention for S-functions: nlhs of -1 marks a request to register
// callbacks, and plhs[0] carries the SimStruct under an mxArray pointer type.
void BlockInstance::bind(MexFunctionFn mexFunction) {
  mxArray* plhs[1] = {reinterpret_cast<mxArray*>(&S_)};
  mexFunction(-1, plhs, 0, nullptr);
}

// Returns 1 when the count is accepted and 0 otherwise. Accepting a count resets every port on
// that side, so a block must set the count before it describes its ports.
int BlockInstance::setNumPorts(bool input, int n) {
  if (n < 0) return 0;
  if (n > kMaxPortCount) {
    (input ? refusedInputs_ : refusedOutputs_) = n;
    return 0;
  }
  std::vector<ssPortInfo>& ports = input ? inputs_ : outputs_;
  ports.assign(static_cast<std::size_t>(n), kFreshPort);
  ssPortInfo* data = n > 0 ? ports.data() : nullptr;
  if (input) {
    inputPtrs_.assign(static_cast<std::size_t>(n), {});
    S_.numInputPorts = n;
    S_.inputs = data;
  } else {
    S_.numOutputPorts = n;
    S_.outputs = data;
  }
  return 1;
}

// The width must be final, since it fixes the number of pointers. With width 3 and 8-byte
// elements, they are base, base + 8 and base + 16.
void BlockInstance::connectInput(int port, const void* base, std::size_t elementSize) {
  ssPortInfo& p = inputs_[static_cast<std::size_t>(port)];
  std::vector<const void*>& ptrs = inputPtrs_[static_cast<std::size_t>(port)];
  ptrs.assign(static_cast<std::size_t>(std::max(p.width, 0)), nullptr);
  if (base != nullptr) {
    const auto* bytes = static_cast<const unsigned char*>(base);
    for (std::size_t k = 0; k < ptrs.size(); ++k) ptrs[k] = bytes + k * elementSize;
  }
  p.signalPtrs = ptrs.empty() ? nullptr : ptrs.data();
}

void BlockInstance::resetPWork() {
  pwork_.assign(static_cast<std::size_t>(std::max(S_.numPWork, 0)), nullptr);
  S_.pwork = pwork_.empty() ? nullptr : pwork_.data();
}

// A complex double takes 2 * 8 = 16 bytes.
std::size_t BlockInstance::elementSize(const ssPortInfo& port) const {
  const auto size = static_cast<std::size_t>(std::max(types_.size(port.dataType), 0));
  return port.complexSignal == COMPLEX_YES ? 2 * size : size;
}

// `params` must be the vector the block was constructed with: its SimStruct reads the same buffer,
// so writing the slot is enough to show the callbacks the new value.
bool TuneParameter(BlockInstance& block, std::vector<mxArray*>& params, int index, mxArray* value,
                   bool started, const HostHooks& hooks, std::string& message) {
  SimStruct* S = block.S();
  mxArray*& slot = params[static_cast<std::size_t>(index)];
  mxArray* old = slot;
  slot = value;
  S->errorStatus = nullptr;
  // A callback the block lacks accepts: Simulink tunes such a block's values unchecked.
  auto run = [&](void (*callback)(SimStruct*)) {
    if (callback == nullptr) return true;
    callback(S);
    const bool failed = callbackFailed(S, hooks, message);
    // Cleared after callbackFailed has copied the text, so the error does not carry over into the
    // next callback.
    S->errorStatus = nullptr;
    return !failed;
  };
  if (!run(S->callbacks.mdlCheckParameters)) {
    slot = old;
    mxDestroyArray(value);
    return false;
  }
  // The old value lives until the check has passed, because a refusal restores it. From here on
  // there is no way back: if mdlProcessParameters fails, the result is false but the new value
  // stays in the slot.
  if (old != nullptr) mxDestroyArray(old);
  return !started || run(S->callbacks.mdlProcessParameters);
}

}  // namespace sfsim::detail
