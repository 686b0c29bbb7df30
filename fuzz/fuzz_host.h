// What the fuzz targets share: compiling a model exactly as `sfsim check` does, with the
// plug-ins of this build only, and the rules every outcome must keep.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sfsim::fuzz {

// Loads `text` as a model file (with `sets` applied as --set options) and compiles it;
// nothing runs, so every input is bounded. A refusal must be one ModelError or
// BlockError whose message is one non-empty line, and the array runtime must hold no
// array and no memory block afterwards; anything else aborts.
void CompileModel(std::string_view text, const std::vector<std::string>& sets = {});

}  // namespace sfsim::fuzz
