// A model as the loader hands it to the Simulink runtime: blocks with their dialog
// parameters, lines between ports, and the simulation span. Built by the model file
// loader (or by a test, or by another front end) and compiled by the runtime.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/simstruct.h"

namespace sfsim {

// Binds a block's callbacks into a SimStruct, as a plug-in's mexFunction does in
// binding mode. Built-in blocks provide one of these directly.
using BindFn = void (*)(SimStruct* S);

struct BlockDesc {
  std::string name;       // unique in the model
  std::string sfunction;  // S-function name of a plug-in; empty for a built-in
  std::string builtin;    // built-in block name ("Constant", ...); empty for a plug-in
  BindFn bind = nullptr;  // set for built-ins
  // Dialog parameters in dialog order. Owned by the description (destroyed with
  // mxDestroyArray) and made persistent when created.
  std::vector<mxArray*> params;
  int line = 0;  // line of the model file where the block is defined, 0 if none
  // Simulink's block priority: among blocks that no data dependency orders, the lower
  // runs first; none counts as 0.
  std::optional<int> priority;
};

struct PortRef {
  std::string block;
  int port = 0;
};

struct LineDesc {
  PortRef from;  // an output port
  PortRef to;    // an input port
  int line = 0;
};

struct ModelDesc {
  double start = 0.0;
  double stop = 0.0;
  std::optional<double> step;  // else the gcd of the blocks' periods
  std::vector<BlockDesc> blocks;
  std::vector<LineDesc> lines;
  std::string file;  // where the model came from, for messages

  ModelDesc() = default;
  ModelDesc(const ModelDesc&) = delete;
  ModelDesc& operator=(const ModelDesc&) = delete;
  ModelDesc(ModelDesc&&) = default;
  ModelDesc& operator=(ModelDesc&&) = default;
  ~ModelDesc();  // destroys the parameter arrays
};

}  // namespace sfsim
