// Binding each block to its plug-in or built-in, the sizes callbacks, and the checks of
// the ports they declare and of the lines between them.
#include "engine/sim/simulation_impl.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/sim/suggest.h"

namespace sfsim {

// Creates one instance per model block in model order, so an index means the same block in
// `blocks` and `model.blocks`. Later steps, including resolveLines, rely on that match.
void Simulation::Impl::bindBlocks() {
  std::unordered_map<std::string, int> seen;
  for (std::size_t i = 0; i < model.blocks.size(); ++i) {
    const BlockDesc& d = model.blocks[i];
    const std::string& kind = d.bind ? d.builtin : d.sfunction;
    auto block = std::make_unique<BlockInstance>(d.name, kind, types, timing, d.params);
    blocks.push_back(std::move(block));
    const int b = static_cast<int>(i);
    // emplace refuses a name already present, which catches duplicates before resolveLines looks
    // blocks up by name.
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
    // initializeSizes calls this callback without a null test, so a binding that leaves it unset
    // has to stop here.
    if (blocks[b]->S()->callbacks.mdlInitializeSizes == nullptr) {
      blockModelError(b, "binds no mdlInitializeSizes callback");
    }
  }
}

// Turns the block names of each line into indices. Only negative port numbers can be rejected at
// this point; the upper bounds wait for attachLines, because port counts are unknown until the
// sizes callbacks have run.
void Simulation::Impl::resolveLines() {
  std::unordered_map<std::string, int> index;
  for (std::size_t i = 0; i < model.blocks.size(); ++i) {
    index.emplace(model.blocks[i].name, static_cast<int>(i));
  }
  for (const LineDesc& line : model.lines) {
    // The connection keeps a pointer to the line description, so model.lines must not be
    // reallocated while connections are in use.
    Connection c{&line, -1, line.from.port, -1, line.to.port};
    auto from = index.find(line.from.block);
    auto to = index.find(line.to.block);
    // unknownBlock must not return: the iterators are dereferenced below, and end() has no
    // element.
    if (from == index.end()) unknownBlock(c, line.from.block);
    if (to == index.end()) unknownBlock(c, line.to.block);
    if (c.srcPort < 0 || c.dstPort < 0) lineError(c, "port numbers start at 0");
    c.src = from->second;
    c.dst = to->second;
    connections.push_back(c);
  }
}

void Simulation::Impl::unknownBlock(const Connection& c, const std::string& name) const {
  std::vector<std::string> names;
  for (const BlockDesc& d : model.blocks) names.push_back(d.name);
  lineError(c, "no block named '" + name + "'" + didYouMean(name, names));
}

// Runs each block's sizes callback and validates what it declared before moving to the next block.
// It needs bound callbacks, and attachLines needs the port counts it leaves behind.
void Simulation::Impl::initializeSizes() {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const int b = static_cast<int>(i);
    SimStruct* S = blocks[b]->S();
    S->callbacks.mdlInitializeSizes(S);
    // Comes before the general error check so that a refused port count is reported with its
    // number and the limit, not through whatever error the block raised as a result.
    checkPortCounts(b);
    check(b);
    // A negative expected count switches the comparison off; zero still demands that the model
    // give no parameters.
    if (S->numSFcnParams >= 0 && S->numSFcnParams != S->sfcnParamsCount) {
      blockModelError(b, "expects " + std::to_string(S->numSFcnParams) +
                             " dialog parameters, the model gives " +
                             std::to_string(S->sfcnParamsCount));
    }
    checkDeclaredPorts(b);
    // PWork can be sized only now that the callback has set numPWork.
    blocks[b]->resetPWork();
  }
}

// setNumPorts records a count over the limit instead of reporting it; 0 here means nothing was
// refused. The block's own status is dropped in favour of the message built below.
void Simulation::Impl::checkPortCounts(int b) {
  for (const bool input : {true, false}) {
    const int n = blocks[b]->refusedPortCount(input);
    if (n == 0) continue;
    blocks[b]->S()->errorStatus = nullptr;
    blockModelError(b, "asks for " + std::to_string(n) + (input ? " input" : " output") +
                           " ports; a block may have at most " +
                           std::to_string(detail::kMaxPortCount));
  }
}

// The limit itself is allowed: a width of 16777216 passes and 16777217 fails. The dynamic marker
// is negative and passes too.
void Simulation::Impl::checkPortWidth(int b, bool input, int p, int width) const {
  if (width > detail::kMaxPortWidth) {
    blockModelError(b, portName(input, p) + " has width " + std::to_string(width) +
                           "; a port may have at most " + std::to_string(detail::kMaxPortWidth) +
                           " elements");
  }
}

void Simulation::Impl::checkDeclaredPorts(int b) {
  const SimStruct* S = blocks[b]->S();
  // The first pass covers outputs (0), the second inputs (1).
  for (int input = 0; input < 2; ++input) {
    const int n = input ? S->numInputPorts : S->numOutputPorts;
    const ssPortInfo* ports = input ? S->inputs : S->outputs;
    for (int p = 0; p < n; ++p) {
      const ssPortInfo& port = ports[p];
      // Zero is refused along with negative widths; only the dynamic marker may be below 1, as
      // propagation settles it later.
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

// Builds inputLine, where inputLine[b][p] is the index of the connection feeding input p of block
// b, or -1 when nothing is connected. It requires both the indices from resolveLines and the final
// port counts from initializeSizes.
void Simulation::Impl::attachLines() {
  inputLine.resize(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    inputLine[b].assign(static_cast<std::size_t>(blocks[b]->S()->numInputPorts), -1);
  }
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const Connection& c = connections[i];
    const SimStruct* src = blocks[c.src]->S();
    const SimStruct* dst = blocks[c.dst]->S();
    // Ports count from 0, so a block with 2 outputs accepts 0 and 1. Negative numbers were
    // rejected in resolveLines.
    if (c.srcPort >= src->numOutputPorts) {
      lineError(c,
                label(c.src) + " has " + std::to_string(src->numOutputPorts) + " output port(s)");
    }
    if (c.dstPort >= dst->numInputPorts) {
      lineError(c, label(c.dst) + " has " + std::to_string(dst->numInputPorts) + " input port(s)");
    }
    // An input takes one line at most, while an output may feed several, so only the destination
    // is tracked. If connection 3 already holds the slot, a later line to the same input fails and
    // the message names connection 3.
    int& slot = inputLine[c.dst][c.dstPort];
    if (slot >= 0) {
      lineError(c, "input " + c.desc->to.block + ":" + std::to_string(c.dstPort) +
                       " already has a line (" + lineLabel(connections[slot]) + ")");
    }
    slot = static_cast<int>(i);
  }
}

}  // namespace sfsim
