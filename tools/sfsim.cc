// sfsim: runs a model file of block plug-ins and built-ins and writes the workspace.
// This file holds the command line itself; each subcommand lives in a file of its own.
//
//   sfsim run MODEL.json [-o OUT.{mat,json,csv}|-o -] [--format F] [--vars A,B] [--stop T]
//                        [--set BLOCK.N=VALUE]... [--timeout S] [--plugins DIR]... [--quiet]
//                        [--timing] [--plot FIG]
//   sfsim check MODEL.json [--quiet]   compile only: blocks, ports, sample times, order
//   sfsim blocks [NAME]         the S-functions found and the built-ins, or one's reference
//   sfsim plot, sfsim response  figures of a result, a bank's frequency response
//   sfsim spectrum OUT.mat VAR  a logged signal's power spectral density (Welch, FFTW)
//   sfsim graph MODEL.json -o FIG  the diagram of a model (Graphviz)
//   sfsim help [COMMAND], sfsim version, sfsim --version
//
// Exit status: 0 success, 1 the simulation stopped on a block's error or --timeout, 2 a
// bad command line or model file, 130/143 interrupted by SIGINT/SIGTERM. Messages go to
// standard error, prefixed "sfsim: ".
#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/cli_checks.h"
#include "tools/graph_command.h"
#include "tools/help_command.h"
#include "tools/plot_command.h"
#include "tools/response_command.h"
#include "tools/spectrum_command.h"

namespace sfsim::cli {
namespace {

constexpr const char* kDescription =
    "sfsim runs Simulink-style models of S-function block plug-ins and built-in sources\n"
    "and sinks, fixed-step discrete, and writes the resulting workspace.";

// The raw string opens with a line break, so this block stands apart from the text before it. It
// is joined into two footers, the program's and run's, and a change here shows in both.
constexpr const char* kModelFormat = R"(
A model file is JSON:
  {
    "simulation": {"start": 0, "stop": 10, "step": 1},
    "blocks": [
      {"name": "u",   "block": "Step", "time": 3, "after": 2},
      {"name": "log", "block": "ToWorkspace", "variable": "y"}
    ],
    "lines": [{"from": "u", "to": "log"}]
  }
Plug-in blocks are {"name": ..., "sfunction": NAME, "parameters": [...]}. Lines
connect "BLOCK" (port 0) or "BLOCK:K" (port K, from 0). Dialog values: 3, "text",
[1, 2], [[1, 2], [3, 4]], [], "NaN"/"Inf"/"-Inf" inside lists, {"re": x, "im": y},
{"class": "int8", "value": v}. `sfsim blocks` lists the blocks and their parameters.
)";

constexpr const char* kRunExamples = R"(
Examples:
  sfsim run model.json -o out.mat            run, write every variable to out.mat
  sfsim run model.json -o out.csv --vars y   only y, as a CSV table
  sfsim run model.json -o - | jq .y.time     JSON on standard output
  sfsim run model.json -q --timing           where the time goes: load, compile, run, write
  sfsim run model.json --set log.variable=z --set box.2=5 --stop 20 --timeout 60
  sfsim run model.json -o out.mat --plot out.png
)";

// Unlike its neighbours this text starts directly after the opening parenthesis: it is appended to
// kRunExamples under the same heading, and a leading line break would split the list in two.
constexpr const char* kMoreExamples =
    R"(  sfsim check model.json                     ports, sample times, execution order
  sfsim blocks Ringset                       one block's parameters, ports and messages
  sfsim plot out.mat y --db -o y.png         a logged signal's magnitude in dB
  sfsim graph model.json -o model.svg        the diagram of a model
  sfsim help run                             the options of one command
)";

// These numbers have to agree with what Main returns: kBadInput for a command line that does not
// parse, and otherwise the result of the subcommand's function.
constexpr const char* kExitStatus = R"(
Exit status: 0 success, 1 a block stopped the simulation with an error or --timeout
expired (the variables gathered so far are still written), 2 a bad command line or
model file (nothing is written), 130/143 interrupted by SIGINT/SIGTERM (the variables
gathered so far are still written; a second signal ends sfsim at once).)";

constexpr const char* kCheckFooter = R"(
Examples:
  sfsim check model.json                     blocks, port types, sample times, order
  sfsim check model.json --set design.1=2    with a dialog parameter replaced

Warnings name what runs but gives an empty or needlessly slow result. Exit status: 0
the model compiles, 2 a bad command line or model file, or a block's error while it
compiles.)";

