// `sfsim graph`: the diagram of a model, drawn by Graphviz's dot.
//
//   sfsim graph MODEL.json -o FIG.{svg,png,pdf,dot} [--set ...] [--plugins DIR]
//
// Each block is a box: its place in the execution order, its name, its S-function or
// built-in and its dialog parameters, its input ports on the left and its output ports on
// the right, numbered as in the model file. Each line is an arrow labelled with the type,
// complexity and width the compile settled. Names reach dot only inside HTML-like labels
// and quoted strings (tools/quoting.h), and dot runs without a shell.
//
// Exit status: 0 drawn, 1 dot missing or failing, 2 a bad command line or model file (a
// block's error while compiling included), or a .dot file that could not be written.
#pragma once

#include <string>

#include "engine/sim/simulation.h"

namespace sfsim::cli {

struct Options;

// The DOT text of a compiled model.
std::string GraphDot(const Simulation& sim);

int Graph(const Options& o);

}  // namespace sfsim::cli
