/*
 * Drives one block's callbacks by hand, holding everything the block needs around it. Setup calls
 * pass through Impl::call, which closes the inline step path, runs the callback and keeps any
 * failure text in `error`. The first step finds the path closed and goes through stepSlow, which
 * settles the ports, makes the signal buffers and opens the path; later steps run inline in the
 * header until a failure, a setup call or a port change closes it again. The input setters and
 * output getters reach the same buffers through Impl::element, which makes them when needed.
 */
#include "engine/sim/harness.h"
#include "engine/sim/signal_buffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/sim/block_instance.h"
#include "engine/sim/plugins.h"
#include "engine/sim/simulation.h"

namespace sfsim {

struct BlockHarness::Impl {
  // Owned here; an entry may be null, which the destructor skips.
  std::vector<mxArray*> params;
  HostHooks hooks;
  StepPath& path;  // the harness's; closed by anything but a step that went well
  DataTypeRegistry types;
  ssTiming timing{};
  detail::PluginLibraries plugins;  // outlives the block bound from it
  std::unique_ptr<detail::BlockInstance> block;
  std::string error;
  // Set before mdlStart runs and cleared before mdlTerminate, so the destructor knows whether a
  // terminate is still due.
  bool started = false;
  bool buffersReady = false;
  std::vector<SignalBuffer> inputBuffers, outputBuffers;

  Impl(std::vector<mxArray*> p, HostHooks h, StepPath& stepPath)
      : params(std::move(p)), hooks(h), path(stepPath) {
    // The flag pointer is non-null whatever the hooks hold, so the inline step can read it without
    // a test.
    path.askHook = AskHookFlag(hooks);
  }

  ~Impl() {
    // The block goes first, while the parameter arrays it was built with still exist.
    block.reset();
    for (mxArray* p : params) {
      if (p != nullptr) mxDestroyArray(p);
    }
  }

  SimStruct* S() { return block->S(); }

  // Calls a callback the block may lack (which counts as success) and checks it.
  template <typename Fn, typename... Args>
  bool call(Fn fn, Args... args) {
    // Closing the path sends the next step through stepSlow, which drops whatever text this
    // callback leaves in `error`.
    path.S = nullptr;
    error.clear();
    if (fn == nullptr) return true;
    fn(S(), args...);
    return after();
  }

  [[gnu::noinline]] bool after() {
    error.clear();
    if (!detail::callbackFailed(S(), hooks, error)) return true;
    // The failure is now recorded in `error`. A status left on the SimStruct would make the next
    // callback look failed too.
    S()->errorStatus = nullptr;
    return false;
  }

  ssPortInfo& port(bool input, int p) {
    SimStruct* s = S();
    const int n = input ? s->numInputPorts : s->numOutputPorts;
    // Valid ports run from 0 to n - 1: with two inputs, port 2 throws.
    if (p < 0 || p >= n) {
      throw std::logic_error(std::string(input ? "input" : "output") + " port " +
                             std::to_string(p) + " does not exist");
    }
    return input ? s->inputs[p] : s->outputs[p];
  }

  bool offer(bool input, int p, DTypeId id) {
    // Looked up before anything changes, so a port that does not exist throws with the buffers
    // still valid.
    ssPortInfo& target = port(input, p);
    auto callback =
        input ? S()->callbacks.mdlSetInputPortDataType : S()->callbacks.mdlSetOutputPortDataType;
    invalidateBuffers();
    // With a callback, the block itself decides what the port's type becomes; nothing is written
    // here.
    if (callback != nullptr) return call(callback, p, id);
    error.clear();
    target.dataType = id;
    return true;
  }

  // As propagation would: through the block's offer callback when it has one (a refusal
  // throws std::runtime_error with the block's message), else on the port.
  void settle(bool input, int p, int_T ssPortInfo::*field, int_T dynamic, int_T value,
              void (*offer)(SimStruct*, int_T, int_T)) {
    ssPortInfo& target = port(input, p);
    // Repeating a settled value is accepted. On a port of dynamic width, setting 3 offers 3 to the
    // block and stores it; setting 3 again passes without an offer, and setting 4 then throws,
    // naming 3.
    if (target.*field != dynamic && target.*field != value) {
      throw std::logic_error("the block fixed this port to " + std::to_string(target.*field));
    }
    // The next use zeroes the buffers, so inputs written before this call are lost and must be set
    // again.
    invalidateBuffers();
    if (target.*field == dynamic && offer != nullptr && !call(offer, p, value)) {
      throw std::runtime_error(error);
    }
    // Written after an accepted offer as well, so the port holds the value even if the callback
    // did not store it.
    target.*field = value;
  }

  // The ports may change: their buffers are made again before the next use.
  void invalidateBuffers() {
    buffersReady = false;
    // Clearing buffersReady alone would not be enough: the inline step looks at path.S and would
    // go on with the old buffers.
    path.S = nullptr;
  }