constexpr const char* kGraphFooter = R"(
Examples:
  sfsim graph model.json -o model.svg        the diagram, drawn by Graphviz's dot
  sfsim graph model.json -o model.dot        the DOT text, to restyle it

Each box is a block: its place in the execution order, name, S-function or built-in and
dialog parameters, inputs left and outputs right, numbered as in the model file; each
arrow a line with the type and width the compile settled. Exit status: 0 drawn, 1 dot
missing or failing, 2 a bad command line or model file (a block's error while it
compiles included).)";

constexpr const char* kBlocksFooter = R"(
Examples:
  sfsim blocks                               every S-function found and every built-in
  sfsim blocks varsink                       one block's parameters, ports and messages)";

// Binds the arguments that run, check and graph have in common to one Options. CLI11 keeps
// references to the fields and fills them while parsing, so `o` must outlive the parse. The three
// can share the fields because Main lets at most one subcommand through.
void AddModelOptions(CLI::App* cmd, Options& o) {
  cmd->add_option("model", o.model, "the model file (JSON)")->required()->type_name("MODEL.json");
  // CLI11 lets an option that collects a list take several values in a row;
  // allow_extra_args(false) limits each --set to one. In `--set box.2=5 model.json` the second
  // word is therefore left for the positional model file, and a second replacement needs its own
  // --set.
  cmd->add_option("--set", o.sets,
                  "replace dialog parameter N (from 1) of a plug-in block, or a built-in's "
                  "key; VALUE in the model's value syntax (a bare word is a text)")
      ->type_name("BLOCK.N=VALUE")
      ->allow_extra_args(false);
  cmd->add_option("--plugins", o.pluginDirs,
                  "also look for plug-ins in DIR (after sfsim's own plug-in directory)")
      ->type_name("DIR")
      ->allow_extra_args(false);
  cmd->add_option("--stop", o.stop, "stop time, replacing the model's")->type_name("T");
}

