// sfsim's entry glue of a block, reached through host/sfunction_entry.h at the end of the
// block's source, after the callbacks. Before it the source defines S_FUNCTION_NAME and,
// for each optional callback it provides, the usual switch:
//   MDL_CHECK_PARAMETERS, MDL_PROCESS_PARAMETERS, MDL_SET_INPUT_PORT_DATA_TYPE,
//   MDL_SET_OUTPUT_PORT_DATA_TYPE, MDL_START, MDL_UPDATE.
// mdlInitializeSizes, mdlInitializeSampleTimes, mdlOutputs and mdlTerminate are always
// required.
//
// The glue defines the plug-in's one export, mexFunction. Called by a host in binding
// mode (nlhs == -1, the SimStruct in plhs[0]) it records the block's callbacks in the
// SimStruct, each wrapped so that no C++ exception crosses into the host: an escaped
// exception becomes the block's error status. Called as an ordinary MEX function it
// reports that the file is a block for use in a model.
#pragma once

#include <cstdio>
#include <exception>

#include "host/sfunction.h"

#ifndef S_FUNCTION_NAME
#error "Define S_FUNCTION_NAME before including host/sfunction_entry.h"
#endif

#define SF_ENTRY_STR2(x) #x
#define SF_ENTRY_STR(x) SF_ENTRY_STR2(x)

namespace sfunction_entry {

// One buffer per plug-in: the host copies the status text right after the callback.
inline char escapedMessage[512];

inline void reportEscape(SimStruct* S, const char* callback, const char* what) {
  std::snprintf(escapedMessage, sizeof escapedMessage, "unexpected error in %s: %s", callback,
                what);
  ssSetErrorStatus(S, escapedMessage);
}

template <typename Call>
inline void guard(SimStruct* S, const char* callback, Call&& call) noexcept {
  try {
    call();
  } catch (const std::exception& e) {
    reportEscape(S, callback, e.what());
  } catch (...) {
    reportEscape(S, callback, "unknown exception");
  }
}

#define SF_ENTRY_GUARD1(fn)                         \
  inline void guarded_##fn(SimStruct* S) noexcept { \
    guard(S, #fn, [S] { ::fn(S); });                \
  }
#define SF_ENTRY_GUARD_TID(fn)                                 \
  inline void guarded_##fn(SimStruct* S, int_T tid) noexcept { \
    guard(S, #fn, [S, tid] { ::fn(S, tid); });                 \
  }
#define SF_ENTRY_GUARD_PORT(fn)                                             \
  inline void guarded_##fn(SimStruct* S, int_T port, DTypeId id) noexcept { \
    guard(S, #fn, [S, port, id] { ::fn(S, port, id); });                    \
  }

SF_ENTRY_GUARD1(mdlInitializeSizes)
SF_ENTRY_GUARD1(mdlInitializeSampleTimes)
SF_ENTRY_GUARD_TID(mdlOutputs)
SF_ENTRY_GUARD1(mdlTerminate)
#if defined(MDL_CHECK_PARAMETERS)
SF_ENTRY_GUARD1(mdlCheckParameters)
#endif
#if defined(MDL_PROCESS_PARAMETERS)
SF_ENTRY_GUARD1(mdlProcessParameters)
#endif
#if defined(MDL_SET_INPUT_PORT_DATA_TYPE)
SF_ENTRY_GUARD_PORT(mdlSetInputPortDataType)
#endif
#if defined(MDL_SET_OUTPUT_PORT_DATA_TYPE)
SF_ENTRY_GUARD_PORT(mdlSetOutputPortDataType)
#endif
#if defined(MDL_START)
SF_ENTRY_GUARD1(mdlStart)
#endif
#if defined(MDL_UPDATE)
SF_ENTRY_GUARD_TID(mdlUpdate)
#endif

inline void bind(SimStruct* S) {
  ss_layout::ssCallbacks& cb = ss_layout::of(S)->callbacks;
  cb = ss_layout::ssCallbacks{};
  cb.mdlInitializeSizes = guarded_mdlInitializeSizes;
  cb.mdlInitializeSampleTimes = guarded_mdlInitializeSampleTimes;
  cb.mdlOutputs = guarded_mdlOutputs;
  cb.mdlTerminate = guarded_mdlTerminate;
#if defined(MDL_CHECK_PARAMETERS)
  cb.mdlCheckParameters = guarded_mdlCheckParameters;
#endif
#if defined(MDL_PROCESS_PARAMETERS)
  cb.mdlProcessParameters = guarded_mdlProcessParameters;
#endif
#if defined(MDL_SET_INPUT_PORT_DATA_TYPE)
  cb.mdlSetInputPortDataType = guarded_mdlSetInputPortDataType;
#endif
#if defined(MDL_SET_OUTPUT_PORT_DATA_TYPE)
  cb.mdlSetOutputPortDataType = guarded_mdlSetOutputPortDataType;
#endif
#if defined(MDL_START)
  cb.mdlStart = guarded_mdlStart;
#endif
#if defined(MDL_UPDATE)
  cb.mdlUpdate = guarded_mdlUpdate;
#endif
}

}  // namespace sfunction_entry

extern "C" __attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray* plhs[],
                                                                   int nrhs,
                                                                   const mxArray* prhs[]) {
  (void)nrhs;
  (void)prhs;
  if (nlhs == -1 && plhs != nullptr && plhs[0] != nullptr) {
    sfunction_entry::bind(static_cast<SimStruct*>(static_cast<void*>(plhs[0])));
    return;
  }
  mexErrMsgTxt(SF_ENTRY_STR(S_FUNCTION_NAME) " is a Simulink block (an S-function) for use in "
                                             "a model; it cannot be called as a function.");
}
