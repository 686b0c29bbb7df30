// Every output signal in one aligned buffer, unconnected inputs reading a zero buffer.
#include "engine/sim/simulation_impl.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace sfsim {

// Works in two passes: the first adds up sizes and records offsets, the second hands out
// addresses. One pass would not do, because an input may be driven by a block later in the list,
// whose offset is not known yet.
void Simulation::Impl::allocateSignals() {
  constexpr std::size_t kAlign = alignof(std::max_align_t);
  // With kAlign 16, 20 bytes become 35 / 16 * 16 = 32, so the next output starts at an aligned
  // offset.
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
      // Unconnected inputs share one zero buffer, so the largest sets its size: inputs of 8 and 24
      // bytes need 24, not 32.
      if (inputLine[b][p] < 0) zeroBytes = std::max(zeroBytes, bytes);
    }
  }
  ZeroSignalBuffer(signals, total);
  ZeroSignalBuffer(zeros, zeroBytes);
  // Taken once the buffer has its full size; resizing signals later could leave the ports'
  // pointers dangling.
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
        // Inputs fed by the same output get the same address.
        source = base + offsets[c.src][c.srcPort];
      }
      blocks[b]->connectInput(p, source, blocks[b]->elementSize(S->inputs[p]));
    }
  }
}

void Simulation::Impl::warnUnconnected() {
  if (!options.warn) return;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (std::size_t p = 0; p < inputLine[b].size(); ++p) {
      // A negative entry in inputLine marks a port without a line.
      if (inputLine[b][p] >= 0) continue;
      options.warn(where(model.blocks[b].line) + label(static_cast<int>(b)) + ": " +
                   portName(true, static_cast<int>(p)) + " is not connected; it reads zeros");
    }
  }
}

}  // namespace sfsim