  // Settles what is still dynamic and gives every port a zeroed buffer of its own.
  [[gnu::noinline]] void prepare() {
    if (buffersReady) return;
    SimStruct* s = S();
    auto make = [&](ssPortInfo& p, SignalBuffer& buffer) {
      // These defaults go straight onto the port, without an offer to the block. Type, complexity
      // and width must be final before the size is computed: three elements of 8 bytes need 24.
      if (p.dataType == DYNAMICALLY_TYPED) p.dataType = SS_DOUBLE;
      if (p.complexSignal == COMPLEX_INHERITED) p.complexSignal = COMPLEX_NO;
      if (p.width == DYNAMICALLY_SIZED) p.width = 1;
      const std::size_t bytes =
          block->elementSize(p) * static_cast<std::size_t>(std::max(p.width, 0));
      ZeroSignalBuffer(buffer, bytes);
    };
    // Both vectors get their full size before any data() pointer is handed to the block, since
    // growing them later could move the buffers.
    inputBuffers.resize(static_cast<std::size_t>(s->numInputPorts));
    outputBuffers.resize(static_cast<std::size_t>(s->numOutputPorts));
    for (int p = 0; p < s->numInputPorts; ++p) {
      make(s->inputs[p], inputBuffers[p]);
      block->connectInput(p, inputBuffers[p].data(), block->elementSize(s->inputs[p]));
    }
    for (int p = 0; p < s->numOutputPorts; ++p) {
      make(s->outputs[p], outputBuffers[p]);
      block->setOutputBuffer(p, outputBuffers[p].data());
    }
    // Set last, so an exception on the way leaves the buffers to be made again.
    buffersReady = true;
  }

  enum class Kind { kReal, kComplex, kHandle };

