/*
 * Turns logged signals into a gnuplot figure for two callers. The plot subcommand reads its
 * variables from a result file, while PlotWorkspace converts a run's own in memory; both reach
 * Draw as named values with a PlotOptions. Draw selects variables, builds and adjusts panels and
 * hands them to DrawFigure, whose status it returns. Standard exceptions thrown while reading or
 * drawing end as a printed message and kBadInput.
 */
#include "tools/plot_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "tools/cli.h"
#include "tools/cli_checks.h"
#include "tools/figure_output.h"
#include "tools/plot_gnuplot.h"
#include "tools/plot_panels.h"
#include "tools/plot_value.h"

namespace sfsim::cli {
namespace {

struct PlotOptions {
  std::string input;
  std::vector<std::string> variables;
  std::string output;
  std::string script;
  bool abs = false;
  bool db = false;
  double floor = 120.0;
  bool overlay = false;
  // This and size are empty when the option was not given and hold two values otherwise, which is
  // what Draw tests for.
  std::vector<double> xrange;
  std::vector<int> size;
};

// Only the variables asked for, in the order asked; all of them when none is named.
std::vector<plot::NamedValue> Chosen(std::vector<plot::NamedValue> all,
                                     const std::vector<std::string>& names) {
  if (names.empty()) return all;
  std::vector<plot::NamedValue> chosen;
  for (const std::string& name : names) {
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const plot::NamedValue& v) { return v.name == name; });
    if (it == all.end()) {
      std::string known;
      for (const plot::NamedValue& v : all) known += (known.empty() ? "" : ", ") + v.name;
      throw plot::PlotError("no variable '" + name +
                            "' (the file holds: " + (known.empty() ? "nothing" : known) + ")");
    }
    // Copied rather than moved, so a name asked for twice is found again and the list of known
    // names in the error stays whole.
    chosen.push_back(*it);
  }
  return chosen;
}

int Draw(const std::vector<plot::NamedValue>& variables, const PlotOptions& o) {
  try {
    plot::FormatOf(o.output);  // a figure's name is checked before anything is read
    const plot::ComplexView view = o.db    ? plot::ComplexView::kDb
                                   : o.abs ? plot::ComplexView::kAbs
                                           : plot::ComplexView::kReIm;
    plot::PlotContent content = plot::PanelsOf(Chosen(variables, o.variables), view);
    // Merging comes before the floor, so with --overlay the floor is applied to the joint panel,
    // not to each variable's own.
    if (o.overlay && content.panels.size() > 1) content.panels = {plot::Overlay(content.panels)};
    if (view == plot::ComplexView::kDb) plot::ApplyFloor(content.panels, o.floor);
    if (o.xrange.size() == 2) {
      // NaN has to be refused too, because the gnuplot script takes a NaN limit as an open end.
      // 0,0.1 passes, while 0.1,0.1 and 1,0 fail.
      if (!std::isfinite(o.xrange[0]) || !std::isfinite(o.xrange[1]) || o.xrange[0] >= o.xrange[1])
        throw plot::PlotError("--xrange: give X1,X2 with X1 below X2");
      for (plot::Panel& p : content.panels) {
        p.xfrom = o.xrange[0];
        p.xto = o.xrange[1];
      }
    }
    // Printed ahead of the empty test, so the reasons appear even when nothing is left to draw.
    // Skipping some variables does not by itself change the exit status.
    for (const plot::NotPlottable& s : content.skipped)
      Error("not plottable: " + s.name + " (" + s.reason + ")");
    if (content.panels.empty()) throw plot::PlotError("nothing to plot");
    plot::FigureSize size;
    if (o.size.size() == 2) {
      // A height above 0 is for the whole figure, not per panel: 900,250 with three panels fits
      // all three into 250 pixels.
      size.width = o.size[0];
      size.height = o.size[1];
    }
    return DrawFigure(content.panels, o.output, o.script, size);
  } catch (const std::exception& e) {
    Error(e.what());
    return kBadInput;
  }
}

}  // namespace

Subcommand AddPlotCommand(CLI::App& app) {
  // CLI11 writes into these fields when it parses, after this function has returned, and the run
  // callback reads them later still. Shared ownership by the callback keeps them alive for both.
  auto o = std::make_shared<PlotOptions>();
  CLI::App* cmd =
      app.add_subcommand("plot", "draw the logged signals of a result file against time (gnuplot)");
  cmd->footer(R"(
Examples:
  sfsim plot out.mat -o fig.png              every logged signal, a panel each
  sfsim plot out.mat y --db -o y.svg         y's magnitude in dB, down to 120 dB below its peak
  sfsim plot out.mat y --xrange 0,0.1 -o y.pdf
  sfsim plot out.mat u y --overlay --abs -o uy.png   both magnitudes in one panel

A long signal is drawn from the first, lowest, highest and last value of each pixel
column, which looks as every sample would. Exit status: 0 drawn, 1 gnuplot missing or
failing, 2 a bad command line, file or variable.)");
  cmd->add_option("input", o->input, "a result file written by sfsim run -o")
      ->required()
      ->type_name("OUT.mat");
  cmd->add_option("variables", o->variables, "the variables to draw (default: all)")
      ->type_name("VAR...");
  cmd->add_option("-o,--output", o->output, "the figure; its extension chooses the format")
      ->required()
      ->type_name("FIG.png|FIG.svg|FIG.pdf");
  cmd->add_option("--script", o->script, "also keep the gnuplot script, to restyle the figure")
      ->type_name("FIG.gp");
  auto* abs = cmd->add_flag("--abs", o->abs, "draw magnitudes instead of real and imaginary parts");
  auto* db = cmd->add_flag("--db", o->db, "draw magnitudes in dB (20 log10)")->excludes(abs);
  cmd->add_option("--floor", o->floor,
                  "with --db, show each panel down to this many dB below its peak (default 120)")
      ->type_name("DB")
      ->check(PositiveNumber())
      ->needs(db);
  cmd->add_flag("--overlay", o->overlay, "draw every chosen variable in one panel");
  cmd->add_option("--xrange", o->xrange, "the part of the x axis to draw")
      ->type_name("X1,X2")
      ->delimiter(',')
      ->expected(2);
  cmd->add_option("--size", o->size,
                  "the figure's size in pixels (default 900 wide, 250 per panel)")
      ->type_name("W,H")
      ->delimiter(',')
      ->expected(2)
      ->check(PositiveNumber());
  return {cmd, [o]() {
            std::vector<plot::NamedValue> variables;
            try {
              variables = plot::ReadMatVariables(o->input);
            } catch (const std::exception& e) {
              Error(e.what());
              return static_cast<int>(kBadInput);
            }
            return Draw(variables, *o);
          }};
}

int PlotWorkspace(std::span<const results::Variable> variables, const std::string& figure) {
  std::vector<plot::NamedValue> values;
  for (const results::Variable& v : variables)
    values.push_back({v.name, plot::FromMxArray(v.value)});
  // Everything but the path keeps its default: all variables, real and imaginary parts, separate
  // panels, the full x range and no script name.
  PlotOptions o;
  o.output = figure;
  return Draw(values, o);
}

}  // namespace sfsim::cli
