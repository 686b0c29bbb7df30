// The state of a simulation and its compile phases, shared by the files that hold them:
// simulation.cc keeps the sequence of phases, the messages and the report;
// binding.cc binds the blocks and checks their ports; type_propagation.cc settles data
// types, complexity and widths; sample_times.cc resolves the rates and the base step;
// execution_order.cc orders the blocks and lists the per-step calls;
// signal_allocation.cc places every signal in one buffer; run_loop.cc runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/sim/block_instance.h"
#include "engine/sim/plugins.h"
#include "engine/sim/signal_buffer.h"
#include "engine/sim/simulation.h"

namespace sfsim {

struct Simulation::Impl {
  using BlockInstance = detail::BlockInstance;

  // One port-to-port line of the model, resolved to block indices.
  struct Connection {
    const LineDesc* desc;
    int src, srcPort, dst, dstPort;
  };

  // The sample time of a block as resolved.
  struct Rate {
    enum Kind { kExplicit, kContinuous, kInherited } kind = kExplicit;
    double period = 0.0, offset = 0.0;  // as declared
    std::int64_t periodSteps = 0, offsetSteps = 0;
    bool resolved = false;
  };

  // One callback of the per-step lists.
  struct Call {
    void (*fn)(SimStruct* S, int_T tid);
    SimStruct* S;
    int block;
    int rate;   // index into rateSteps
    bool once;  // outputs constant over a run: called at the first hit only
  };

  ModelDesc model;
  SimOptions options;
  DataTypeRegistry types;
  ssTiming timing{};
  detail::PluginLibraries plugins;  // outlives the blocks bound from it
  std::vector<std::unique_ptr<BlockInstance>> blocks;
  std::vector<Connection> connections;
  std::vector<std::vector<int>> inputLine;  // [block][input] -> connection or -1
  std::vector<Rate> rates;
  std::vector<int> order;    // block indices in execution order
  std::vector<int> orderOf;  // block index -> place in order
  std::vector<OrderNote> orderNotes;
  double start = 0.0, stop = 0.0, step = 1.0;
  std::size_t steps = 0;
  bool compiled = false;
  bool attempted = false;  // a failed compile leaves half-built state behind

  SignalBuffer signals;  // every output buffer
  SignalBuffer zeros;    // read by unconnected inputs

  // Per-step lists and the distinct (period, offset) pairs they refer to.
  std::vector<Call> outputCalls, updateCalls;
  // The output calls still to be made in a run: outputCalls less the constant outputs
  // already made (capacity reserved at compile, so a run allocates nothing for it).
  std::vector<Call> liveOutputCalls;
  std::vector<std::pair<std::int64_t, std::int64_t>> rateSteps;
  std::vector<std::int64_t> countdown;
  RunResult lastRun;
  std::vector<unsigned char> hit;
  std::string hookMessage;

  Impl(ModelDesc m, SimOptions o) : model(std::move(m)), options(std::move(o)) {}

  // ---- Messages and callbacks outside the steps (simulation.cc)

  std::string where(int line) const;
  std::string label(int b) const;
  [[noreturn]] void blockModelError(int b, const std::string& what) const;
  std::string lineLabel(const Connection& c) const;
  [[noreturn]] void lineError(const Connection& c, const std::string& what) const;
  static std::string portName(bool input, int port);
  // "parameter 5 (decimation) = 0.5: " for the parameters the message is about, or empty.
  std::string blamed(int b, const std::string& message) const;
  // While compiling: a block's error status is a fault of the model (a ModelError with
  // the block's message, and the dialog parameters it is about).
  void check(int b);

  // The phases in their order.
  void compile();

  // ---- Binding and port checks (binding.cc)

  void bindBlocks();
  void resolveLines();
  [[noreturn]] void unknownBlock(const Connection& c, const std::string& name) const;
  void initializeSizes();
  void checkPortCounts(int b);
  void checkPortWidth(int b, bool input, int p, int width) const;
  void checkDeclaredPorts(int b);
  void attachLines();

