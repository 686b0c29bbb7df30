// Blocks for the runtime's tests, bound as built-ins: one configurable block whose ports,
// sample time and behaviour come from a table keyed by block name, and that records
// every callback it receives.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/sim/model_desc.h"

namespace sfsim::testing {

struct TestPort {
  int width = 1;
  DTypeId type = SS_DOUBLE;
  std::string typeName;  // when set: registered in mdlInitializeSizes, overrides `type`
  int complexity = COMPLEX_NO;
  bool feedthrough = true;  // inputs only
  int typeSize = 0;         // the size registered for typeName; 0 for a handle's
};

enum class Behaviour {
  kGain,    // y[k] = gain * sum of inputs' element k, or t + k for a block without inputs
  kDelay,   // y = input of the previous update (no feedthrough), starts at 0
  kCopy,    // output element k = input 0 element k, whatever the type (handles pass on)
  kRecord,  // appends every element of its real double inputs to testLog()[name]
            // (every block also leaves the sample time and offset it reads at mdlStart
            // in testLog()[name + "@start"])
};

enum class TypeCallback {
  kNone,  // no propagation callbacks: the runtime sets the offered port
  kTie,   // one type for all ports; ids in `refused` are refused
};

struct TestBlockSpec {
  std::vector<TestPort> inputs;
  std::vector<TestPort> outputs;
  double period = INHERITED_SAMPLE_TIME;
  double offset = 0.0;
  Behaviour behaviour = Behaviour::kGain;
  double gain = 1.0;
  TypeCallback typeCallback = TypeCallback::kNone;
  std::vector<std::string> refused;  // type names a kTie block refuses
  int numParams = 0;                 // dialog parameters the block declares
  int numPWork = 1;
  // Sets "failed in CALLBACK" as error status in this callback ("sizes", "types",
  // "sampletimes", "start", "outputs", "update", "terminate"), from time failAt on.
  std::string failIn;
  double failAt = 0.0;
};

// The configuration of every test block, by block name; reset by each test.
std::map<std::string, TestBlockSpec>& testSpecs();
// "name.callback" per call, "name.outputs@t" and "name.update@t" for the step calls
// (t printed with %.17g).
std::vector<std::string>& testTrace();
std::map<std::string, std::vector<double>>& testLog();
// Heap objects a test block holds between mdlStart and mdlTerminate (0 after a run
// that terminated every started block).
int& liveStates();

void BindTestBlock(SimStruct* S);

// A block description of the test block, named `name`, with `spec` recorded.
BlockDesc TestBlock(const std::string& name, TestBlockSpec spec);

}  // namespace sfsim::testing
