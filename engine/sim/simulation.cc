#include "engine/sim/simulation.h"
#include "engine/sim/signal_buffer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <queue>
#include <unordered_map>

#include "engine/sim/block_instance.h"
#include "engine/sim/plugins.h"
#include "engine/sim/suggest.h"
#include "engine/sim/value_text.h"

namespace sfsim {

BlockError::BlockError(std::string block, std::string sfunction, std::string message,
                       const std::string& place, const std::string& detail)
    : std::runtime_error(place + "block '" + block + "' (" + sfunction + "): " + detail + message),
      block_(std::move(block)),
      sfunction_(std::move(sfunction)),
      message_(std::move(message)) {}

namespace {

using detail::BlockInstance;

// Relative tolerance for "a multiple of the base step" and "t_k <= stop".
constexpr double kStepTolerance = 1e-9;
// The most steps a run may take: every count up to 2^53 is exact as a double.
constexpr long double kMaxSteps = 9007199254740992.0L;

// The shortest text that reads back as v, plain unless the exponent form is shorter
// (40, not 4e+01).
std::string number(double v) {
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, result.ptr);
}

// The number of time points t_k <= stop. The relative part of the tolerance absorbs the
// rounding of the division and stays below half a step for any count; long double keeps
// the count exact past 2^53, so the limit can be told apart from what lies beyond.
long double stepCount(double start, double stop, double step) {
  const long double n = static_cast<long double>(stop - start) / step;
  return std::floor(n + kStepTolerance + std::min(1e-12L * n, 0.5L)) + 1;
}

std::string countText(long double count) {
  if (!std::isfinite(count)) return "unboundedly many";
  if (count < 1e19L) return std::to_string(static_cast<unsigned long long>(count));
  return number(static_cast<double>(count));
}

// Euclid's algorithm on positive reals; remainders within the tolerance count as zero.
double realGcd(double a, double b) {
  const double tol = kStepTolerance * std::max(a, b);
  if (a < b) std::swap(a, b);
  while (b > tol) {
    double r = std::fmod(a, b);
    if (b - r <= tol) r = 0.0;
    a = b;
    b = r;
  }
  return a;
}

// round(value / step) when value is that multiple of step, else -1.
std::int64_t stepsOf(double value, double step) {
  const double ratio = value / step;
  const double n = std::round(ratio);
  if (!(std::fabs(ratio - n) <= kStepTolerance * std::max(1.0, n))) return -1;
  if (n > static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2)) return -1;
  return static_cast<std::int64_t>(n);
}

}  // namespace

struct Simulation::Impl {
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
    int rate;  // index into rateSteps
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
  double start = 0.0, stop = 0.0, step = 1.0;
  std::size_t steps = 0;
  bool compiled = false;
  bool attempted = false;  // a failed compile leaves half-built state behind

  SignalBuffer signals;  // every output buffer
  SignalBuffer zeros;    // read by unconnected inputs

  // Per-step lists and the distinct (period, offset) pairs they refer to.
  std::vector<Call> outputCalls, updateCalls;
  std::vector<std::pair<std::int64_t, std::int64_t>> rateSteps;
  std::vector<std::int64_t> countdown;
  RunResult lastRun;
  std::vector<unsigned char> hit;
  std::string hookMessage;

  Impl(ModelDesc m, SimOptions o) : model(std::move(m)), options(std::move(o)) {}

  // ---- Messages

  std::string where(int line) const {
    if (line > 0) {
      return (model.file.empty() ? "line " : model.file + ":") + std::to_string(line) + ": ";
    }
    return model.file.empty() ? std::string() : model.file + ": ";
  }
  std::string label(int b) const {
    return "block '" + blocks[b]->name() + "' (" + blocks[b]->sfunction() + ")";
  }
  [[noreturn]] void blockModelError(int b, const std::string& what) const {
    throw ModelError(where(model.blocks[b].line) + label(b) + ": " + what);
  }
  std::string lineLabel(const Connection& c) const {
    return "line " + c.desc->from.block + ":" + std::to_string(c.desc->from.port) + " -> " +
           c.desc->to.block + ":" + std::to_string(c.desc->to.port);
  }
  [[noreturn]] void lineError(const Connection& c, const std::string& what) const {
    throw ModelError(where(c.desc->line) + lineLabel(c) + ": " + what);
  }
  static std::string portName(bool input, int port) {
    return (input ? "input port " : "output port ") + std::to_string(port);
  }

  // ---- Callbacks outside the steps: any failure throws.

