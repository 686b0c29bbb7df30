// One block as the runtime holds it: the SimStruct handed to the block's callbacks and
// the storage behind it (ports, signal pointer arrays, PWork), shared by the simulation
// and the block harness.
#pragma once

#include <string>
#include <vector>

#include "engine/sim/data_types.h"
#include "engine/sim/host_hooks.h"
#include "engine/sim/model_desc.h"
#include "host/simstruct.h"

namespace sfsim::detail {

using MexFunctionFn = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Beyond these a model is refused rather than left to exhaust memory: a dialog value such
// as a port count of 1e9 would otherwise allocate gigabytes before anything reports it.
inline constexpr int kMaxPortCount = 65536;    // ports on either side of one block
inline constexpr int kMaxPortWidth = 1 << 24;  // elements of one port's signal

class BlockInstance {
 public:
  // `name` and `sfunction` label the block in messages; `params` and `timing` must
  // outlive the instance.
  BlockInstance(std::string name, std::string sfunction, DataTypeRegistry& types,
                const ssTiming& timing, const std::vector<mxArray*>& params);
  BlockInstance(const BlockInstance&) = delete;
  BlockInstance& operator=(const BlockInstance&) = delete;

  SimStruct* S() { return &S_; }
  const SimStruct* S() const { return &S_; }
  const std::string& name() const { return name_; }
  const std::string& sfunction() const { return sfunction_; }
  DataTypeRegistry& types() { return types_; }
  const DataTypeRegistry& types() const { return types_; }

  void bind(BindFn fn);
  void bind(MexFunctionFn mexFunction);

  // Points input element k of `port` at base + k * elementSize; a null base leaves the
  // port's signal pointers null.
  void connectInput(int port, const void* base, std::size_t elementSize);
  void setOutputBuffer(int port, void* buffer) { S_.outputs[port].signal = buffer; }

  // Sizes PWork to the declared count and clears it.
  void resetPWork();

  // Bytes of one element of a port: the type's size, twice for a complex signal; 0 when
  // the type is unknown or unsized.
  std::size_t elementSize(const ssPortInfo& port) const;

  // The host side of the port count services. A count beyond kMaxPortCount is refused
  // and kept for the host to report (the block may go on without an error of its own).
  int setNumPorts(bool input, int n);
  int refusedPortCount(bool input) const { return input ? refusedInputs_ : refusedOutputs_; }

  // Outputs that stay as the block's first output step of a run left them (a built-in
  // constant, its value made at mdlStart): the run loop calls mdlOutputs at the first hit
  // of each run only. The harness calls it at every step as before.
  void setOutputsConstant() { outputsConstant_ = true; }
  bool outputsConstant() const { return outputsConstant_; }

  // A built-in's check of the model once the sample times are resolved (an inherited one
  // reads as resolved), the last step of the compile: it may set an error status.
  using SampleTimeCheck = void (*)(SimStruct* S);
  void setSampleTimeCheck(SampleTimeCheck check) { sampleTimeCheck_ = check; }
  SampleTimeCheck sampleTimeCheck() const { return sampleTimeCheck_; }

 private:
  SimStruct S_{};
  std::string name_;
  std::string sfunction_;
  DataTypeRegistry& types_;
  std::vector<ssPortInfo> inputs_;
  std::vector<ssPortInfo> outputs_;
  std::vector<std::vector<const void*>> inputPtrs_;
  std::vector<void*> pwork_;
  int refusedInputs_ = 0;
  int refusedOutputs_ = 0;
  bool outputsConstant_ = false;
  SampleTimeCheck sampleTimeCheck_ = nullptr;
};

// For a built-in, from mdlInitializeSizes: see BlockInstance::setOutputsConstant.
inline void SetOutputsConstant(SimStruct* S) {
  if (S->hostData != nullptr) static_cast<BlockInstance*>(S->hostData)->setOutputsConstant();
}

// For a built-in, from mdlInitializeSizes: see BlockInstance::setSampleTimeCheck.
inline void SetSampleTimeCheck(SimStruct* S, BlockInstance::SampleTimeCheck check) {
  if (S->hostData != nullptr) static_cast<BlockInstance*>(S->hostData)->setSampleTimeCheck(check);
}

// After a block callback: the block's error status wins over the hooks' report, but the
// hooks always run. True on failure, with the message in `message`. The status text is
// copied before the hooks run because they may reclaim the memory it lives in.
inline bool callbackFailed(SimStruct* S, const HostHooks& hooks, std::string& message) {
  if (S->errorStatus == nullptr) [[likely]] {
    return hooks.afterCallback != nullptr && hooks.afterCallback(hooks.context, &message);
  }
  message = S->errorStatus;
  if (hooks.afterCallback != nullptr) {
    std::string ignored;
    hooks.afterCallback(hooks.context, &ignored);
  }
  return true;
}

// Dialog parameter `index` of `block` (whose dialog values live in `params`) becomes
// `value`, tuned between steps as Simulink tunes it: with the new value in place, the
// block's mdlCheckParameters judges the set; accepted, the old value is destroyed and,
// once the block has started, mdlProcessParameters lets it refresh what it cached from
// its dialog. Refused, the old value is put back and `value` destroyed. The function
// takes over `value`, which must outlive the run as every dialog value does (made outside
// a run). True when the block took the value; else `message` holds its error (or the
// hooks').
bool TuneParameter(BlockInstance& block, std::vector<mxArray*>& params, int index, mxArray* value,
                   bool started, const HostHooks& hooks, std::string& message);

}  // namespace sfsim::detail
