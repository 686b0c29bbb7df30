// Drives one block callback by callback, for the blocks' own tests: the same SimStruct
// services, data type registry and hooks as a simulation, with the test writing the
// inputs and reading the outputs.
//
//   BlockHarness h("boxer", {mxCreateDoubleScalar(3), ...}, {pluginDir});
//   ASSERT_TRUE(h.initializeSizes()) << h.errorStatus();
//   h.setInput(0, 1, 2.5);
//   ASSERT_TRUE(h.start() && h.outputs());
//   auto* v = static_cast<const RealMatrix*>(h.outputHandle(0, 0));
#pragma once

#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "engine/sim/host_hooks.h"
#include "engine/sim/model_desc.h"
#include "host/simstruct.h"

namespace sfsim {

class BlockHarness {
 public:
  // Plug-in `sfunction` from the first of `pluginDirs` that holds it; throws ModelError
  // when it cannot be loaded. The harness takes over `params` (destroying them with
  // mxDestroyArray at the end).
  BlockHarness(const std::string& sfunction, std::vector<mxArray*> params,
               const std::vector<std::string>& pluginDirs, HostHooks hooks = {});
  // A block bound by `bind`, as a built-in; `name` labels it.
  BlockHarness(BindFn bind, const std::string& name, std::vector<mxArray*> params,
               HostHooks hooks = {});
  // Terminates a started block, then releases everything.
  ~BlockHarness();
  BlockHarness(const BlockHarness&) = delete;
  BlockHarness& operator=(const BlockHarness&) = delete;

  SimStruct* S();

  // Each calls one callback and answers true when it left no error status and the
  // hooks reported none; errorStatus() then holds the text. A callback the block does
  // not have counts as success.
  bool initializeSizes();
  bool checkParameters();
  // A data type offered to a port as propagation would: through the block's callback,
  // or set on the port when the block has none.
  bool offerInputType(int port, DTypeId id);
  bool offerOutputType(int port, DTypeId id);
  bool initializeSampleTimes();
  bool start();
  bool outputs() { return step(&ssCallbacks::mdlOutputs); }
  bool update() { return step(&ssCallbacks::mdlUpdate); }
  bool terminate();

  // Settle inherited complexity or dynamic widths as propagation would (through the
  // block's offer callback when it has one); throws std::logic_error when the block
  // fixed the port to something else, std::runtime_error when it refuses the offer.
  void setInputComplexity(int port, bool complex);
  void setOutputComplexity(int port, bool complex);
  void setInputWidth(int port, int width);
  void setOutputWidth(int port, int width);

  // Tunes dialog parameter `index` between steps, as a simulation does: the new value in
  // place, mdlCheckParameters, and once the block has started mdlProcessParameters (see
  // detail::TuneParameter). Takes over `value`. False when the block refused it (the old
  // value stays; errorStatus() has the text). Throws std::logic_error for an index the
  // model does not give.
  bool tuneParameter(int index, mxArray* value);

  void setTime(double t);
  void setTimeSpan(double start, double stop);

  // Element k of an input or output: a double port, a complex double port (re, im),
  // or a registered type (a handle). The signal buffers are made, zeroed, once the
  // ports are settled (anything still dynamic becomes double, real, width 1) and made
  // again after initializeSizes or an offer. Misuse (port, element or kind) throws
  // std::logic_error.
  void setInput(int port, int k, double value);
  void setInput(int port, int k, std::complex<double> value);
  void setInputHandle(int port, int k, const void* handle);
  double outputDouble(int port, int k);
  std::complex<double> outputComplex(int port, int k);
  const void* outputHandle(int port, int k);

  const std::string& errorStatus() const;
  DTypeId typeId(const std::string& name) const;  // INVALID_DTYPE_ID when unknown
  std::string typeName(DTypeId id) const;

 private:
  struct Impl;

  // What a step needs on its inline path: the block, while the buffers are made and no
  // error text is held (null otherwise: the next step goes through stepSlow), and the
  // flag that says the hook must be asked after a step (a constant when the hooks have
  // no flag of their own).
  struct StepPath {
    SimStruct* S = nullptr;
    const bool* askHook = nullptr;
  };

  // A step callback costs what the run loop makes it cost: the call, the status check
  // and the hook's flag, inline in the caller, so a block's benchmark through the harness
  // measures the block and not the harness. Reached through Impl, the same work cost 1
  // to 2 ns more per callback.
  bool step(void (*ssCallbacks::*which)(SimStruct*, int_T)) {
    SimStruct* s = path_.S;
    if (s == nullptr) [[unlikely]]
      return stepSlow(which);
    const auto fn = s->callbacks.*which;
    if (fn == nullptr) [[unlikely]]
      return true;
    fn(s, 0);
    if (s->errorStatus != nullptr || *path_.askHook) [[unlikely]]
      return stepChecked();
    return true;
  }
  // Makes the buffers, drops the last error text, opens the inline path and steps.
  bool stepSlow(void (*ssCallbacks::*which)(SimStruct*, int_T));
  // After a step that left an error status, or with the hook to ask.
  bool stepChecked();

  StepPath path_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sfsim
