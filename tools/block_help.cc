/*
 * Turns the block tables into text, for the terminal and for the reference sections of the
 * Markdown docs. PrintHelp resolves a name and hands it to the matching printer, or builds an
 * error with suggestions. WithGeneratedReference finds each block's section by its markers and
 * swaps in what BlockMarkdown writes. Both outputs share the wording of phases and blamed
 * parameters, but the terminal drops the code quotes that Markdown keeps.
 */
#include "tools/block_help.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "engine/sim/suggest.h"

namespace sfsim::reference {
namespace {

// Markdown's code quotes left out, for the terminal.
std::string Plain(std::string_view text) {
  // Drops every backquote, paired or not: "`Vector` or `CpxVector`" becomes "Vector or CpxVector".
  std::string out;
  for (char c : text) {
    if (c != '`') out += c;
  }
  return out;
}

const char* PhaseText(Phase phase) {
  // Without a default case a compiler can warn when a Phase is added but not handled here. The
  // empty string after the switch covers values outside the enum.
  switch (phase) {
    case Phase::SetUp:
      return "set-up";
    case Phase::Propagation:
      return "type propagation";
    case Phase::Start:
      return "start";
    case Phase::Run:
      return "during the run";
  }
  return "";
}

std::string About(const Block& block, const Message& m) {
  // A first below 1 marks a message about no parameter. Otherwise first and last count from 1 and
  // must lie within block.params, which is indexed unchecked. A range 3 to 5 reads "parameters 3
  // (...), 4 (...) or 5 (...)".
  if (m.first < 1) return "-";
  std::string text = m.first == m.last ? "parameter " : "parameters ";
  for (int p = m.first; p <= m.last; ++p) {
    if (p > m.first) text += p == m.last ? " or " : ", ";
    text += std::to_string(p) + " (" + block.params[p - 1].name + ")";
  }
  return text;
}

void PrintPorts(const char* title, std::span<const Port> ports, std::ostream& out) {
  out << title;
  // Stays on the title's line, after its colon.
  if (ports.empty()) out << " none";
  out << '\n';
  for (std::size_t i = 0; i < ports.size(); ++i) {
    out << "  " << i << "  " << Plain(ports[i].type) << ", width " << ports[i].width << ": "
        << Plain(ports[i].meaning) << '\n';
  }
}

void MarkdownPorts(const char* title, std::span<const Port> ports, std::ostream& out) {
  if (ports.empty()) {
    out << "No " << title << " ports.\n\n";
    return;
  }
  // The first letter picks the heading, so the title has to be the lower-case "input" or "output",
  // which also fits the sentence above.
  out << "| " << (title[0] == 'i' ? "Input" : "Output") << " | Type | Width | Carries |\n"
      << "|---|---|---|---|\n";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    out << "| " << i << " | " << ports[i].type << " | " << ports[i].width << " | "
        << ports[i].meaning << " |\n";
  }
  out << '\n';
}

// The docs must hold this text character for character, since it is searched for literally.
// Changing the wording means changing the markers in the docs too, or WithGeneratedReference
// throws.
std::string Marker(const Block& block) {
  return std::string("<!-- reference ") + block.name +
         ": generated from tools/block_reference.cc by gen_block_docs; edit it there -->";
}
// The same for all blocks, so it has to be searched for from a block's own opening marker onwards.
constexpr std::string_view kEndMarker = "<!-- end of reference -->";

}  // namespace

void PrintBlock(const Block& block, std::ostream& out) {
  out << block.name << ": " << block.summary << "\n\n";
  out << "Dialog parameters (\"parameters\": [...] in this order; --set BLOCK.N=VALUE counts "
         "from 1):\n";
  for (std::size_t i = 0; i < block.params.size(); ++i) {
    out << "  " << (i + 1) << ". " << block.params[i].name << ": " << Plain(block.params[i].meaning)
        << '\n';
  }
  PrintPorts("Inputs (a line's \"to\": \"BLOCK:K\", K from 0):", block.inputs, out);
  PrintPorts("Outputs (a line's \"from\": \"BLOCK:K\"):", block.outputs, out);
  out << "Sample time: " << block.sampleTime << '\n';
  out << "Messages (stop as \"block 'NAME' (" << block.name << "): MESSAGE\"):\n";
  for (const Message& m : block.messages) {
    out << "  \"" << m.text << "\"  [" << PhaseText(m.phase);
    // The "-" that About gives for no parameter fills a table cell in Markdown; here it is left
    // out.
    if (m.first >= 1) out << "; " << About(block, m);
    out << "]\n";
  }
  out << "A wrong number of dialog parameters is reported by the host. More in docs/blocks.md.\n";
}

