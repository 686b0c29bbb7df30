// sfsim blocks: the S-functions found in the plug-in directories and the built-ins.
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "engine/builtins/builtins.h"
#include "tools/block_help.h"
#include "tools/cli.h"

namespace sfsim::cli {
namespace {

void PrintBuiltins(std::ostream& out) {
  out << "Built-in blocks (\"block\": NAME, with these keys; = default):\n";
  for (const builtins::BuiltinSpec& b : builtins::AllBuiltins()) {
    out << "  " << std::left << std::setw(15) << b.name << b.summary << '\n';
    for (const builtins::KeySpec& k : b.keys) {
      std::string key = k.name;
      // A null `defaultValue` marks a key the model has to give: it prints as "NAME (required)",
      // while a default of "1" prints as "NAME = 1".
      key += k.defaultValue ? std::string(" = ") + k.defaultValue : " (required)";
      out << "      " << std::setw(24) << key << k.help << '\n';
    }
  }
}

}  // namespace

// `o.model` carries the NAME argument here, not a model file; when it is empty the whole list is
// printed. The plug-ins are listed before that choice, since the help for a single block is given
// them too.
int Blocks(const Options& o) {
  const SimOptions sim = SimulationOptions(o);
  std::vector<PluginInfo> plugins;
  {
    // Run mode is held only around the listing, which is handed the runtime's hooks; the result
    // lives in `plugins`, outside the scope, for the printing below.
    RunScope scope;
    plugins = listPlugins(sim.pluginDirs, sim.hooks);
  }
  if (!o.model.empty()) {  // `sfsim blocks NAME`
    std::string error;
    if (reference::PrintHelp(o.model, plugins, std::cout, error)) return kSuccess;
    Error(error);
    return kBadInput;
  }
  std::cout << "S-functions (\"sfunction\": NAME, \"parameters\": [...] in this order), from";
  for (const std::string& dir : sim.pluginDirs) std::cout << ' ' << dir;
  std::cout << ":\n";
  if (plugins.empty()) std::cout << "  (none found)\n";
  for (const PluginInfo& p : plugins) {
    const reference::Block* known = reference::FindBlock(p.name);
    std::cout << "  " << std::left << std::setw(15) << p.name
              << (known ? known->summary : "(not one of the block set)");
    // A negative count is left out; zero is printed, as "0 parameters".
    if (p.numParams >= 0) {
      std::cout << "; " << p.numParams << (p.numParams == 1 ? " parameter" : " parameters");
    }
    std::cout << '\n';
    if (!known) continue;
    // Numbered from 1, to match `first` and `last` of reference::Message.
    for (std::size_t i = 0; i < known->params.size(); ++i) {
      std::cout << "      " << (i + 1) << ". " << known->params[i].name << '\n';
    }
  }
  std::cout << '\n';
  PrintBuiltins(std::cout);
  std::cout << "\nsfsim blocks NAME: one block's parameters, ports, sample time and messages.\n";
  return kSuccess;
}

}  // namespace sfsim::cli
