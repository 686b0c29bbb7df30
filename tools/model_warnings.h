// Warnings about a compiled model that runs but whose result would be empty or needlessly
// slow without a word from any block (the blocks behave as they are defined):
//  - a constant TransferFn reaching polecast that it turns into an empty ResParam;
//  - a varsink whose window and decimation keep fewer than 1% of its hits, or none;
//  - a constant high level on polecast's trigger of kind 1 (while high), which makes it
//    redo its conversion at every step.
// Each is one line that names the block, says why and what to do.
#pragma once

#include <string>
#include <vector>

#include "engine/sim/simulation.h"

namespace sfsim::cli {

// After sim.compile().
std::vector<std::string> ModelWarnings(const Simulation& sim);

}  // namespace sfsim::cli