void PrintBuiltin(const builtins::BuiltinSpec& builtin, std::ostream& out) {
  out << builtin.name << " (built-in): " << builtin.summary << "\n\n";
  out << "Stands for Simulink's " << builtin.simulink << " block, with its keys' meaning and "
      << "defaults"
      << (builtin.differences ? std::string("; differs: ") + builtin.differences : std::string())
      << ".\n\n";
  out << "Keys (\"block\": \"" << builtin.name << "\", KEY: VALUE; --set BLOCK.KEY=VALUE):\n";
  for (const builtins::KeySpec& k : builtin.keys) {
    out << "  " << k.name
        << (k.defaultValue ? std::string(" = ") + k.defaultValue : std::string(" (required)"))
        << ": " << k.help << '\n';
  }
  out << "  priority (any block, optional): a whole number; among blocks that no data "
         "dependency orders, the lower runs first (none counts as 0)\n";
}

bool PrintHelp(std::string_view name, const std::vector<PluginInfo>& plugins, std::ostream& out,
               std::string& error) {
  // Blocks come first, then built-ins, then plug-ins, so a plug-in sharing a block's name shows
  // the block's full reference.
  if (const Block* block = FindBlock(name)) {
    PrintBlock(*block, out);
    return true;
  }
  if (const builtins::BuiltinSpec* builtin = builtins::FindBuiltin(name)) {
    PrintBuiltin(*builtin, out);
    return true;
  }
  std::vector<std::string> names;
  for (const PluginInfo& p : plugins) {
    if (p.name == name) {
      out << p.name << ": a plug-in outside the block set, " << p.path << '\n';
      // A negative count is not printed.
      if (p.numParams >= 0) out << "Dialog parameters: " << p.numParams << '\n';
      return true;
    }
    // Collected along the way for the suggestions, which are needed only if no plug-in matches.
    names.push_back(p.name);
  }
  for (const Block& b : AllBlocks()) names.emplace_back(b.name);
  for (const builtins::BuiltinSpec& b : builtins::AllBuiltins()) names.emplace_back(b.name);
  error = "no block, built-in or plug-in named \"" + std::string(name) + "\"" +
          didYouMean(name, names) + " (sfsim blocks lists them)";
  return false;
}

std::string BlockMarkdown(const Block& block) {
  std::ostringstream out;
  out << Marker(block) << "\n#### Reference\n\n" << block.summary << ".\n\n";
  out << "| Parameter | Name | Values |\n|---|---|---|\n";
  for (std::size_t i = 0; i < block.params.size(); ++i) {
    out << "| " << (i + 1) << " | " << block.params[i].name << " | " << block.params[i].meaning
        << " |\n";
  }
  out << '\n';
  MarkdownPorts("input", block.inputs, out);
  MarkdownPorts("output", block.outputs, out);
  out << "Sample time: " << block.sampleTime << ".\n\n";
  out << "| Message | About | When |\n|---|---|---|\n";
  for (const Message& m : block.messages) {
    out << "| \"" << m.text << "\" | " << About(block, m) << " | " << PhaseText(m.phase) << " |\n";
  }
  // Ends exactly at the end marker, with no newline, so replacing a section leaves the text around
  // it unchanged and repeating the step gives the same docs.
  out << "\nA wrong number of dialog parameters is reported by the host.\n" << kEndMarker;
  return out.str();
}

std::string WithGeneratedReference(std::string_view docs) {
  std::string text(docs);
  for (const Block& block : AllBlocks()) {
    const std::string marker = Marker(block);
    const std::size_t begin = text.find(marker);
    // A missing opening marker passes npos on, so the one test below covers both markers.
    const std::size_t end = begin == std::string::npos ? begin : text.find(kEndMarker, begin);
    if (end == std::string::npos) {
      throw std::runtime_error(std::string("no reference markers for ") + block.name);
    }
    // The range includes both markers. With begin 100, end 400 and an end marker of 25 characters,
    // 325 characters are replaced.
    text.replace(begin, end + kEndMarker.size() - begin, BlockMarkdown(block));
  }
  return text;
}

}  // namespace sfsim::reference
