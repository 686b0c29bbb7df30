// The reference of one block as `sfsim blocks NAME` prints it and as docs/blocks.md
// shows it, both from the tables of block_reference.h and the built-ins' key tables.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/builtins/builtins.h"
#include "engine/sim/simulation.h"
#include "tools/block_reference.h"

namespace sfsim::reference {

void PrintBlock(const Block& block, std::ostream& out);
void PrintBuiltin(const builtins::BuiltinSpec& builtin, std::ostream& out);

// `sfsim blocks NAME`: a block of the set, a built-in, or another plug-in found (its
// parameter count only). False, with a message naming the closest names, when NAME is
// none of them.
bool PrintHelp(std::string_view name, const std::vector<PluginInfo>& plugins, std::ostream& out,
               std::string& error);

// The reference section of docs/blocks.md for the block, markers included.
std::string BlockMarkdown(const Block& block);

// `docs` with the text between each block's markers replaced by BlockMarkdown. Throws
// std::runtime_error when a block's markers are missing.
std::string WithGeneratedReference(std::string_view docs);

}  // namespace sfsim::reference
