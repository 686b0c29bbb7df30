// The host's side of the MATLAB array runtime (library sfmx).
//
// Blocks see only the mx*/mex* functions of host/mx.h. The simulation host also needs to
// drive the runtime's lifetime rules and read the workspace; that is this header.
// Everything here runs on the simulation thread only: the runtime keeps one global state
// and takes no locks, as MATLAB's MEX interface is single threaded too.
//
// Lifetime of arrays and mxMalloc memory
// --------------------------------------
// Outside a run (before BeginRun, after EndRun) the runtime behaves like MATLAB's
// standalone mx library: whatever is created belongs to its creator until it is destroyed
// with mxDestroyArray / mxFree, and mexMakeArrayPersistent leaves it so. The host builds
// dialog parameters this way, before BeginRun, and destroys them itself. (An array made
// persistent inside a run is reclaimed by EndRun: a host that built its parameters after
// BeginRun and destroyed them after EndRun would destroy them twice.)
// Inside a run it behaves like a MEX call: an array or memory block created then is a
// temporary and is reclaimed by the next EndCallback(), unless by then it has been
//   - made persistent (mexMakeArrayPersistent / mexMakeMemoryPersistent),
//   - set into a struct or cell (the container owns it), or adopted by an array through
//     mxSetPr / mxSetPi (the array owns it),
//   - destroyed or freed explicitly.
// Storage that an array gives up (mxSetPr / mxSetPi with another pointer) becomes a
// temporary again, as in MATLAB where mxSetPr never frees the old data.
// EndRun() reclaims the temporaries and the persistent arrays and memory that blocks
// forgot to destroy, so a run leaves nothing behind but the workspace.
//
// The workspace ("caller")
// ------------------------
// mexGetVariablePtr("caller", name) answers the variable's value (read only,
// valid until the workspace next changes), or null when there is none.
// mexPutVariable("caller", name, array) stores the array's value under the name and
// returns 0 (any other workspace returns 1; so do a null array and a name that is not a
// MATLAB identifier). Variables keep the order of their first put; a later put under the
// same name replaces the value in place.
// A put does not copy: the variable shares the caller's array until the workspace has to
// take a value of its own, which happens
//   - when the array is destroyed (by mxDestroyArray, by its container, by EndCallback
//     reclaiming it as a temporary, or by EndRun): the variable adopts the array as it is
//     then, without copying it;
//   - when Variables() is called while the caller still holds the array: the variable
//     takes a deep copy then;
//   - when the same array is put again under the same name: only the reference is
//     refreshed (the copy taken by an earlier Variables() call is dropped).
// So a reader sees each variable's value as of that moment. A caller that publishes its
// array after every change and never changes it between its last put and its
// destruction (the logger pattern) is observed exactly as if every put had copied; a
// change made through a data pointer after the last put is seen by a reader that comes
// later, which MATLAB would not show. Republishing a growing array therefore costs
// O(1) per put instead of a deep copy.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "host/mx.h"

#define SFMX_API __attribute__((visibility("default")))

namespace sfsim::mx {

// Thrown by mexErrMsgTxt and by allocation failures after the message has been recorded
// for EndCallback; what() is the message text.
class SFMX_API MexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// To be called by the host after every block callback (a plain function pointer hook:
// `const char* (*)()`). Reclaims the temporaries made since the previous call and
// returns the message of a MEX failure recorded in between (mexErrMsgTxt, a failed
// mexCallMATLAB, misuse detected by an mx function such as an index out of range), or
// nullptr when there was none. Only the first message since the previous call is kept;
// it is cleared by the call and the returned text stays valid until the next call.
// With nothing created and no error it only tests one flag and allocates nothing.
SFMX_API const char* EndCallback() noexcept;

// EndCallback in the shape of the Simulink runtime's after-callback hook
// (sfsim::HostHooks::afterCallback): `context` is unused; answers true with the message
// in *error when a failure was recorded.
SFMX_API bool AfterCallback(void* context, std::string* error) noexcept;

// The flag AfterCallback tests: true while the callbacks since the last EndCallback left
// temporaries or an error behind (sfsim::HostHooks::pending). Valid for the life of the
// program.
SFMX_API const bool* CallbackPending() noexcept;

// Where mexWarnMsgTxt sends its text: standard error, as "Warning: TEXT", unless a front
// end with warnings of its own (Python's) takes them while it runs a model. Null restores
// standard error. Set on the simulation thread, as everything here.
using WarningSink = void (*)(void* context, const char* text);
SFMX_API void SetWarningSink(WarningSink sink, void* context) noexcept;

// Enters run mode (see above). Reclaims anything left from an earlier run, clears the
// workspace and any pending error.
SFMX_API void BeginRun();

// Leaves run mode: reclaims the temporaries and every persistent array and memory block
// still alive (arrays shared with the workspace are adopted by it first) and drops any
// pending error. The workspace stays readable until ClearWorkspace() or BeginRun().
SFMX_API void EndRun();

// One workspace variable. The pointer stays valid until the workspace next changes
// (a put, ClearWorkspace, BeginRun).
struct Variable {
  std::string name;
  const mxArray* value;
};

// The variables in the order of their first put, each holding a value of its own
// (deep-copied now where the caller still holds the array it put).
SFMX_API std::vector<Variable> Variables();

// Drops every workspace variable.
SFMX_API void ClearWorkspace();

// Empties the workspace into the caller's hands: the variables in the order of their
// first put, each value an array of its own that the caller destroys with
// mxDestroyArray (outside a run, after EndRun). No value is copied except where the
// array put is still held by its putter (as Variables()).
struct TakenVariable {
  std::string name;
  mxArray* value;
};
SFMX_API std::vector<TakenVariable> TakeVariables();

// Live object counts, for tests and leak checks.
struct Census {
  std::size_t arrays;  // mxArray objects not yet destroyed
  std::size_t blocks;  // mxMalloc'd memory blocks, including the data of arrays
};
SFMX_API Census Count();

}  // namespace sfsim::mx
