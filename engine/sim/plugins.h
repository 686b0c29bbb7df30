// Block plug-ins: shared libraries named after their S-function, found in a list of
// directories and kept loaded (one handle per name) for the life of their owner.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/sim/block_instance.h"

namespace sfsim::detail {

class PluginLibraries {
 public:
  PluginLibraries() = default;
  PluginLibraries(const PluginLibraries&) = delete;
  PluginLibraries& operator=(const PluginLibraries&) = delete;
  ~PluginLibraries();  // unloads every library

  // The mexFunction of plug-in `name`, loading it on first use. Null on failure, with
  // the reason in `error`.
  MexFunctionFn entry(const std::string& name, const std::vector<std::string>& dirs,
                      std::string& error);

 private:
  struct Library {
    void* handle = nullptr;
    MexFunctionFn entry = nullptr;
  };
  std::map<std::string, Library> loaded_;
};

}  // namespace sfsim::detail
