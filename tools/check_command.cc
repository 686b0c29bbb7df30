// sfsim check: compile only, and print what the compile decided.
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/model_warnings.h"

namespace sfsim::cli {
namespace {

std::string PortText(const PortReport& p) {
  return p.dataType + ", " + (p.complex ? "complex" : "real") + ", width " +
         std::to_string(p.width) + (p.connected ? "" : " (unconnected)");
}

// Where only the tie rule (the order of the model's blocks) ordered two blocks that a
// typed line joins: which runs first, what that means, and how to choose with priority.
void PrintOrderNotes(const std::vector<OrderNote>& notes, std::ostream& out) {
  for (const OrderNote& n : notes) {
    const std::string first = "'" + n.first + "'", second = "'" + n.second + "'";
    // `driverFirst` tells which end of the line runs first. With A first and B second, true means
    // A drives B, so B sees A's value in the same step; false means B drives A, so A has already
    // run when B updates and sees that value one step later.
    const std::string driver = n.driverFirst ? first : second;
    const std::string reader = n.driverFirst ? second : first;
    out << "\nnote: " << first << " runs before " << second
        << " only because it is listed first: no data dependency orders them, though " << n.line
        << (n.lineNumber > 0 ? " (model line " + std::to_string(n.lineNumber) + ")" : "")
        << " joins them. So " << reader << " sees what " << driver << " makes in its update "
        << (n.driverFirst ? "in the same step" : "one step later") << ". ";
    // Both hints give the lower number to the block that is to run first.
    if (n.driverFirst) {
      out << "To keep this order however the blocks are listed, give " << first
          << " a lower \"priority\" than " << second << " (e.g. \"priority\": -1).\n";
    } else {
      out << "To run " << second << " first, give it a lower \"priority\" than " << first
          << " (e.g. \"priority\": -1), or list it first.\n";
    }
  }
}

// One row per block in execution order, its ports on the lines below it, and the notes
// on ties.
void PrintCheck(const Simulation& sim, std::ostream& out) {
  std::vector<BlockReport> blocks = sim.report();
  // Rows follow execution, so this local copy is sorted by `order`.
  std::sort(blocks.begin(), blocks.end(),
            [](const BlockReport& a, const BlockReport& b) { return a.order < b.order; });
  out << sim.model().file << ": " << blocks.size() << " blocks, " << sim.numSteps() << " steps of "
      << Number(sim.baseStep()) << " from " << Number(sim.startTime()) << " to "
      << Number(sim.stopTime()) << "\n\n";

  // Widths start at 5, the length of the header "block", and grow to the longest entry. The 11 is
  // the length of " (built-in)", which the row appends: a built-in with a name of 4 letters needs
  // 15.
  std::size_t nameWidth = 5;
  std::size_t kindWidth = 5;
  for (const BlockReport& b : blocks) {
    nameWidth = std::max(nameWidth, b.name.size());
    kindWidth = std::max(kindWidth, b.sfunction.size() + (b.builtin ? 11 : 0));
  }
  out << std::left << std::setw(6) << "order" << std::setw(nameWidth + 2) << "block"
      << std::setw(kindWidth + 2) << "kind" << std::setw(6) << "line"
      << "sample time\n";
  for (const BlockReport& b : blocks) {
    std::string rate = Number(b.sampleTime);
    if (b.offset != 0.0) rate += ", offset " + Number(b.offset);
    if (b.inheritsSampleTime) rate += " (inherited)";
    // `order` counts from 0 and is shown from 1; a block without a positive line number gets "-".
    out << std::left << std::setw(6) << (b.order + 1) << std::setw(nameWidth + 2) << b.name
        << std::setw(kindWidth + 2) << (b.sfunction + (b.builtin ? " (built-in)" : ""))
        << std::setw(6) << (b.line > 0 ? std::to_string(b.line) : "-") << rate << '\n';
    // Port lines start under the "kind" column: 6 for the order column plus the padded name, so a
    // longest name of 8 letters gives 16 spaces.
    const std::string indent(6 + nameWidth + 2, ' ');
    for (const PortReport& p : b.inputs) {
      out << indent << "in  " << p.port << ": " << PortText(p)
          << (p.directFeedThrough ? ", direct feedthrough" : "") << '\n';
    }
    for (const PortReport& p : b.outputs) {
      out << indent << "out " << p.port << ": " << PortText(p) << '\n';
    }
  }
  PrintOrderNotes(sim.orderNotes(), out);
}

}  // namespace

int Check(const Options& o) {
  // Declared before the simulation so that it is destroyed after it: the workspace is cleared only
  // once the Simulation is gone.
  RunScope scope;
  try {
    Simulation sim(LoadModel(o), SimulationOptions(o));
    sim.compile();
    // Warnings are reported even with `quiet`, and they leave the exit status at success.
    for (const std::string& w : ModelWarnings(sim)) Warning(w);
    if (!o.quiet) PrintCheck(sim, std::cout);
  } catch (const ModelError& e) {  // also a block's own error while compiling
    Error(e.what());
    return kBadInput;
  }
  return kSuccess;
}

}  // namespace sfsim::cli
