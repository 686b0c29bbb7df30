// `sfsim plot` and `sfsim run --plot`: figures of logged signals, drawn by gnuplot.
//
//   sfsim plot OUT.mat [VAR...] -o FIG.{png,svg,pdf} [--abs|--db [--floor DB]]
//              [--overlay] [--xrange X1,X2] [--script FIG.gp] [--size W,H]
//
// Exit status: 0 drawn, 1 gnuplot missing or failing, 2 a bad command line, an unreadable
// file, an unknown variable or nothing to draw.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "engine/results/results.h"

namespace CLI {
class App;
}

namespace sfsim::cli {

// A subcommand added to the command line, and what to do when it was given.
struct Subcommand {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

Subcommand AddPlotCommand(CLI::App& app);

// The figure of a run's workspace (every variable), for `sfsim run --plot FIG`. Messages
// go to standard error; the result is an exit status as above.
int PlotWorkspace(std::span<const results::Variable> variables, const std::string& figure);

}  // namespace sfsim::cli
