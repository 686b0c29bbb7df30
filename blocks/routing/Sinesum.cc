// Sinesum: a test signal made of n rotating phasors,
//
//   y(t) = sum_i A[i] exp(j theta_i(t)),  theta_i = 2 pi f[i] t (cycles) or f[i] t,
//
// with the frequencies f from a Vector on input 0 and the complex amplitudes A from a
// CpxVector on input 1. No state: each sample depends only on the time and the current
// inputs, so a model can change the components while it runs.
#define S_FUNCTION_NAME Sinesum
#define S_FUNCTION_LEVEL 2

#include "host/sfunction.h"

#include <algorithm>
#include <cstdint>

#include "blocks/routing/phasor_sum.h"
#include "typedsignal/params.h"
#include "typedsignal/typedsignal.h"

namespace {

// Dialog parameters, as ssGetSFcnParam indices.
enum Param : int_T {
  kFrequencyUnitParam = 0,  // 1: cycles per time unit, else angular frequency
  kSampleTimeParam = 1,
  kParamCount = 2,
};

enum InputPort : int_T { kFrequenciesIn = 0, kAmplitudesIn = 1 };

enum OutputPort : int_T { kSignalOut = 0 };

constexpr std::int32_t kCyclesUnit = 1;

const InputPortSpec kInputs[] = {
    {1, 1, TypeCode::Vector},
    {1, 1, TypeCode::CpxVector},
    {0, 0, TypeCode::Dynamic},
};

const OutputPortSpec kOutputs[] = {
    {1, TypeCode::CpxDouble},
    {0, TypeCode::Dynamic},
};

const SlotSpec kNoSlots[] = {kSlotsEnd};

}  // namespace

static void mdlCheckParameters(SimStruct* S) {
  CheckSampleTimeParam(S, kSampleTimeParam);
}

static void mdlInitializeSizes(SimStruct* S) {
  if (!DeclareParams(S, kParamCount)) return;
  mdlCheckParameters(S);
  InitTypedBlock(S);
  SetInputPorts(S, kInputs);
  SetOutputPorts(S, kOutputs);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  SampleTimeFromParam(S, kSampleTimeParam);
}

static void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  Complex* y = OutputComplex(S, kSignalOut);
  *y = Complex{};
  const RealMatrix* f = InputValue<RealMatrix>(S, kFrequenciesIn);
  const ComplexMatrix* a = InputValue<ComplexMatrix>(S, kAmplitudesIn);
  if (f == nullptr || a == nullptr || f->data == nullptr || a->data == nullptr) return;
  // Components beyond the shorter vector have nothing to pair with and are ignored.
  const std::int32_t n = std::min(f->numel, a->numel);
  const bool cycles = CachedIntParam(S, kFrequencyUnitParam) == kCyclesUnit;
  *y = routing::PhasorSum(f->data, a->data, n, ssGetT(S), cycles);
}

// The dialog values the steps read, read again once the host has accepted tuned values.
static void mdlProcessParameters(SimStruct* S) {
  RefreshParamCache(S);
}

// The store holds no values, only the cache of the dialog values the steps read.
static void mdlStart(SimStruct* S) {
  CreateValueStore(S, kNoSlots);
  mdlProcessParameters(S);
}

static void mdlTerminate(SimStruct* S) {
  DestroyValueStore(S);
}

#define MDL_CHECK_PARAMETERS
#define MDL_PROCESS_PARAMETERS
#define MDL_START
#include "host/sfunction_entry.h"
