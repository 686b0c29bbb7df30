/*
 * Compiles a model and describes it as a Graphviz graph: a box per block with its parameters and
 * ports, and an edge per line labelled with the signal's type. The graph text is built while the
 * simulation exists and then outlives it; it is either written as it is or piped to `dot`, which
 * draws the figure. Boxes and edges meet through names made from a block's place in the model and
 * a port number, so both sides have to form them alike.
 */
#include "tools/graph_command.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "engine/builtins/builtins.h"
#include "engine/sim/value_text.h"
#include "tools/block_reference.h"
#include "tools/child_process.h"
#include "tools/cli.h"
#include "tools/figure_output.h"
#include "tools/quoting.h"

namespace sfsim::cli {
namespace {

// Longer dialog values are cut, so that a box stays a box.
constexpr std::size_t kValueWidth = 40;

std::string Cut(std::string text) {
  // The three dots count towards the limit: a text of 41 characters becomes its first 37 and
  // "...", 40 in all.
  if (text.size() > kValueWidth) text = text.substr(0, kValueWidth - 3) + "...";
  return text;
}

// "name = value" per dialog parameter, named by the block's reference or built-in keys.
std::vector<std::string> ParameterLines(const BlockDesc& b) {
  std::vector<std::string> lines;
  const builtins::BuiltinSpec* builtin =
      b.builtin.empty() ? nullptr : builtins::FindBuiltin(b.builtin);
  // At most one of the two tables is found, since a block with `builtin` set is not looked up as
  // an S-function.
  const reference::Block* block = b.builtin.empty() ? reference::FindBlock(b.sfunction) : nullptr;
  for (std::size_t i = 0; i < b.params.size(); ++i) {
    // The position, from 1, stands in for the name when neither table covers this parameter.
    std::string name = std::to_string(i + 1);
    if (builtin != nullptr && i < builtin->keys.size()) name = builtin->keys[i].name;
    if (block != nullptr && i < block->params.size()) name = block->params[i].name;
    lines.push_back(name + " = " + Cut(dialogValueText(b.params[i])));
  }
  return lines;
}

std::string PortCells(const std::vector<PortReport>& ports, char side) {
  // An empty cell keeps the inputs, the box and the outputs in their three columns.
  if (ports.empty()) return "<TD BORDER=\"0\"></TD>";
  std::string cells = "<TD BORDER=\"0\"><TABLE BORDER=\"0\" CELLBORDER=\"1\" CELLSPACING=\"0\">";
  for (const PortReport& p : ports) {
    // The side letter and port number make the name that edges attach to: port 1 is "i1" as an
    // input and "o1" as an output.
    cells += "<TR><TD PORT=\"";
    cells += side;
    cells += std::to_string(p.port) + "\">" + std::to_string(p.port) + "</TD></TR>";
  }
  return cells + "</TABLE></TD>";
}

std::string PortText(const PortReport& p) {
  return p.dataType + (p.complex ? ", complex" : "") + ", width " + std::to_string(p.width);
}

}  // namespace

std::string GraphDot(const Simulation& sim) {
  const ModelDesc& model = sim.model();
  const std::vector<BlockReport> reports = sim.report();
  std::string dot = "digraph model {\n";
  dot += "  graph [rankdir=LR, fontname=\"sans\", fontsize=11, label=" +
         quoting::Dot(std::filesystem::path(model.file).filename().string()) + "];\n";
  dot += "  node [shape=plain, fontname=\"sans\", fontsize=10];\n";
  dot += "  edge [fontname=\"sans\", fontsize=9, color=\"#404040\"];\n";
  // Reports are paired with the model's blocks by index, so they must not be sorted here. The node
  // name uses that index but the title shows the execution order: the first listed block, running
  // third, is node b0 with the title "3. NAME".
  for (std::size_t i = 0; i < model.blocks.size() && i < reports.size(); ++i) {
    const BlockDesc& b = model.blocks[i];
    const BlockReport& r = reports[i];
    // Names and values are escaped one by one, because they sit inside HTML-like markup whose own
    // tags must stay as they are.
    std::string middle = "<B>" + std::to_string(r.order + 1) + ". " + quoting::Html(b.name) +
                         "</B><BR/>" +
                         quoting::Html(b.builtin.empty() ? b.sfunction : b.builtin + " (built-in)");
    for (const std::string& line : ParameterLines(b))
      middle += "<BR/><FONT POINT-SIZE=\"8\">" + quoting::Html(line) + "</FONT>";
    dot += "  b" + std::to_string(i) +
           " [label=<<TABLE BORDER=\"0\" CELLBORDER=\"0\" CELLSPACING=\"0\"><TR>" +
           PortCells(r.inputs, 'i') + "<TD BORDER=\"1\" CELLPADDING=\"6\" BGCOLOR=\"#f4f4f4\">" +
           middle + "</TD>" + PortCells(r.outputs, 'o') + "</TR></TABLE>>];\n";
  }
  // An unknown name gives the number of blocks, an index past the end, which makes the loop below
  // skip that line.
  auto index = [&](const std::string& name) {
    for (std::size_t i = 0; i < model.blocks.size(); ++i) {
      if (model.blocks[i].name == name) return i;
    }
    return model.blocks.size();
  };
  for (const LineDesc& l : model.lines) {
    const std::size_t from = index(l.from.block), to = index(l.to.block);
    if (from >= reports.size() || to >= reports.size()) continue;
    const std::vector<PortReport>& outputs = reports[from].outputs;
    // The type comes from the driving output port; the label stays empty when no report has that
    // port number.
    std::string label;
    for (const PortReport& p : outputs) {
      if (p.port == l.from.port) label = PortText(p);
    }
    // A line from port 1 of the first block to port 2 of the third becomes b0:o1 -> b2:i2.
    const std::string tail = "b" + std::to_string(from) + ":o" + std::to_string(l.from.port);
    const std::string head = "b" + std::to_string(to) + ":i" + std::to_string(l.to.port);
    // The id names the ports, since dot's SVG titles leave them out.
    dot += "  " + tail + ":e -> " + head + ":w [id=" + quoting::Dot(tail + "->" + head) +
           ", label=" + quoting::Dot(label) + "];\n";
  }
  return dot + "}\n";
}

int Graph(const Options& o) {
  // Lower-cased so that "model.SVG" is accepted. The check comes before any model is loaded, and
  // it also refuses "-", which has no extension.
  std::string format = std::filesystem::path(o.output).extension().string();
  std::transform(format.begin(), format.end(), format.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (format != ".svg" && format != ".png" && format != ".pdf" && format != ".dot") {
    Error(o.output + ": a diagram is a .svg, .png, .pdf or .dot file");
    return kBadInput;
  }
  // Outside the scope, so that the text remains after the simulation and the workspace are gone.
  std::string dot;
  {
    RunScope scope;
    try {
      Simulation sim(LoadModel(o), SimulationOptions(o));
      sim.compile();
      dot = GraphDot(sim);
    } catch (const ModelError& e) {
      Error(e.what());
      return kBadInput;
    }
  }
  if (format == ".dot") {
    try {
      WriteTextFile(o.output, dot);
    } catch (const std::exception& e) {
      Error(e.what());
      return kBadInput;
    }
    return kSuccess;
  }
  int status = -1;
  try {
    // `substr(1)` drops the dot of the extension: ".svg" gives "-Tsvg". `dot` writes the output
    // file itself, unlike the branch above.
    status = RunWithInput({"dot", "-T" + format.substr(1), "-o", o.output}, dot);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) {
      Error("Graphviz is not installed; install it with: apt-get install graphviz");
    } else {
      Error(e.what());
    }
    return kBlockFailed;
  }
  // This also covers -1, when a signal ended `dot` or it stopped reading early.
  if (status != 0) {
    Error("dot could not draw the diagram (its messages are above)");
    return kBlockFailed;
  }
  return kSuccess;
}

}  // namespace sfsim::cli
