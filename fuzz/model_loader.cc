// Fuzz target: any text as a model file, loaded and compiled.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sfsim::fuzz::CompileModel(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