  // The address of element k of a port, after checking that the port holds `kind`.
  unsigned char* element(bool input, int p, int k, Kind kind) {
    // Comes before the width and type checks, which need settled values. It also means that the
    // first access to any element fixes all dynamic ports: after setInput on a port of dynamic
    // width, that width is 1, and setInputWidth(port, 3) throws.
    prepare();
    const ssPortInfo& info = port(input, p);
    if (k < 0 || k >= info.width) {
      throw std::logic_error("element " + std::to_string(k) + " is beyond the port's width " +
                             std::to_string(info.width));
    }
    // The callers copy a fixed number of bytes: one double, two doubles or one pointer. A port of
    // another type or complexity would have them write beyond the element or read bytes of another
    // meaning.
    const bool isDouble = info.dataType == SS_DOUBLE;
    const bool ok =
        kind == Kind::kHandle
            ? types.size(info.dataType) == static_cast<int>(sizeof(void*)) &&
                  !types.isBuiltIn(info.dataType)
            : isDouble && (info.complexSignal == COMPLEX_YES) == (kind == Kind::kComplex);
    if (!ok) {
      throw std::logic_error("the port carries " + types.describe(info.dataType) +
                             (info.complexSignal == COMPLEX_YES ? " (complex)" : " (real)"));
    }
    auto* base = input ? reinterpret_cast<unsigned char*>(inputBuffers[p].data())
                       : static_cast<unsigned char*>(info.signal);
    // k counts elements, not bytes: with 8-byte elements, element 2 starts 16 bytes in.
    return base + static_cast<std::size_t>(k) * block->elementSize(info);
  }
};

// The parameters move into Impl first, so they are destroyed even when loading the plug-in throws.
BlockHarness::BlockHarness(const std::string& sfunction, std::vector<mxArray*> params,
                           const std::vector<std::string>& pluginDirs, HostHooks hooks)
    : impl_(std::make_unique<Impl>(std::move(params), hooks, path_)) {
  std::string error;
  detail::MexFunctionFn entry = impl_->plugins.entry(sfunction, pluginDirs, error);
  if (entry == nullptr) throw ModelError(error);
  impl_->block = std::make_unique<detail::BlockInstance>(sfunction, sfunction, impl_->types,
                                                         impl_->timing, impl_->params);
  impl_->block->bind(entry);
}

BlockHarness::BlockHarness(BindFn bind, const std::string& name, std::vector<mxArray*> params,
                           HostHooks hooks)
    : impl_(std::make_unique<Impl>(std::move(params), hooks, path_)) {
  impl_->block = std::make_unique<detail::BlockInstance>(name, name, impl_->types, impl_->timing,
                                                         impl_->params);
  impl_->block->bind(bind);
}

BlockHarness::~BlockHarness() {
  // An explicit terminate() has already cleared the flag, so mdlTerminate is not run twice. A
  // failure here has no one to report to and is dropped.
  if (impl_->started) terminate();
}

SimStruct* BlockHarness::S() {
  return impl_->S();
}

bool BlockHarness::initializeSizes() {
  impl_->invalidateBuffers();
  const bool ok = impl_->call(S()->callbacks.mdlInitializeSizes);
  // Runs after a failed callback too; the answer was taken before it.
  impl_->block->resetPWork();
  return ok;
}

bool BlockHarness::tuneParameter(int index, mxArray* value) {
  if (index < 0 || static_cast<std::size_t>(index) >= impl_->params.size()) {
    // The harness took over `value` with the call, so it is released before the throw.
    if (value != nullptr) mxDestroyArray(value);
    throw std::logic_error("dialog parameter " + std::to_string(index) + " does not exist");
  }
  // The path closes but the buffers stay ready, so the signals keep their values across a tuning.
  path_.S = nullptr;
  impl_->error.clear();
  return detail::TuneParameter(*impl_->block, impl_->params, index, value, impl_->started,
                               impl_->hooks, impl_->error);
}

bool BlockHarness::checkParameters() {
  return impl_->call(S()->callbacks.mdlCheckParameters);
}

bool BlockHarness::offerInputType(int port, DTypeId id) {
  return impl_->offer(true, port, id);
}
bool BlockHarness::offerOutputType(int port, DTypeId id) {
  return impl_->offer(false, port, id);
}

bool BlockHarness::initializeSampleTimes() {
  return impl_->call(S()->callbacks.mdlInitializeSampleTimes);
}

bool BlockHarness::start() {
  // The ports are settled and connected before mdlStart can look at them.
  impl_->prepare();
  impl_->block->resetPWork();
  // Set before the callback, so a block whose mdlStart fails is still terminated, as in the run
  // loop.
  impl_->started = true;
  return impl_->call(S()->callbacks.mdlStart);
}

bool BlockHarness::stepSlow(void (*ssCallbacks::*which)(SimStruct*, int_T)) {
  impl_->prepare();
  impl_->error.clear();
  // With the path open, step() below takes its inline branch instead of coming back here. If
  // prepare() throws, the path stays closed.
  path_.S = impl_->S();
  return step(which);
}

bool BlockHarness::stepChecked() {
  // A failure leaves its text in `error`; the next step goes the slow way and drops it.
  const bool ok = impl_->after();
  if (!ok) path_.S = nullptr;
  return ok;
}

bool BlockHarness::terminate() {
  impl_->started = false;
  return impl_->call(S()->callbacks.mdlTerminate);
}

void BlockHarness::setInputComplexity(int port, bool complex) {
  impl_->settle(true, port, &ssPortInfo::complexSignal, COMPLEX_INHERITED,
                complex ? COMPLEX_YES : COMPLEX_NO, S()->callbacks.mdlSetInputPortComplexSignal);
}
void BlockHarness::setOutputComplexity(int port, bool complex) {
  impl_->settle(false, port, &ssPortInfo::complexSignal, COMPLEX_INHERITED,
                complex ? COMPLEX_YES : COMPLEX_NO, S()->callbacks.mdlSetOutputPortComplexSignal);
}
void BlockHarness::setInputWidth(int port, int width) {
  impl_->settle(true, port, &ssPortInfo::width, DYNAMICALLY_SIZED, width,
                S()->callbacks.mdlSetInputPortWidth);
}
void BlockHarness::setOutputWidth(int port, int width) {
  impl_->settle(false, port, &ssPortInfo::width, DYNAMICALLY_SIZED, width,
                S()->callbacks.mdlSetOutputPortWidth);
}

void BlockHarness::setTime(double t) {
  // The block was built on this timing object, so a new time needs neither new buffers nor a
  // closed path.
  impl_->timing.t = t;
}
void BlockHarness::setTimeSpan(double start, double stop) {
  impl_->timing.tStart = start;
  impl_->timing.tFinal = stop;
}

void BlockHarness::setInput(int port, int k, double value) {
  std::memcpy(impl_->element(true, port, k, Impl::Kind::kReal), &value, sizeof value);
}
void BlockHarness::setInput(int port, int k, std::complex<double> value) {
  // The real part comes first, then the imaginary part, next to each other in one element.
  const double parts[2] = {value.real(), value.imag()};
  std::memcpy(impl_->element(true, port, k, Impl::Kind::kComplex), parts, sizeof parts);
}
void BlockHarness::setInputHandle(int port, int k, const void* handle) {
  // Copies the pointer, not what it points to: the object must outlive the block's use of it.
  std::memcpy(impl_->element(true, port, k, Impl::Kind::kHandle), &handle, sizeof handle);
}

double BlockHarness::outputDouble(int port, int k) {
  double value;
  std::memcpy(&value, impl_->element(false, port, k, Impl::Kind::kReal), sizeof value);
  return value;
}
std::complex<double> BlockHarness::outputComplex(int port, int k) {
  double parts[2];
  std::memcpy(parts, impl_->element(false, port, k, Impl::Kind::kComplex), sizeof parts);
  return {parts[0], parts[1]};
}
const void* BlockHarness::outputHandle(int port, int k) {
  const void* handle;
  std::memcpy(&handle, impl_->element(false, port, k, Impl::Kind::kHandle), sizeof handle);
  return handle;
}

const std::string& BlockHarness::errorStatus() const {
  // A reference to the live text: the next setup call or slow step replaces it, so copy it to keep
  // it.
  return impl_->error;
}
DTypeId BlockHarness::typeId(const std::string& name) const {
  return impl_->types.id(name.c_str());
}
std::string BlockHarness::typeName(DTypeId id) const {
  return impl_->types.describe(id);
}

}  // namespace sfsim
