// Run lifecycle, callback ends, MEX error reporting and the "caller" workspace.
#include "engine/mx/runtime.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/mx/internal.h"

namespace sfsim::mx::detail {

constinit State g;

namespace {

struct Errors {
  std::string pending;   // first failure since the last EndCallback
  std::string reported;  // what the last EndCallback returned
};
Errors& TheErrors() {
  static Errors e;
  return e;
}

struct Entry {
  std::string name;
  mxArray* value;
  bool owned;  // false: shares the caller's array (counted in value->wsShares)
};

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Workspace {
  std::vector<Entry> entries;  // in order of first put
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index;
  std::size_t last = 0;  // entry of the latest put
};
Workspace& TheWorkspace() {
  static Workspace w;
  return w;
}

void DropValue(mxArray* value, bool owned) {
  if (owned) {
    value->life = Life::kFree;
    ReleaseArray(value);
  } else {
    --value->wsShares;
  }
}

void ReclaimTemporaries() {
  while (mxArray* a = g.tempArrays.head) {
    DetachArray(a);
    ReleaseArray(a);
  }
  while (Block* b = g.tempBlocks.head) FreeBlock(b);
}

}  // namespace

void RecordError(const std::string& message) {
  if (!g.hasError) {
    TheErrors().pending = message;
    g.hasError = true;
  }
  g.dirty = true;
}

void Fail(const std::string& message) {
  RecordError(message);
  throw MexError(message);
}

void AdoptIntoWorkspace(mxArray* a) {
  // The first variable sharing the array takes it as it is; any other gets a copy.
  bool adopted = false;
  for (Entry& e : TheWorkspace().entries) {
    if (e.owned || e.value != a) continue;
    if (!adopted) {
      adopted = true;
    } else {
      e.value = Duplicate(a, Life::kWorkspace);
    }
    e.owned = true;
  }
  a->wsShares = 0;
  a->parent = nullptr;
  a->life = Life::kWorkspace;
  if (!adopted) ReleaseArray(a);  // unreachable while the share count is kept right
}

}  // namespace sfsim::mx::detail

namespace sfsim::mx {

using namespace detail;

namespace {

WarningSink warningSink = nullptr;
void* warningSinkContext = nullptr;

const char* EndCallbackSlow() noexcept {
  g.dirty = false;
  ReclaimTemporaries();
  if (!g.hasError) return nullptr;
  g.hasError = false;
  Errors& e = TheErrors();
  e.reported.swap(e.pending);
  e.pending.clear();
  return e.reported.c_str();
}

}  // namespace

const char* EndCallback() noexcept {
  if (!g.dirty) [[likely]]
    return nullptr;
  return EndCallbackSlow();
}

namespace {

// Apart from AfterCallback so that its fast path saves no registers.
[[gnu::noinline]] bool AfterDirtyCallback(std::string* error) noexcept {
  const char* message = EndCallbackSlow();
  if (message == nullptr) return false;
  if (error != nullptr) *error = message;
  return true;
}

}  // namespace

bool AfterCallback(void*, std::string* error) noexcept {
  // Read here rather than through EndCallback: an exported function is called through
  // the PLT even from its own library, and this runs after every callback of a run.
  if (!g.dirty) [[likely]]
    return false;
  return AfterDirtyCallback(error);
}

void SetWarningSink(WarningSink sink, void* context) noexcept {
  warningSink = sink;
  warningSinkContext = context;
}

void EndRun() {
  g.inRun = false;
  ReclaimTemporaries();
  while (mxArray* a = g.persistentArrays.head) {
    DetachArray(a);
    ReleaseArray(a);
  }
  while (Block* b = g.persistentBlocks.head) FreeBlock(b);
  g.dirty = false;
  g.hasError = false;
  TheErrors().pending.clear();
}

const bool* CallbackPending() noexcept {
  return &g.dirty;
}

void BeginRun() {
  EndRun();
  ClearWorkspace();
  g.inRun = true;
}

std::vector<Variable> Variables() {
  std::vector<Variable> out;
  for (Entry& e : TheWorkspace().entries) {
    if (!e.owned) {
      mxArray* shared = e.value;
      e.value = Duplicate(shared, Life::kWorkspace);
      e.owned = true;
      --shared->wsShares;
    }
    out.push_back({e.name, e.value});
  }
  return out;
}

std::vector<TakenVariable> TakeVariables() {
  std::vector<TakenVariable> out;
  for (const Variable& v : Variables()) {
    auto* a = const_cast<mxArray*>(v.value);
    a->life = Life::kFree;  // owned by the workspace alone, now by the caller
    out.push_back({v.name, a});
  }
  Workspace& w = TheWorkspace();
  w.entries.clear();
  w.index.clear();
  w.last = 0;
  return out;
}

void ClearWorkspace() {
  Workspace& w = TheWorkspace();
  std::vector<Entry> entries;
  entries.swap(w.entries);
  w.index.clear();
  // Give up all shares first, so that releasing an owned value adopts nothing back.
  for (Entry& e : entries) {
    if (!e.owned) DropValue(e.value, false);
  }
  for (Entry& e : entries) {
    if (e.owned) DropValue(e.value, true);
  }
}

Census Count() {
  return {g.liveArrays, g.liveBlocks};
}

}  // namespace sfsim::mx

