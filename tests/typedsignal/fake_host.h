// A minimal host for unit tests: one SimStruct with its own services, port arrays, a
// pointer work vector and simulation time, driven the way a host drives a block.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/simstruct.h"

class FakeHost {
 public:
  static constexpr int kMaxPorts = 8;

  // Registration answers ids from `firstId` on, one per new name; `refuseAt` (1-based)
  // makes that registration call fail.
  DTypeId firstId = 14;
  int refuseAt = 0;
  int refuseSizeAt = 0;
  int refusePortCount = -1;  // setNum*Ports answers 0 for this count

  int registrations = 0;
  int sizeCalls = 0;
  std::map<DTypeId, int_T> sizes;
  std::map<DTypeId, const void*> zeros;
  std::map<std::string, DTypeId> ids;

  SimStruct S{};

  FakeHost() {
    services_.setNumInputPorts = [](SimStruct* s, int_T n) { return Self(s).setPorts(n, true); };
    services_.setNumOutputPorts = [](SimStruct* s, int_T n) { return Self(s).setPorts(n, false); };
    services_.registerDataType = [](SimStruct* s, const char* name) {
      return Self(s).registerType(name);
    };
    services_.setDataTypeSize = [](SimStruct* s, DTypeId id, int_T size) {
      FakeHost& h = Self(s);
      if (++h.sizeCalls == h.refuseSizeAt) return 0;
      h.sizes[id] = size;
      return 1;
    };
    services_.setDataTypeZero = [](SimStruct* s, DTypeId id, const void* zero) {
      Self(s).zeros[id] = zero;
      return 1;
    };
    S.host = &services_;
    S.hostData = this;
    S.inputs = inputs_;
    S.outputs = outputs_;
    S.pwork = pwork_;
    S.timing = &timing_;
    S.numInputPorts = -1;
    S.numOutputPorts = -1;
  }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // Without services every host operation answers as a refusal.
  void dropServices() { S.host = nullptr; }

  // The dialog parameters the model gives.
  void setParams(const std::vector<const mxArray*>& params) {
    params_ = params;
    S.sfcnParams = params_.data();
    S.sfcnParamsCount = static_cast<int_T>(params_.size());
  }

  // Simulates the allocation of the pointer work vector before mdlStart.
  void allocatePWork() {
    S.numPWork = 2;
    pwork_[0] = pwork_[1] = nullptr;
  }

  // Connects element 0 of input `port` to a double the test drives.
  void connectReal(int port, double* value) {
    inputPtrs_[port][0] = value;
    inputs_[port].signalPtrs = inputPtrs_[port];
  }
  // Connects element 0 of input `port` to a handle word.
  void connectHandle(int port, const void* const* handle) {
    inputPtrs_[port][0] = handle;
    inputs_[port].signalPtrs = inputPtrs_[port];
  }
  // Gives output `port` a buffer of `bytes`.
  void* outputBuffer(int port) {
    outputs_[port].signal = outputData_[port];
    return outputData_[port];
  }

 private:
  static FakeHost& Self(SimStruct* s) { return *static_cast<FakeHost*>(s->hostData); }

  int_T setPorts(int_T n, bool input) {
    if (n == refusePortCount || n > kMaxPorts) return 0;
    (input ? S.numInputPorts : S.numOutputPorts) = n;
    return 1;
  }

  DTypeId registerType(const char* name) {
    if (++registrations == refuseAt) return INVALID_DTYPE_ID;
    auto it = ids.find(name);
    if (it != ids.end()) return it->second;
    const DTypeId id = firstId + static_cast<DTypeId>(ids.size());
    ids[name] = id;
    return id;
  }

  ssHostServices services_{};
  ssPortInfo inputs_[kMaxPorts]{};
  ssPortInfo outputs_[kMaxPorts]{};
  const void* inputPtrs_[kMaxPorts][1]{};
  alignas(16) unsigned char outputData_[kMaxPorts][64]{};
  void* pwork_[2]{};
  ssTiming timing_{};
  std::vector<const mxArray*> params_;
};
