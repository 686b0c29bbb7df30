#include "fuzz/fuzz_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/model/model_file.h"
#include "engine/mx/runtime.h"
#include "engine/sim/simulation.h"

namespace sfsim::fuzz {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s\n", what.c_str());
  std::abort();
}

// Every plug-in stays loaded for the life of the process: a compile's own dlopen then
// only counts a reference, which keeps thousands of runs a second possible and leaves
// the leak checker symbols to name.
const std::vector<std::string>& PluginDirs() {
  static const std::vector<std::string> dirs = [] {
    for (const auto& entry : std::filesystem::directory_iterator(SFSIM_FUZZ_PLUGIN_DIR)) {
      if (entry.path().extension() != ".so") continue;
      if (dlopen(entry.path().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) == nullptr) {
        Fail("cannot load " + entry.path().string());
      }
    }
    return std::vector<std::string>{SFSIM_FUZZ_PLUGIN_DIR};
  }();
  return dirs;
}

void CheckMessage(const char* kind, const std::string& message) {
  if (message.empty()) Fail(std::string(kind) + " with an empty message");
  if (message.find('\n') != std::string::npos) {
    Fail(std::string(kind) + " message of more than one line: " + message);
  }
}

// The array runtime's run mode, as `sfsim check` holds it.
struct RunScope {
  RunScope() { mx::BeginRun(); }
  ~RunScope() {
    mx::EndRun();
    mx::ClearWorkspace();
  }
};

}  // namespace

void CompileModel(std::string_view text, const std::vector<std::string>& sets) {
  SimOptions options;
  options.pluginDirs = PluginDirs();
  options.hooks.afterCallback = mx::AfterCallback;
  LoadOptions load;
  load.sets = sets;
  {
    RunScope scope;
    try {
      Simulation sim(loadModelText(text, "model.json", load), options);
      sim.compile();
    } catch (const ModelError& e) {
      CheckMessage("model error", e.what());
    } catch (const BlockError& e) {
      CheckMessage("block error", e.what());
    }
  }
  const mx::Census left = mx::Count();
  if (left.arrays != 0 || left.blocks != 0) {
    Fail("the array runtime still holds " + std::to_string(left.arrays) + " arrays and " +
         std::to_string(left.blocks) + " memory blocks");
  }
}

}  // namespace sfsim::fuzz