using namespace sfsim::mx::detail;

extern "C" {

SFMX_API int mexPutVariable(const char* workspace, const char* varname, const mxArray* pa) {
  if (workspace == nullptr || std::strcmp(workspace, "caller") != 0) return 1;
  if (pa == nullptr || varname == nullptr) return 1;
  Workspace& w = TheWorkspace();
  std::size_t k = w.last;
  // A logger republishes under the same name every step: try the last name first.
  if (k >= w.entries.size() || w.entries[k].name != varname) {
    if (auto it = w.index.find(std::string_view(varname)); it != w.index.end()) {
      k = it->second;
    } else {
      if (!ValidName(varname)) return 1;
      k = w.entries.size();
      w.entries.push_back({varname, nullptr, true});
      w.index.emplace(varname, k);
    }
    w.last = k;
  }
  if (w.entries[k].value == pa) return 0;  // republishing the shared array: nothing to do
  auto* a = const_cast<mxArray*>(pa);
  mxArray* old = w.entries[k].value;
  const bool oldOwned = w.entries[k].owned;
  if (a->life == Life::kWorkspace) {
    // Another variable's own value: this one needs its own.
    w.entries[k].value = Duplicate(a, Life::kWorkspace);
    w.entries[k].owned = true;
  } else {
    ++a->wsShares;
    w.entries[k].value = a;
    w.entries[k].owned = false;
  }
  // Drop the old value only now: the new one may live inside it.
  if (old != nullptr) DropValue(old, oldOwned);
  return 0;
}

SFMX_API const mxArray* mexGetVariablePtr(const char* workspace, const char* varname) {
  if (workspace == nullptr || varname == nullptr) return nullptr;
  if (std::strcmp(workspace, "caller") != 0) return nullptr;
  const Workspace& w = TheWorkspace();
  const auto it = w.index.find(std::string_view(varname));
  return it == w.index.end() ? nullptr : w.entries[it->second].value;
}

SFMX_API void mexErrMsgTxt(const char* errorMsg) {
  Fail(errorMsg != nullptr && *errorMsg != '\0' ? errorMsg : "Unspecified MEX error.");
}

SFMX_API void mexWarnMsgTxt(const char* warningMsg) {
  const char* text = warningMsg != nullptr ? warningMsg : "";
  if (sfsim::mx::warningSink != nullptr) {
    sfsim::mx::warningSink(sfsim::mx::warningSinkContext, text);
  } else {
    std::fprintf(stderr, "Warning: %s\n", text);
  }
}

SFMX_API int mexPrintf(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  const int n = std::vprintf(format, args);
  va_end(args);
  return n;
}

}  // extern "C"
