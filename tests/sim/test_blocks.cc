/*
 * Implements one configurable block whose callbacks look up their TestBlockSpec by block path on
 * each call, so the same functions serve every test block. TestBlock stores the spec and returns a
 * description whose bind function, BindTestBlock, fills the callback table; the spec must be
 * stored first, since binding already reads it. Callbacks append to testTrace() before doing their
 * work and end with a check for a requested failure. The specs, trace, log and live count are
 * process-wide and keep their contents between tests until something clears them.
 */
#include "tests/sim/test_blocks.h"

#include <algorithm>
#include <cstring>

namespace sfsim::testing {
namespace {

const TestBlockSpec& spec(SimStruct* S) {
  // at() throws std::out_of_range for a block without an entry, so the path must equal the name
  // given to TestBlock.
  return testSpecs().at(ssGetPath(S));
}

void trace(SimStruct* S, const char* callback, bool timed = false) {
  std::string event = std::string(ssGetPath(S)) + "." + callback;
  if (timed) {
    char t[32];
    // 17 significant digits round-trip any double, so tests can match times exactly: 0.1 becomes
    // "@0.10000000000000001". The longest result still fits in 32 characters.
    std::snprintf(t, sizeof t, "@%.17g", ssGetT(S));
    event += t;
  }
  testTrace().push_back(event);
}

// Sets `message` as error status when the block's TestBlockSpec asks this callback to fail.
bool fail(SimStruct* S, const char* callback, const char* message) {
  // Most callers ignore the result because this is their last step; setType uses it to leave
  // before touching a port.
  const TestBlockSpec& s = spec(S);
  if (s.failIn != callback) return false;
  if (ssGetT(S) < s.failAt) return false;
  ssSetErrorStatus(S, message);
  return true;
}

DTypeId portType(SimStruct* S, const TestPort& port) {
  if (port.typeName.empty()) return port.type;
  const DTypeId id = ssRegisterDataType(S, port.typeName.c_str());
  // Static, so the address passed below stays valid after this function returns.
  static const void* const nullHandle = nullptr;
  ssSetDataTypeSize(S, id, port.typeSize > 0 ? port.typeSize : sizeof(void*));
  ssSetDataTypeZero(S, id, &nullHandle);
  return id;
}

void mdlInitializeSizes(SimStruct* S) {
  trace(S, "sizes");
  const TestBlockSpec& s = spec(S);
  ssSetNumSFcnParams(S, s.numParams);
  // On a parameter count mismatch no port is declared, and the requested "sizes" failure is not
  // raised either.
  if (ssGetSFcnParamsCount(S) != s.numParams) return;
  ssSetNumInputPorts(S, static_cast<int>(s.inputs.size()));
  for (std::size_t i = 0; i < s.inputs.size(); ++i) {
    const int p = static_cast<int>(i);
    ssSetInputPortWidth(S, p, s.inputs[i].width);
    ssSetInputPortDataType(S, p, portType(S, s.inputs[i]));
    ssSetInputPortComplexSignal(S, p, s.inputs[i].complexity);
    ssSetInputPortDirectFeedThrough(S, p, s.inputs[i].feedthrough ? 1 : 0);
  }
  ssSetNumOutputPorts(S, static_cast<int>(s.outputs.size()));
  for (std::size_t i = 0; i < s.outputs.size(); ++i) {
    const int p = static_cast<int>(i);
    ssSetOutputPortWidth(S, p, s.outputs[i].width);
    ssSetOutputPortDataType(S, p, portType(S, s.outputs[i]));
    ssSetOutputPortComplexSignal(S, p, s.outputs[i].complexity);
  }
  ssSetNumSampleTimes(S, 1);
  ssSetNumPWork(S, s.numPWork);
  fail(S, "sizes", "failed in sizes");
}

// Serves as both the input and the output callback: whichever port is offered a type, all ports
// take it. A refusal comes before the loops, so it leaves the port types as they were. The trace
// says "settype", but the failIn key is "types".
void setType(SimStruct* S, int_T port, DTypeId id) {
  (void)port;
  trace(S, "settype");
  if (fail(S, "types", "failed in types")) return;
  const char* name = ssGetDataTypeName(S, id);
  const auto& refused = spec(S).refused;
  if (name != nullptr && std::find(refused.begin(), refused.end(), name) != refused.end()) {
    ssSetErrorStatus(S, "Invalid signal type!");
    return;
  }
  for (int p = 0; p < ssGetNumInputPorts(S); ++p) ssSetInputPortDataType(S, p, id);
  for (int p = 0; p < ssGetNumOutputPorts(S); ++p) ssSetOutputPortDataType(S, p, id);
}

void mdlInitializeSampleTimes(SimStruct* S) {
  trace(S, "sampletimes");
  ssSetSampleTime(S, 0, spec(S).period);
  ssSetOffsetTime(S, 0, spec(S).offset);
  fail(S, "sampletimes", "failed in sampletimes");
}

void mdlStart(SimStruct* S) {
  trace(S, "start");
  // Assignment replaces the entry, so a second start does not accumulate values. The suffix keeps
  // it apart from what kRecord appends under the plain name.
  testLog()[std::string(ssGetPath(S)) + "@start"] = {ssGetSampleTime(S, 0), ssGetOffsetTime(S, 0)};
  // Allocation precedes the failure check, so a block that fails in start still holds its double
  // until mdlTerminate runs.
  if (ssGetNumPWork(S) > 0) {
    ssGetPWork(S)[0] = new double(0.0);
    ++liveStates();
  }
  fail(S, "start", "failed in start");
}

std::size_t elementBytes(SimStruct* S, DTypeId type, int complexity) {
  const auto size = static_cast<std::size_t>(ssGetDataTypeSize(S, type));
  return complexity == COMPLEX_YES ? 2 * size : size;
}

// Sums element k over the double inputs wide enough to have one; narrower inputs add nothing
// there. Without inputs, time 0.5, gain 2 and k = 1 give 2 * (0.5 + 1) = 3. A complex output is
// interleaved, with element k at y[2k] and y[2k + 1]; a real output drops the imaginary sum.
void gain(SimStruct* S) {
  const TestBlockSpec& s = spec(S);
  for (int p = 0; p < ssGetNumOutputPorts(S); ++p) {
    if (ssGetOutputPortDataType(S, p) != SS_DOUBLE) continue;
    const int parts = ssGetOutputPortComplexSignal(S, p) == COMPLEX_YES ? 2 : 1;
    auto* y = static_cast<double*>(ssGetOutputPortSignal(S, p));
    for (int k = 0; k < ssGetOutputPortWidth(S, p); ++k) {
      double sum[2] = {ssGetNumInputPorts(S) == 0 ? ssGetT(S) + k : 0.0, 0.0};
      for (int i = 0; i < ssGetNumInputPorts(S); ++i) {
        if (ssGetInputPortDataType(S, i) != SS_DOUBLE || k >= ssGetInputPortWidth(S, i)) continue;
        const double* u = ssGetInputPortRealSignalPtrs(S, i)[k];
        sum[0] += u[0];
        if (ssGetInputPortComplexSignal(S, i) == COMPLEX_YES) sum[1] += u[1];
      }
      for (int part = 0; part < parts; ++part) y[k * parts + part] = s.gain * sum[part];
    }
  }
}

void mdlOutputs(SimStruct* S, int_T tid) {
  (void)tid;
  trace(S, "outputs", true);
  switch (spec(S).behaviour) {
    case Behaviour::kGain:
      gain(S);
      break;
    case Behaviour::kDelay:
      *ssGetOutputPortRealSignal(S, 0) = *static_cast<double*>(ssGetPWork(S)[0]);
      break;
    case Behaviour::kRecord:
      for (int i = 0; i < ssGetNumInputPorts(S); ++i) {
        if (ssGetInputPortDataType(S, i) != SS_DOUBLE) continue;
        for (int k = 0; k < ssGetInputPortWidth(S, i); ++k) {
          testLog()[ssGetPath(S)].push_back(*ssGetInputPortRealSignalPtrs(S, i)[k]);
        }
      }
      break;
    case Behaviour::kCopy: {
      const std::size_t bytes =
          elementBytes(S, ssGetInputPortDataType(S, 0), ssGetInputPortComplexSignal(S, 0));
      auto* y = static_cast<unsigned char*>(ssGetOutputPortSignal(S, 0));
      // The narrower port limits the copy, so surplus output elements are left untouched.
      const int n = std::min(ssGetInputPortWidth(S, 0), ssGetOutputPortWidth(S, 0));
      for (int k = 0; k < n; ++k) {
        std::memcpy(y + k * bytes, ssGetInputPortSignalPtrs(S, 0)[k], bytes);
      }
      break;
    }
  }
  fail(S, "outputs", "failed in outputs");
}

void mdlUpdate(SimStruct* S, int_T tid) {
  (void)tid;
  trace(S, "update", true);
  // The input is stored only here, after mdlOutputs has read the slot, which gives the delay of
  // one step.
  if (spec(S).behaviour == Behaviour::kDelay) {
    *static_cast<double*>(ssGetPWork(S)[0]) = *ssGetInputPortRealSignalPtrs(S, 0)[0];
  }
  fail(S, "update", "failed in update");
}

void mdlTerminate(SimStruct* S) {
  trace(S, "terminate");
  if (ssGetNumPWork(S) > 0 && ssGetPWork(S)[0] != nullptr) {
    delete static_cast<double*>(ssGetPWork(S)[0]);
    // Clearing the slot keeps a repeated terminate from deleting the double or lowering the count
    // twice.
    ssGetPWork(S)[0] = nullptr;
    --liveStates();
  }
  fail(S, "terminate", "failed in terminate");
}

}  // namespace

// A function-local static is built on first use, so initialisers in other translation units can
// call this too.
std::map<std::string, TestBlockSpec>& testSpecs() {
  static std::map<std::string, TestBlockSpec> specs;
  return specs;
}

std::vector<std::string>& testTrace() {
  static std::vector<std::string> trace;
  return trace;
}

std::map<std::string, std::vector<double>>& testLog() {
  static std::map<std::string, std::vector<double>> log;
  return log;
}

int& liveStates() {
  static int live = 0;
  return live;
}

void BindTestBlock(SimStruct* S) {
  ssCallbacks& cb = S->callbacks;
  // Starts from an empty table, so a kNone block has no type callbacks.
  cb = ssCallbacks{};
  cb.mdlInitializeSizes = mdlInitializeSizes;
  cb.mdlInitializeSampleTimes = mdlInitializeSampleTimes;
  cb.mdlStart = mdlStart;
  cb.mdlOutputs = mdlOutputs;
  cb.mdlUpdate = mdlUpdate;
  cb.mdlTerminate = mdlTerminate;
  if (spec(S).typeCallback == TypeCallback::kTie) {
    cb.mdlSetInputPortDataType = setType;
    cb.mdlSetOutputPortDataType = setType;
  }
}

BlockDesc TestBlock(const std::string& name, TestBlockSpec spec) {
  // Replaces any spec already stored under this name.
  testSpecs()[name] = std::move(spec);
  BlockDesc d;
  d.name = name;
  d.builtin = "Test";
  d.bind = BindTestBlock;
  return d;
}

}  // namespace sfsim::testing