  // "parameter 5 (decimation) = 0.5: " for the parameters the message is about, or empty.
  std::string blamed(int b, const std::string& message) const {
    if (!options.blameParameters) return {};
    const std::vector<mxArray*>& params = model.blocks[b].params;
    const std::vector<BlamedParameter> found =
        options.blameParameters(blocks[b]->sfunction(), message, params);
    std::string text;
    for (const BlamedParameter& p : found) {
      if (p.number < 1 || static_cast<std::size_t>(p.number) > params.size()) continue;
      text += (text.empty() ? "parameter " : ", parameter ") + std::to_string(p.number) + " (" +
              p.name + ") = " + dialogValueText(params[p.number - 1]);
    }
    return text.empty() ? text : text + ": ";
  }

  // While compiling: a message about dialog parameters is a fault of the model.
  void check(int b) {
    SimStruct* S = blocks[b]->S();
    std::string message;
    if (detail::callbackFailed(S, options.hooks, message)) {
      S->errorStatus = nullptr;
      const std::string parameters = blamed(b, message);
      if (!parameters.empty()) blockModelError(b, parameters + message);
      throw BlockError(blocks[b]->name(), blocks[b]->sfunction(), message,
                       where(model.blocks[b].line));
    }
  }

  // ---- Compile

  void bindBlocks() {
    std::unordered_map<std::string, int> seen;
    for (std::size_t i = 0; i < model.blocks.size(); ++i) {
      const BlockDesc& d = model.blocks[i];
      const std::string& kind = d.bind ? d.builtin : d.sfunction;
      auto block = std::make_unique<BlockInstance>(d.name, kind, types, timing, d.params);
      blocks.push_back(std::move(block));
      const int b = static_cast<int>(i);
      if (!seen.emplace(d.name, b).second) {
        throw ModelError(where(d.line) + "block '" + d.name + "' is defined twice");
      }
      if (d.bind) {
        blocks[b]->bind(d.bind);
      } else {
        std::string error;
        detail::MexFunctionFn entry = plugins.entry(d.sfunction, options.pluginDirs, error);
        if (entry == nullptr) blockModelError(b, error);
        blocks[b]->bind(entry);
      }
      if (blocks[b]->S()->callbacks.mdlInitializeSizes == nullptr) {
        blockModelError(b, "binds no mdlInitializeSizes callback");
      }
    }
  }

  void resolveLines() {
    std::unordered_map<std::string, int> index;
    for (std::size_t i = 0; i < model.blocks.size(); ++i) {
      index.emplace(model.blocks[i].name, static_cast<int>(i));
    }
    for (const LineDesc& line : model.lines) {
      Connection c{&line, -1, line.from.port, -1, line.to.port};
      auto from = index.find(line.from.block);
      auto to = index.find(line.to.block);
      if (from == index.end()) unknownBlock(c, line.from.block);
      if (to == index.end()) unknownBlock(c, line.to.block);
      if (c.srcPort < 0 || c.dstPort < 0) lineError(c, "port numbers start at 0");
      c.src = from->second;
      c.dst = to->second;
      connections.push_back(c);
    }
  }

  [[noreturn]] void unknownBlock(const Connection& c, const std::string& name) const {
    std::vector<std::string> names;
    for (const BlockDesc& d : model.blocks) names.push_back(d.name);
    lineError(c, "no block named '" + name + "'" + didYouMean(name, names));
  }