// Declares the whole command line, turns away an unknown first word, parses, then calls the
// function of the subcommand that was parsed and returns its result as the exit status. Help,
// version and parse errors return from the handlers, so the dispatch sees only a command line that
// parsed.
int Main(int argc, char** argv) {
  Options o;
  CLI::App app(kDescription, "sfsim");
  // Subcommands created after this call inherit the footer from the app, which is why the ones
  // declared below set their own.
  app.footer(std::string(kModelFormat) + kRunExamples + kMoreExamples + kExitStatus);
  // The maximum of 1 keeps two subcommands from writing to the same Options. The minimum of 0 lets
  // a bare `sfsim` parse without error and reach Usage at the end.
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", std::string("sfsim ") + SFSIM_VERSION);

  CLI::App* run = app.add_subcommand("run", "run a model and print (or write) the workspace");
  run->footer(std::string(kModelFormat) + kRunExamples + kExitStatus);
  AddModelOptions(run, o);
  run->add_option("-o,--output", o.output,
                  "write the workspace to OUT in the format of its extension (.mat: MAT-file "
                  "version 5, .json, .csv; any case), or to standard output with -o -")
      ->type_name("OUT|-");
  run->add_option("--format", o.format,
                  "mat, json or csv: the format of -o when its name does not say it (-o - "
                  "writes json unless told csv)")
      ->type_name("F");
  // The delimiter turns `--vars y,z` into the two names y and z, while a word after a space is not
  // taken as a further name.
  run->add_option("--vars", o.vars, "write and summarise only these variables")
      ->type_name("A,B")
      ->delimiter(',')
      ->allow_extra_args(false);
  run->add_option("--timeout", o.timeout,
                  "stop the run after S seconds of wall-clock time (exit status 1); the "
                  "workspace gathered so far is still written")
      ->type_name("S")
      ->check(PositiveNumber());
  run->add_option("--plot", o.plot, "draw every logged signal at the end (see sfsim plot)")
      ->type_name("FIG.png|FIG.svg|FIG.pdf");
  run->add_flag("-q,--quiet", o.quiet, "no workspace summary and no progress bar");
  run->add_flag("--timing", o.timing,
                "at the end, the wall-clock and CPU seconds of loading, compiling, running "
                "(mdlStart, the steps, mdlTerminate) and writing, on standard error");

  CLI::App* check =
      app.add_subcommand("check", "compile only: blocks, port types, sample times, order");
  check->footer(kCheckFooter);
  AddModelOptions(check, o);
  check->add_flag("-q,--quiet", o.quiet, "print nothing but warnings and errors");

  CLI::App* blocks =
      app.add_subcommand("blocks", "the S-functions found and the built-ins, with parameters");
  blocks->footer(kBlocksFooter);
  // The block's name travels in o.model, the field that holds the model file's path for run, check
  // and graph.
  blocks->add_option("name", o.model, "one block's reference")->type_name("NAME");
  blocks->add_option("--plugins", o.pluginDirs, "also look for plug-ins in DIR")
      ->type_name("DIR")
      ->allow_extra_args(false);

  CLI::App* graph = app.add_subcommand(
      "graph", "draw a model's diagram: blocks, numbered ports, typed lines, order (Graphviz)");
  graph->footer(kGraphFooter);
  AddModelOptions(graph, o);
  graph->add_option("-o,--output", o.output, "the diagram; its extension chooses the format")
      ->required()
      ->type_name("FIG.svg|FIG.png|FIG.pdf|FIG.dot");

  // These three keep their options out of `o`. Main gets back the CLI11 subcommand, to ask whether
  // it was parsed, and a function to call if it was; both are needed until the dispatch below.
  const Subcommand plot = AddPlotCommand(app);
  const Subcommand response = AddResponseCommand(app);
  const Subcommand spectrum = AddSpectrumCommand(app);

  CLI::App* version = app.add_subcommand("version", "print the version of sfsim");
  version->footer("");
  std::string topic;
  CLI::App* help = app.add_subcommand("help", "every command and option, or one command's");
  help->footer("");
  help->add_option("command", topic, "a command")->type_name("COMMAND");

  // A first word that is no command gets a hint of what to type rather than CLI11's
  // "extra arguments".
  const std::vector<std::string> commands = CommandNames(app);
  // This has to come after the last subcommand is added, or that one's name would count as
  // unknown. Words that begin with '-' are left to the parser, so `sfsim --version` passes; `sfsim
  // rnu model.json` ends here, and WhatToType gets both words.
  if (argc >= 2 && argv[1][0] != '-' &&
      std::find(commands.begin(), commands.end(), argv[1]) == commands.end()) {
    return WhatToType(commands, std::vector<std::string>(argv + 1, argv + argc));
  }
  // CLI11 reports help and version requests by throwing. Those exceptions derive from ParseError,
  // so their handlers must stand before the general one, or it would catch them first.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return kSuccess;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return kSuccess;
  } catch (const CLI::CallForVersion&) {
    std::cout << app.version() << '\n';
    return kSuccess;
  } catch (const CLI::ParseError& e) {
    // `sfsim run --help` reaches here as the subcommand's CallForHelp.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      // The list names every subcommand declared above. One added later has to be entered here
      // too, or a help request for it would fall through to app.help() below.
      for (CLI::App* sub :
           {run, check, blocks, graph, plot.app, response.app, spectrum.app, version, help}) {
        if (sub->parsed()) {
          std::cout << sub->help();
          return kSuccess;
        }
      }
      std::cout << app.help();
      return kSuccess;
    }
    Error(std::string(e.what()) + " (see sfsim help)");
    return kBadInput;
  }
  if (run->parsed()) {
    // A stop time of 0 is a value like any other, so o.stop cannot show whether --stop was given.
    // The count can: it is above 0 for `--stop 0` and 0 when the model's own stop time is to
    // stand.
    o.hasStop = run->count("--stop") > 0;
    return Run(o);
  }
  if (check->parsed()) {
    o.hasStop = check->count("--stop") > 0;
    return Check(o);
  }
  if (graph->parsed()) return Graph(o);
  if (plot.app->parsed()) return plot.run();
  if (response.app->parsed()) return response.run();
  if (spectrum.app->parsed()) return spectrum.run();
  if (blocks->parsed()) return Blocks(o);
  if (version->parsed()) {
    std::cout << app.version() << '\n';
    return kSuccess;
  }
  if (help->parsed()) return Help(app, topic);
  // Reached when the command line parsed but named no subcommand, as a bare `sfsim` does.
  return Usage();
}

}  // namespace
}  // namespace sfsim::cli

// An exception that left this function would end the process through std::terminate, without a
// chosen exit status. Main answers parse errors itself, so what arrives here is reported and given
// the status kBlockFailed.
int main(int argc, char** argv) {
  try {
    return sfsim::cli::Main(argc, argv);
  } catch (const std::exception& e) {
    sfsim::cli::Error(e.what());
    return sfsim::cli::kBlockFailed;
  }
}
