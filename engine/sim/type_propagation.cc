// Data types, complexity and widths settled across the lines, and the check that both
// ends of every line agree.
#include "engine/sim/simulation_impl.h"

#include <string>
#include <utility>
#include <vector>

namespace sfsim {

void Simulation::Impl::offerType(int b, bool input, int port, DTypeId id) {
  SimStruct* S = blocks[b]->S();
  auto callback =
      input ? S->callbacks.mdlSetInputPortDataType : S->callbacks.mdlSetOutputPortDataType;
  // One flat list, inputs first and then outputs, taken before the callback can touch any port;
  // the loop at the end walks the ports with the same index k.
  std::vector<DTypeId> before;
  for (int p = 0; p < S->numInputPorts; ++p) before.push_back(S->inputs[p].dataType);
  for (int p = 0; p < S->numOutputPorts; ++p) before.push_back(S->outputs[p].dataType);

  ssPortInfo& offered = input ? S->inputs[port] : S->outputs[port];
  if (callback != nullptr) {
    callback(S, port, id);
    check(b);
  }
  // A callback may return without setting the port. Taking the id here means that every offer
  // settles its port, which propagateTypes needs in order to end.
  if (offered.dataType == DYNAMICALLY_TYPED) offered.dataType = id;

  for (int k = 0; k < S->numInputPorts + S->numOutputPorts; ++k) {
    const bool in = k < S->numInputPorts;
    const int p = in ? k : k - S->numInputPorts;
    const DTypeId now = in ? S->inputs[p].dataType : S->outputs[p].dataType;
    if (now != DYNAMICALLY_TYPED && !types.known(now)) {
      blockModelError(b, "set " + portName(in, p) + " to an unknown data type (id " +
                             std::to_string(now) + ")");
    }
    // Only ports that had a type before the offer are held to it. If an input was already double
    // and an offer of another type at the output makes the callback change that input, the compile
    // stops here.
    if (before[k] != DYNAMICALLY_TYPED && now != before[k]) {
      blockModelError(b, "taking " + types.describe(id) + " at " + portName(input, port) +
                             " changed " + portName(in, p) + " from " + types.describe(before[k]) +
                             " to " + types.describe(now) +
                             "; the model connects ports of different types");
    }
  }
}

bool Simulation::Impl::firstUntyped(int& block, bool& input, int& port) {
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

// Sweeps the lines until a sweep changes nothing, so a type travels along a chain of blocks
// whatever the order of the connections. It ends because each offer leaves fewer ports without a
// type, or throws. A line whose ends both have types is skipped even when they differ; checkLines
// compares them.
void Simulation::Impl::propagateTypes() {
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
    // Only one port gets the default before the lines are swept again, so its neighbours take
    // their type from it rather than from a default of their own.
    offerType(b, input, port, SS_DOUBLE);
  }
}

// Works like propagateTypes, but reaches the attribute through a member pointer, with `unset`
// marking a port still open. Unlike offerType, it does not compare the block's other ports before
// and after a callback.
void Simulation::Impl::propagateAttribute(int_T ssPortInfo::*field, int_T unset, int_T fallback,
                                          bool (*shares)(const SimStruct* S),
                                          AttributeOffer inputOffer, AttributeOffer outputOffer) {
  // For each block, the ports open at the start, as (is input, port) pairs. The list stays empty
  // where `shares` says no, so settling one port there leaves the others alone.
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
    // A block with its own callback decides for its other ports itself, so the value is not spread
    // to them; the offered port still takes it if the callback left it unset.
    if (auto offer = S->callbacks.*(input ? inputOffer : outputOffer)) {
      offer(S, p, value);
      check(b);
      if (port.*field == unset) port.*field = value;
      return;
    }
    port.*field = value;
    // Here p is the port from the list and hides the parameter. With one input and one output of
    // open width, an input settled at 4 gives the output 4 as well; ports settled earlier keep
    // their value.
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
    // Gives the fallback to the first open port only, since `any` stops both loops, and then
    // returns to the lines so the value can spread before another port needs it.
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

std::string Simulation::Impl::describePort(const ssPortInfo& p) const {
  return types.describe(p.dataType) + (p.complexSignal == COMPLEX_YES ? ", complex" : ", real") +
         ", width " + std::to_string(p.width);
}

// Both ends must match exactly, with no conversion or widening: width 1 into width 4 is refused.
// The first mismatch in connection order throws.
void Simulation::Impl::checkLines() {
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

}  // namespace sfsim