  ssPortInfo& inPort(int b, int p) { return blocks[b]->S()->inputs[p]; }
  ssPortInfo& outPort(int b, int p) { return blocks[b]->S()->outputs[p]; }

  // ---- Type propagation (type_propagation.cc)

  // Offers data type `id` to a port that has none: through the block's callback when it
  // has one, else the port takes it. A block may set other ports too, but not change
  // one that is already set.
  void offerType(int b, bool input, int port, DTypeId id);
  // The first port still without a type, in model order, inputs before outputs.
  bool firstUntyped(int& block, bool& input, int& port);
  void propagateTypes();

  // Settles an attribute that a port may leave to its line (complexity, width): from the
  // other end of the line, forward and backward, and within a block among the ports
  // that `shares` groups; `fallback` for what nothing decides.
  using AttributeOffer = void (*ssCallbacks::*)(SimStruct*, int_T, int_T);
  void propagateAttribute(int_T ssPortInfo::*field, int_T unset, int_T fallback,
                          bool (*shares)(const SimStruct* S), AttributeOffer inputOffer,
                          AttributeOffer outputOffer);
  // Inherited complexity is one for all inheriting ports of a block: a block that passes
  // signals through (a merge, a split) must read and write them with one kind, or it
  // would write complex elements into a real buffer.
  static bool sharesComplexity(const SimStruct*) { return true; }
  // Dynamic widths follow the one input of a block that has one, as a gain would.
  static bool sharesWidth(const SimStruct* S) { return S->numInputPorts == 1; }

  std::string describePort(const ssPortInfo& p) const;
  void checkLines();

  // ---- Sample times (sample_times.cc)

  void initializeSampleTimes();
  void resolveSampleTimes();
  // As the platform does, a block that inherited its sample time reads the resolved one
  // from then on (ssGetSampleTime), so it can size what it keeps per hit at mdlStart.
  void writeBackSampleTimes();
  // The built-ins' checks of the resolved sample times (BlockInstance::sampleTimeCheck).
  void checkSampleTimes();

  // ---- Execution order (execution_order.cc)

  void orderBlocks();
  int priorityOf(int b) const;
  // Fills orderNotes; `next` lists the blocks that depend on each through feedthrough.
  void noteTies(const std::vector<std::vector<int>>& next);
  // Every block left by Kahn's algorithm has a predecessor that is left too, so walking
  // backwards from one of them must come round to a block already seen.
  [[noreturn]] void throwAlgebraicLoop(const std::vector<std::vector<int>>& prev,
                                       const std::vector<int>& indegree) const;
  void buildCallLists();

  // ---- Signal allocation (signal_allocation.cc)

  void allocateSignals();
  void warnUnconnected();

  // ---- The run (run_loop.cc)

  // Runs the calls in [first, last) whose rate has a hit (every call, without kTestHits);
  // the failing call, or null. This is the per-step path: no allocation, one indirect call
  // per callback plus the hooks.
  template <bool kTestHits>
  const Call* runCalls(const Call* first, const Call* last, const unsigned char* hits);
  void fail(std::optional<BlockError>& failure, int b, const std::string& message);
  // After mdlStart or mdlTerminate.
  void checkRunCallback(std::optional<BlockError>& failure, int b);
  // After a step call that failed: runCalls ran the hooks unless the block set a status.
  void stepFailed(std::optional<BlockError>& failure, const Call& c);
  void run(const std::function<void(double)>& progress);

  // Dialog values tuned while no step runs, given to their blocks at the top of the next
  // step (Simulation::tuneParameter). Values still waiting are destroyed with the Impl.
  struct Tune {
    int block;
    int index;
    mxArray* value;
  };
  std::vector<Tune> tunes;
  // Hands the waiting values over in the order they came; false after a refusal (the
  // failure noted, the values after it destroyed).
  bool applyTunes(std::optional<BlockError>& failure);
  ~Impl();

  // ---- Report (simulation.cc)

  std::vector<BlockReport> report() const;
};

}  // namespace sfsim
