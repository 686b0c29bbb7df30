/*
 * Turns parsed options into what a simulation needs and gives the subcommands one form for their
 * messages. The hooks set here tie the simulation to the array runtime, whose run mode a RunScope
 * switches on and off around the work.
 */
#include "tools/cli.h"

#include <iostream>

#include "engine/mx/runtime.h"
#include "engine/sim/value_text.h"
#include "tools/block_reference.h"
#include "tools/message_text.h"

namespace sfsim::cli {

void Error(const std::string& message) {
  std::cerr << "sfsim: " << PrintableMessage(message) << '\n';
}

void Warning(const std::string& message) {
  std::cerr << "sfsim: warning: " << PrintableMessage(message) << '\n';
}

std::string Number(double x) {
  return numberText(x);
}

SimOptions SimulationOptions(const Options& o) {
  SimOptions sim;
  const ProgramPluginDir own = programPluginDir();
  if (own.dir.empty())
    Warning(own.error + "; looking for plug-ins only in --plugins directories");
  else
    sim.pluginDirs.push_back(own.dir);
  // The program's own directory, when found, comes first in the list, ahead of those from
  // `--plugins`.
  sim.pluginDirs.insert(sim.pluginDirs.end(), o.pluginDirs.begin(), o.pluginDirs.end());
  sim.hooks.afterCallback = mx::AfterCallback;
  sim.hooks.pending = mx::CallbackPending();
  sim.warn = Warning;
  sim.blameParameters = reference::BlamedParameters;
  return sim;
}

ModelDesc LoadModel(const Options& o) {
  LoadOptions load;
  load.sets = o.sets;
  // `hasStop` tells a given stop time of 0 from none given, as `stop` is 0.0 in both cases.
  if (o.hasStop) load.stop = o.stop;
  return loadModelFile(o.model, load);
}

RunScope::RunScope() {
  mx::BeginRun();
}

RunScope::~RunScope() {
  mx::EndRun();
  mx::ClearWorkspace();
}

}  // namespace sfsim::cli
