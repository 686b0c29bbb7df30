// Rewrites the generated reference sections of docs/blocks.md from the block reference
// tables: gen_block_docs docs/blocks.md
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/block_help.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: gen_block_docs docs/blocks.md\n";
    return 2;
  }
  std::ostringstream text;
  {
    // This block closes the input before the same path is opened for writing.
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::cerr << "gen_block_docs: cannot read " << argv[1] << '\n';
      return 2;
    }
    text << in.rdbuf();
  }
  try {
    // The new text is complete before the file is opened with `trunc`, which empties it; an
    // exception from the generator therefore leaves the document as it was.
    const std::string updated = sfsim::reference::WithGeneratedReference(text.str());
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << updated;
    if (!out) {
      std::cerr << "gen_block_docs: cannot write " << argv[1] << '\n';
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "gen_block_docs: " << e.what() << '\n';
    return 2;
  }
  return 0;
}
