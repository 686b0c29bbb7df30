// The reference of the twelve block plug-ins: dialog parameters, ports, sample time and
// messages, each message with the dialog parameters it is about. One table feeds
// `sfsim blocks`, `sfsim blocks NAME`, the reference sections of docs/blocks.md and the
// host's parameter errors ("parameter 5 (decimation) = 0.5: ...").
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "engine/sim/simulation.h"
#include "host/mx.h"

namespace sfsim::reference {

struct Param {
  const char* name;     // short, as parameter errors name it
  const char* meaning;  // values and what they do
};

struct Port {
  const char* type;  // "double, complex", "`ResParam`", ...
  const char* width;
  const char* meaning;
};

// When a block reports a message.
enum class Phase { SetUp, Propagation, Start, Run };

struct Message {
  const char* text;  // exactly as the block reports it
  // The dialog parameters it is about, from 1: first .. last; 0 when none.
  int first = 0, last = 0;
  // The message says "not a real double scalar": of first .. last, blame those that
  // are not.
  bool scalarCheck = false;
  Phase phase = Phase::SetUp;
};

struct Block {
  const char* name;  // S-function name
  const char* summary;
  std::span<const Param> params;  // in dialog order
  std::span<const Port> inputs;
  std::span<const Port> outputs;
  const char* sampleTime;
  std::span<const Message> messages;
};

// The twelve, in the order of docs/blocks.md.
std::span<const Block> AllBlocks();

// Null when the S-function is not one of the twelve.
const Block* FindBlock(std::string_view name);

// The dialog parameters a message of block `sfunction` is about, given the parameters
// the block was given; empty when the message is about none (or the block or the
// message is unknown). Fits SimOptions::blameParameters.
std::vector<BlamedParameter> BlamedParameters(std::string_view sfunction, std::string_view message,
                                              std::span<mxArray* const> params);

}  // namespace sfsim::reference