  void initializeSizes() {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const int b = static_cast<int>(i);
      SimStruct* S = blocks[b]->S();
      S->callbacks.mdlInitializeSizes(S);
      checkPortCounts(b);
      check(b);
      if (S->numSFcnParams >= 0 && S->numSFcnParams != S->sfcnParamsCount) {
        blockModelError(b, "expects " + std::to_string(S->numSFcnParams) +
                               " dialog parameters, the model gives " +
                               std::to_string(S->sfcnParamsCount));
      }
      checkDeclaredPorts(b);
      blocks[b]->resetPWork();
    }
  }

  void checkPortCounts(int b) {
    for (const bool input : {true, false}) {
      const int n = blocks[b]->refusedPortCount(input);
      if (n == 0) continue;
      blocks[b]->S()->errorStatus = nullptr;
      blockModelError(b, "asks for " + std::to_string(n) + (input ? " input" : " output") +
                             " ports; a block may have at most " +
                             std::to_string(detail::kMaxPortCount));
    }
  }

  void checkPortWidth(int b, bool input, int p, int width) const {
    if (width > detail::kMaxPortWidth) {
      blockModelError(b, portName(input, p) + " has width " + std::to_string(width) +
                             "; a port may have at most " + std::to_string(detail::kMaxPortWidth) +
                             " elements");
    }
  }

  void checkDeclaredPorts(int b) {
    const SimStruct* S = blocks[b]->S();
    for (int input = 0; input < 2; ++input) {
      const int n = input ? S->numInputPorts : S->numOutputPorts;
      const ssPortInfo* ports = input ? S->inputs : S->outputs;
      for (int p = 0; p < n; ++p) {
        const ssPortInfo& port = ports[p];
        if (port.width < 1 && port.width != DYNAMICALLY_SIZED) {
          blockModelError(b, portName(input, p) + " has width " + std::to_string(port.width));
        }
        checkPortWidth(b, input, p, port.width);
        if (port.dataType != DYNAMICALLY_TYPED && !types.known(port.dataType)) {
          blockModelError(b, portName(input, p) + " has an unknown data type (id " +
                                 std::to_string(port.dataType) + ")");
        }
        if (port.complexSignal != COMPLEX_NO && port.complexSignal != COMPLEX_YES &&
            port.complexSignal != COMPLEX_INHERITED) {
          blockModelError(b, portName(input, p) + " has an invalid complexity setting " +
                                 std::to_string(port.complexSignal));
        }
      }
    }
  }

  void attachLines() {
    inputLine.resize(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      inputLine[b].assign(static_cast<std::size_t>(blocks[b]->S()->numInputPorts), -1);
    }
    for (std::size_t i = 0; i < connections.size(); ++i) {
      const Connection& c = connections[i];
      const SimStruct* src = blocks[c.src]->S();
      const SimStruct* dst = blocks[c.dst]->S();
      if (c.srcPort >= src->numOutputPorts) {
        lineError(c,
                  label(c.src) + " has " + std::to_string(src->numOutputPorts) + " output port(s)");
      }
      if (c.dstPort >= dst->numInputPorts) {
        lineError(c,
                  label(c.dst) + " has " + std::to_string(dst->numInputPorts) + " input port(s)");
      }
      int& slot = inputLine[c.dst][c.dstPort];
      if (slot >= 0) {
        lineError(c, "input " + c.desc->to.block + ":" + std::to_string(c.dstPort) +
                         " already has a line (" + lineLabel(connections[slot]) + ")");
      }
      slot = static_cast<int>(i);
    }
  }

  ssPortInfo& inPort(int b, int p) { return blocks[b]->S()->inputs[p]; }
  ssPortInfo& outPort(int b, int p) { return blocks[b]->S()->outputs[p]; }

  // Offers data type `id` to a port that has none: through the block's callback when it
  // has one, else the port takes it. A block may set other ports too, but not change
  // one that is already set.
  void offerType(int b, bool input, int port, DTypeId id) {
    SimStruct* S = blocks[b]->S();
    auto callback =
        input ? S->callbacks.mdlSetInputPortDataType : S->callbacks.mdlSetOutputPortDataType;
    std::vector<DTypeId> before;
    for (int p = 0; p < S->numInputPorts; ++p) before.push_back(S->inputs[p].dataType);
    for (int p = 0; p < S->numOutputPorts; ++p) before.push_back(S->outputs[p].dataType);

    ssPortInfo& offered = input ? S->inputs[port] : S->outputs[port];
    if (callback != nullptr) {
      callback(S, port, id);
      check(b);
    }
    if (offered.dataType == DYNAMICALLY_TYPED) offered.dataType = id;

    for (int k = 0; k < S->numInputPorts + S->numOutputPorts; ++k) {
      const bool in = k < S->numInputPorts;
      const int p = in ? k : k - S->numInputPorts;
      const DTypeId now = in ? S->inputs[p].dataType : S->outputs[p].dataType;
      if (now != DYNAMICALLY_TYPED && !types.known(now)) {
        blockModelError(b, "set " + portName(in, p) + " to an unknown data type (id " +
                               std::to_string(now) + ")");
      }
      if (before[k] != DYNAMICALLY_TYPED && now != before[k]) {
        blockModelError(b, "taking " + types.describe(id) + " at " + portName(input, port) +
                               " changed " + portName(in, p) + " from " +
                               types.describe(before[k]) + " to " + types.describe(now) +
                               "; the model connects ports of different types");
      }
    }
  }

  // The first port still without a type, in model order, inputs before outputs.
  bool firstUntyped(int& block, bool& input, int& port) {
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const SimStruct* S = blocks[b]->S();
      for (int in = 1; in >= 0; --in) {
        const int n = in ? S->numInputPorts : S->numOutputPorts;
        const ssPortInfo* ports = in ? S->inputs : S->outputs;
        for (int p = 0; p < n; ++p) {
          if (ports[p].dataType == DYNAMICALLY_TYPED) {
            block = static_cast<int>(b), input = in, port = p;
            return true;
          }
        }
      }
    }
    return false;
  }

  void propagateTypes() {
    for (;;) {
      bool changed = false;
      for (const Connection& c : connections) {
        const DTypeId from = outPort(c.src, c.srcPort).dataType;
        const DTypeId to = inPort(c.dst, c.dstPort).dataType;
        if (to == DYNAMICALLY_TYPED && from != DYNAMICALLY_TYPED) {
          offerType(c.dst, true, c.dstPort, from);
          changed = true;
        } else if (from == DYNAMICALLY_TYPED && to != DYNAMICALLY_TYPED) {
          offerType(c.src, false, c.srcPort, to);
          changed = true;
        }
      }
      if (changed) continue;
      // Nothing decides the rest (unconnected ports, loops of dynamic ports): offer
      // double to the first, so blocks that tie their ports together still agree.
      int b = 0, port = 0;
      bool input = false;
      if (!firstUntyped(b, input, port)) break;
      offerType(b, input, port, SS_DOUBLE);
    }
  }

  // Settles an attribute that a port may leave to its line (complexity, width): from the
  // other end of the line, forward and backward, and within a block among the ports
  // that `shares` groups; `fallback` for what nothing decides.
  using AttributeOffer = void (*ssCallbacks::*)(SimStruct*, int_T, int_T);

  void propagateAttribute(int_T ssPortInfo::*field, int_T unset, int_T fallback,
                          bool (*shares)(const SimStruct* S), AttributeOffer inputOffer,
                          AttributeOffer outputOffer) {
    std::vector<std::vector<std::pair<bool, int>>> dynamic(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const SimStruct* S = blocks[b]->S();
      if (!shares(S)) continue;
      for (int p = 0; p < S->numInputPorts; ++p) {
        if (S->inputs[p].*field == unset) dynamic[b].emplace_back(true, p);
      }
      for (int p = 0; p < S->numOutputPorts; ++p) {
        if (S->outputs[p].*field == unset) dynamic[b].emplace_back(false, p);
      }
    }
    auto settle = [&](int b, bool input, int p, int_T value) {
      SimStruct* S = blocks[b]->S();
      ssPortInfo& port = input ? inPort(b, p) : outPort(b, p);
      if (auto offer = S->callbacks.*(input ? inputOffer : outputOffer)) {
        offer(S, p, value);
        check(b);
        if (port.*field == unset) port.*field = value;
        return;
      }
      port.*field = value;
      for (auto [in, p] : dynamic[b]) {
        ssPortInfo& other = in ? inPort(b, p) : outPort(b, p);
        if (other.*field == unset) other.*field = value;
      }
    };
    for (;;) {
      bool changed = false;
      for (const Connection& c : connections) {
        ssPortInfo& from = outPort(c.src, c.srcPort);
        ssPortInfo& to = inPort(c.dst, c.dstPort);
        if (to.*field == unset && from.*field != unset) {
          settle(c.dst, true, c.dstPort, from.*field);
          changed = true;
        } else if (from.*field == unset && to.*field != unset) {
          settle(c.src, false, c.srcPort, to.*field);
          changed = true;
        }
      }
      if (changed) continue;
      bool any = false;
      for (std::size_t b = 0; b < blocks.size() && !any; ++b) {
        SimStruct* S = blocks[b]->S();
        for (int k = 0; k < S->numInputPorts + S->numOutputPorts && !any; ++k) {
          const bool input = k < S->numInputPorts;
          const int p = input ? k : k - S->numInputPorts;
          if ((input ? S->inputs[p] : S->outputs[p]).*field == unset) {
            settle(static_cast<int>(b), input, p, fallback);
            any = true;
          }
        }
      }
      if (!any) break;
    }
  }

  // Inherited complexity is one for all inheriting ports of a block: a block that passes
  // signals through (a merge, a split) must read and write them with one kind, or it
  // would write complex elements into a real buffer.
  static bool sharesComplexity(const SimStruct*) { return true; }
  // Dynamic widths follow the one input of a block that has one, as a gain would.
  static bool sharesWidth(const SimStruct* S) { return S->numInputPorts == 1; }

  std::string describePort(const ssPortInfo& p) const {
    return types.describe(p.dataType) + (p.complexSignal == COMPLEX_YES ? ", complex" : ", real") +
           ", width " + std::to_string(p.width);
  }

  void checkLines() {
    for (const Connection& c : connections) {
      const ssPortInfo& from = outPort(c.src, c.srcPort);
      const ssPortInfo& to = inPort(c.dst, c.dstPort);
      if (from.dataType != to.dataType || from.complexSignal != to.complexSignal ||
          from.width != to.width) {
        lineError(c, "output " + c.desc->from.block + ":" + std::to_string(c.srcPort) + " gives " +
                         describePort(from) + " but input " + c.desc->to.block + ":" +
                         std::to_string(c.dstPort) + " takes " + describePort(to));
      }
    }
  }

  void initializeSampleTimes() {
    rates.assign(blocks.size(), Rate{});
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const int b = static_cast<int>(i);
      SimStruct* S = blocks[b]->S();
      if (S->callbacks.mdlInitializeSampleTimes != nullptr) {
        S->callbacks.mdlInitializeSampleTimes(S);
        check(b);
      }
      if (S->numSampleTimes > 1) {
        blockModelError(b, "declares " + std::to_string(S->numSampleTimes) +
                               " sample times; only one is supported");
      }
      Rate& r = rates[b];
      r.period = S->sampleTime[0];
      r.offset = S->offsetTime[0];
      if (r.period == INHERITED_SAMPLE_TIME) {
        r.kind = Rate::kInherited;
      } else if (r.period == 0.0) {
        r.kind = Rate::kContinuous;  // sampled at every step of a discrete run
      } else if (!(r.period > 0.0) || !std::isfinite(r.period)) {
        blockModelError(b, "invalid sample time " + number(r.period));
      }
      if (r.kind == Rate::kExplicit) {
        if (!(r.offset >= 0.0 && r.offset < r.period)) {
          blockModelError(
              b, "offset " + number(r.offset) + " is not in [0, " + number(r.period) + ")");
        }
      } else if (r.offset != 0.0) {
        blockModelError(b, "offset " + number(r.offset) + " needs a discrete sample time");
      }
    }
  }

  void resolveSampleTimes() {
    start = model.start;
    stop = options.stop.value_or(model.stop);
    if (!std::isfinite(start) || !std::isfinite(stop)) {
      throw ModelError(where(0) + "start and stop times must be finite");
    }
    if (stop < start) {
      throw ModelError(where(0) + "stop time " + number(stop) + " is before start time " +
                       number(start));
    }
    if (model.step) {
      step = *model.step;
      if (!(step > 0.0) || !std::isfinite(step)) {
        throw ModelError(where(0) + "step " + number(step) + " must be positive");
      }
    } else {
      double g = 0.0;
      for (const Rate& r : rates) {
        if (r.kind != Rate::kExplicit) continue;
        g = g == 0.0 ? r.period : realGcd(g, r.period);
        if (r.offset > 0.0) g = realGcd(g, r.offset);
      }
      // Without any period, Simulink's automatic choice for a fixed-step run.
      step = g > 0.0 ? g : (stop > start ? (stop - start) / 50.0 : 1.0);
    }
    const long double count = stepCount(start, stop, step);
    // Beyond 2^53 neither the count nor the step index k in t_k = start + k * step is
    // exact as a double any more; such a run could not end anyway.
    if (!(count <= kMaxSteps)) {
      throw ModelError(where(0) + "the run from " + number(start) + " to " + number(stop) +
                       " in steps of " + number(step) + " would take " + countText(count) +
                       " steps; at most 2^53 = " + countText(kMaxSteps) + " are possible");
    }
    steps = static_cast<std::size_t>(count);

    for (std::size_t i = 0; i < blocks.size(); ++i) {
      Rate& r = rates[i];
      if (r.kind == Rate::kExplicit) {
        r.periodSteps = stepsOf(r.period, step);
        r.offsetSteps = stepsOf(r.offset, step);
        if (r.periodSteps < 1 || r.offsetSteps < 0) {
          blockModelError(static_cast<int>(i),
                          "sample time [" + number(r.period) + ", " + number(r.offset) +
                              "] is not a multiple of the base step " + number(step));
        }
        r.resolved = true;
      } else if (r.kind == Rate::kContinuous) {
        r.periodSteps = 1, r.offsetSteps = 0, r.resolved = true;
      }
    }

    // Inherited: the fastest of the drivers once all of them are known; blocks in loops
    // of inheriting blocks take the fastest driver known so far; nothing -> base step.
    auto inherit = [&](std::size_t b, bool needAll) {
      const Rate* fastest = nullptr;
      bool driven = false;
      for (int line : inputLine[b]) {
        if (line < 0) continue;
        driven = true;
        const Rate& d = rates[connections[line].src];
        if (!d.resolved) {
          if (needAll) return false;
          continue;
        }
        if (fastest == nullptr || d.periodSteps < fastest->periodSteps ||
            (d.periodSteps == fastest->periodSteps && d.offsetSteps < fastest->offsetSteps)) {
          fastest = &d;
        }
      }
      if (driven && fastest == nullptr) return false;
      Rate& r = rates[b];
      r.periodSteps = fastest ? fastest->periodSteps : 1;
      r.offsetSteps = fastest ? fastest->offsetSteps : 0;
      r.resolved = true;
      return true;
    };
    for (;;) {
      bool changed = false, pending = false;
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (rates[b].resolved) continue;
        if (inherit(b, true)) {
          changed = true;
        } else {
          pending = true;
        }
      }
      if (!pending) break;
      if (changed) continue;
      bool progressed = false;
      for (std::size_t b = 0; b < blocks.size() && !progressed; ++b) {
        if (!rates[b].resolved) progressed = inherit(b, false);
      }
      if (!progressed) {
        // A loop that nothing outside drives: it runs at the base step.
        for (Rate& r : rates) {
          if (!r.resolved) {
            r.periodSteps = 1, r.offsetSteps = 0, r.resolved = true;
            break;
          }
        }
      }
    }
  }

  // As the platform does, a block that inherited its sample time reads the resolved one
  // from then on (ssGetSampleTime), so it can size what it keeps per hit at mdlStart.
  void writeBackSampleTimes() {
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      if (rates[b].kind != Rate::kInherited) continue;
      SimStruct* S = blocks[b]->S();
      S->sampleTime[0] = static_cast<double>(rates[b].periodSteps) * step;
      S->offsetTime[0] = static_cast<double>(rates[b].offsetSteps) * step;
    }
  }

  void orderBlocks() {
    const std::size_t n = blocks.size();
    std::vector<std::vector<int>> next(n), prev(n);
    std::vector<int> indegree(n, 0);
    for (const Connection& c : connections) {
      if (inPort(c.dst, c.dstPort).directFeedThrough == 0) continue;
      next[c.src].push_back(c.dst);
      prev[c.dst].push_back(c.src);
      ++indegree[c.dst];
    }
    std::priority_queue<int, std::vector<int>, std::greater<int>> ready;
    for (std::size_t b = 0; b < n; ++b) {
      if (indegree[b] == 0) ready.push(static_cast<int>(b));
    }
    order.clear();
    while (!ready.empty()) {
      const int b = ready.top();
      ready.pop();
      order.push_back(b);
      for (int d : next[b]) {
        if (--indegree[d] == 0) ready.push(d);
      }
    }
    if (order.size() < n) throwAlgebraicLoop(prev, indegree);
    orderOf.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) orderOf[order[i]] = static_cast<int>(i);
  }

  // Every block left by Kahn's algorithm has a predecessor that is left too, so walking
  // backwards from one of them must come round to a block already seen.
  [[noreturn]] void throwAlgebraicLoop(const std::vector<std::vector<int>>& prev,
                                       const std::vector<int>& indegree) const {
    const int n = static_cast<int>(blocks.size());
    int v = 0;
    while (indegree[v] == 0) ++v;
    std::vector<int> path, seenAt(n, -1);
    while (seenAt[v] < 0) {
      seenAt[v] = static_cast<int>(path.size());
      path.push_back(v);
      int best = -1;
      for (int p : prev[v]) {
        if (indegree[p] > 0 && (best < 0 || p < best)) best = p;
      }
      v = best;
    }
    std::vector<int> loop(path.begin() + seenAt[v], path.end());
    std::reverse(loop.begin(), loop.end());
    std::rotate(loop.begin(), std::min_element(loop.begin(), loop.end()), loop.end());
    std::string text = "algebraic loop: ";
    for (int b : loop) text += blocks[b]->name() + " -> ";
    throw ModelError(where(0) + text + blocks[loop.front()]->name());
  }

  void allocateSignals() {
    constexpr std::size_t kAlign = alignof(std::max_align_t);
    auto roundUp = [](std::size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; };
    auto bytesOf = [&](int b, const ssPortInfo& port, bool input, int p) {
      const std::size_t size = blocks[b]->elementSize(port);
      if (size == 0) {
        blockModelError(b, portName(input, p) + " has data type " + types.describe(port.dataType) +
                               " of no registered size");
      }
      checkPortWidth(b, input, p, port.width);
      return size * static_cast<std::size_t>(port.width);
    };

    std::size_t total = 0, zeroBytes = 0;
    std::vector<std::vector<std::size_t>> offsets(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const int b = static_cast<int>(i);
      const SimStruct* S = blocks[b]->S();
      for (int p = 0; p < S->numOutputPorts; ++p) {
        offsets[b].push_back(total);
        total += roundUp(bytesOf(b, S->outputs[p], false, p));
      }
      for (int p = 0; p < S->numInputPorts; ++p) {
        const std::size_t bytes = bytesOf(b, S->inputs[p], true, p);
        if (inputLine[b][p] < 0) zeroBytes = std::max(zeroBytes, bytes);
      }
    }
    ZeroSignalBuffer(signals, total);
    ZeroSignalBuffer(zeros, zeroBytes);
    auto* base = reinterpret_cast<unsigned char*>(signals.data());

    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const int b = static_cast<int>(i);
      SimStruct* S = blocks[b]->S();
      for (int p = 0; p < S->numOutputPorts; ++p) {
        blocks[b]->setOutputBuffer(p, base + offsets[b][p]);
      }
      for (int p = 0; p < S->numInputPorts; ++p) {
        const int line = inputLine[b][p];
        const void* source = zeros.data();
        if (line >= 0) {
          const Connection& c = connections[line];
          source = base + offsets[c.src][c.srcPort];
        }
        blocks[b]->connectInput(p, source, blocks[b]->elementSize(S->inputs[p]));
      }
    }
  }

  void buildCallLists() {
    rateSteps.clear();
    std::vector<int> rateOf(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const std::pair<std::int64_t, std::int64_t> key{rates[b].periodSteps, rates[b].offsetSteps};
      auto it = std::find(rateSteps.begin(), rateSteps.end(), key);
      rateOf[b] = static_cast<int>(it - rateSteps.begin());
      if (it == rateSteps.end()) rateSteps.push_back(key);
    }
    countdown.assign(rateSteps.size(), 0);
    hit.assign(rateSteps.size(), 0);
    outputCalls.clear();
    updateCalls.clear();
    for (int b : order) {
      SimStruct* S = blocks[b]->S();
      if (S->callbacks.mdlOutputs)
        outputCalls.push_back({S->callbacks.mdlOutputs, S, b, rateOf[b]});
      if (S->callbacks.mdlUpdate) updateCalls.push_back({S->callbacks.mdlUpdate, S, b, rateOf[b]});
    }
    hookMessage.reserve(256);
  }

  void warnUnconnected() {
    if (!options.warn) return;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      for (std::size_t p = 0; p < inputLine[b].size(); ++p) {
        if (inputLine[b][p] >= 0) continue;
        options.warn(where(model.blocks[b].line) + label(static_cast<int>(b)) + ": " +
                     portName(true, static_cast<int>(p)) + " is not connected; it reads zeros");
      }
    }
  }

  void compile() {
    if (compiled) return;
    if (attempted) throw std::logic_error("the model failed to compile");
    attempted = true;
    timing.t = timing.tStart = model.start;
    timing.tFinal = options.stop.value_or(model.stop);
    bindBlocks();
    resolveLines();
    initializeSizes();
    attachLines();
    propagateTypes();
    propagateAttribute(&ssPortInfo::complexSignal, COMPLEX_INHERITED, COMPLEX_NO, sharesComplexity,
                       &ssCallbacks::mdlSetInputPortComplexSignal,
                       &ssCallbacks::mdlSetOutputPortComplexSignal);
    propagateAttribute(&ssPortInfo::width, DYNAMICALLY_SIZED, 1, sharesWidth,
                       &ssCallbacks::mdlSetInputPortWidth, &ssCallbacks::mdlSetOutputPortWidth);
    checkLines();
    initializeSampleTimes();
    resolveSampleTimes();
    writeBackSampleTimes();
    orderBlocks();
    allocateSignals();
    buildCallLists();
    warnUnconnected();
    compiled = true;
  }

  // ---- Run

  // Runs the calls of `list` whose rate has a hit; the failing call, or null. This is
  // the per-step path: no allocation, one indirect call per callback plus the hooks.
  const Call* runCalls(const std::vector<Call>& list) {
    const HostHooks hooks = options.hooks;
    const unsigned char* hits = hit.data();
    for (const Call& c : list) {
      if (!hits[c.rate]) continue;
      c.fn(c.S, 0);
      if (c.S->errorStatus != nullptr ||
          (hooks.afterCallback != nullptr && hooks.afterCallback(hooks.context, &hookMessage))) {
        return &c;
      }
    }
    return nullptr;
  }

  void fail(std::optional<BlockError>& failure, int b, const std::string& message) {
    blocks[b]->S()->errorStatus = nullptr;  // a later run starts clean
    if (failure) return;
    failure.emplace(blocks[b]->name(), blocks[b]->sfunction(), message,
                    where(model.blocks[b].line) + "at t = " + number(timing.t) + ": ",
                    blamed(b, message));
  }

  // After mdlStart or mdlTerminate.
  void checkRunCallback(std::optional<BlockError>& failure, int b) {
    std::string message;
    if (detail::callbackFailed(blocks[b]->S(), options.hooks, message)) fail(failure, b, message);
  }

  // After a step call that failed: runCalls ran the hooks unless the block set a status.
  void stepFailed(std::optional<BlockError>& failure, const Call& c) {
    std::string message;
    if (c.S->errorStatus != nullptr) {
      detail::callbackFailed(c.S, options.hooks, message);
    } else {
      message.swap(hookMessage);
    }
    fail(failure, c.block, message);
  }

  void run(const std::function<void(double)>& progress) {
    compile();
    lastRun = RunResult{0, start, false};
    std::fill(signals.begin(), signals.end(), SignalChunk{});
    for (auto& block : blocks) block->resetPWork();
    timing.tStart = start;
    timing.tFinal = stop;
    timing.t = start;

    // Blocks whose mdlStart ran (the failing one included) get mdlTerminate.
    std::size_t started = 0;
    std::optional<BlockError> failure;
    for (int b : order) {
      SimStruct* S = blocks[b]->S();
      ++started;
      if (S->callbacks.mdlStart == nullptr) continue;
      S->callbacks.mdlStart(S);
      checkRunCallback(failure, b);
      if (failure) break;
    }

    if (!failure) {
      for (std::size_t r = 0; r < rateSteps.size(); ++r) countdown[r] = rateSteps[r].second;
      const std::size_t progressEvery = std::max<std::size_t>(1, steps / 100);
      std::size_t nextProgress = progress ? 0 : std::numeric_limits<std::size_t>::max();
      const std::atomic<int>* stopRequest = options.stopRequest;
      for (std::size_t k = 0; k < steps; ++k) {
        if (stopRequest != nullptr && stopRequest->load(std::memory_order_relaxed) != 0) {
          lastRun.stopped = true;
          break;
        }
        if (k == nextProgress) {
          progress(static_cast<double>(k) / static_cast<double>(steps));
          nextProgress += progressEvery;
        }
        timing.t = start + static_cast<double>(k) * step;
        for (std::size_t r = 0; r < rateSteps.size(); ++r) {
          hit[r] = countdown[r] == 0;
          countdown[r] = hit[r] ? rateSteps[r].first - 1 : countdown[r] - 1;
        }
        const Call* failed = runCalls(outputCalls);
        if (failed == nullptr) failed = runCalls(updateCalls);
        lastRun.stepsDone = k + 1;
        lastRun.lastTime = timing.t;
        if (failed != nullptr) {
          stepFailed(failure, *failed);
          break;
        }
      }
      if (!failure && !lastRun.stopped && progress) progress(1.0);
    }

    for (std::size_t i = 0; i < started; ++i) {
      const int b = order[i];
      SimStruct* S = blocks[b]->S();
      if (S->callbacks.mdlTerminate == nullptr) continue;
      S->callbacks.mdlTerminate(S);
      checkRunCallback(failure, b);
    }
    if (failure) throw *failure;
  }

  // ---- Report

  std::vector<BlockReport> report() const {
    std::vector<BlockReport> result;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const SimStruct* S = blocks[i]->S();
      const BlockDesc& d = model.blocks[i];
      BlockReport r;
      r.name = d.name;
      r.sfunction = blocks[i]->sfunction();
      r.builtin = d.bind != nullptr;
      r.line = d.line;
      auto port = [&](const ssPortInfo& p, int index, bool connected) {
        return PortReport{index,
                          p.dataType,
                          types.describe(p.dataType),
                          p.complexSignal == COMPLEX_YES,
                          p.width,
                          p.directFeedThrough != 0,
                          connected};
      };
      for (int p = 0; p < S->numInputPorts; ++p) {
        r.inputs.push_back(port(S->inputs[p], p, inputLine[i][p] >= 0));
      }
      for (int p = 0; p < S->numOutputPorts; ++p) {
        const bool connected = std::any_of(
            connections.begin(), connections.end(),
            [&](const Connection& c) { return c.src == static_cast<int>(i) && c.srcPort == p; });
        PortReport out = port(S->outputs[p], p, connected);
        out.directFeedThrough = false;
        r.outputs.push_back(out);
      }
      const Rate& rate = rates[i];
      r.inheritsSampleTime = rate.kind == Rate::kInherited;
      r.sampleTime =
          rate.kind == Rate::kExplicit ? rate.period : static_cast<double>(rate.periodSteps) * step;
      r.offset =
          rate.kind == Rate::kExplicit ? rate.offset : static_cast<double>(rate.offsetSteps) * step;
      r.order = orderOf[i];
      result.push_back(std::move(r));
    }
    return result;
  }
};

Simulation::Simulation(ModelDesc model, SimOptions options)
    : impl_(std::make_unique<Impl>(std::move(model), std::move(options))) {}

Simulation::~Simulation() = default;

void Simulation::compile() {
  impl_->compile();
}

std::vector<BlockReport> Simulation::report() const {
  if (!impl_->compiled) throw std::logic_error("Simulation::report before compile");
  return impl_->report();
}

void Simulation::run(const std::function<void(double)>& progress) {
  impl_->run(progress);
}

const RunResult& Simulation::lastRun() const {
  return impl_->lastRun;
}

double Simulation::startTime() const {
  return impl_->start;
}
double Simulation::stopTime() const {
  return impl_->stop;
}
double Simulation::baseStep() const {
  return impl_->step;
}
std::size_t Simulation::numSteps() const {
  return impl_->steps;
}
const ModelDesc& Simulation::model() const {
  return impl_->model;
}

}  // namespace sfsim
