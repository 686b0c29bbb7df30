// What the front end tells the Simulink runtime about the MATLAB array runtime it runs
// on. Kept to one plain function pointer because it runs after every block callback of
// every step.
#pragma once

#include <string>

namespace sfsim {

struct HostHooks {
  void* context = nullptr;
  // Called after every block callback returns, with `context`. Reclaims the arrays the
  // callback left behind; answers true (with the message in *error) when the callback
  // left an error behind, such as a failed mexCallMATLAB. The run then stops exactly as
  // if the block had set that error status.
  bool (*afterCallback)(void* context, std::string* error) = nullptr;
  // When given, the run loop calls afterCallback after a step's callback only while
  // *pending is true: the runtime raises it when a callback leaves temporaries or an
  // error, so a callback that left nothing costs a load and a compare instead of a call.
  const bool* pending = nullptr;
};

// The flag to read after a callback to know whether to call afterCallback: the hooks' own
// flag; without one, a hook is called after every callback; without a hook, never.
inline const bool* AskHookFlag(const HostHooks& hooks) {
  static constexpr bool kNever = false;
  static constexpr bool kAlways = true;
  if (hooks.afterCallback == nullptr) return &kNever;
  return hooks.pending != nullptr ? hooks.pending : &kAlways;
}

}  // namespace sfsim
