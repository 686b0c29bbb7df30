// Fuzz target: any text as one dialog value, given with --set to one parameter of one
// block of a model from the repository's models and examples, then loaded and compiled
// (so the blocks' own parameter checks see it too).
//
// Input: byte 0 picks the model, byte 1 the parameter slot, the rest is the value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"

namespace {

struct Model {
  std::string text;
  std::vector<std::string> slots;  // "BLOCK.N" or "BLOCK.key"
};

std::vector<std::string> SlotsOf(const nlohmann::json& doc) {
  std::vector<std::string> slots;
  if (!doc.is_object() || !doc.contains("blocks") || !doc["blocks"].is_array()) return slots;
  for (const auto& block : doc["blocks"]) {
    if (!block.is_object() || !block.contains("name") || !block["name"].is_string()) continue;
    const std::string name = block["name"].get<std::string>();
    if (block.contains("parameters") && block["parameters"].is_array()) {
      for (std::size_t n = 1; n <= block["parameters"].size(); ++n) {
        slots.push_back(name + "." + std::to_string(n));
      }
    }
    if (!block.contains("block")) continue;
    for (const auto& item : block.items()) {
      if (item.key() != "name" && item.key() != "block") slots.push_back(name + "." + item.key());
    }
  }
  return slots;
}

const std::vector<Model>& Models() {
  static const std::vector<Model> models = [] {
    std::vector<std::filesystem::path> files;
    for (const char* dir : {"tests/models", "examples"}) {
      const auto root = std::filesystem::path(SFSIM_FUZZ_SOURCE_DIR) / dir;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
    std::vector<Model> result;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      Model m{std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              {}};
      m.slots = SlotsOf(nlohmann::json::parse(m.text, nullptr, false));
      if (!m.slots.empty()) result.push_back(std::move(m));
    }
    return result;
  }();
  return models;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<Model>& models = Models();
  if (size < 2 || models.empty()) return 0;
  const Model& model = models[data[0] % models.size()];
  const std::string& slot = model.slots[data[1] % model.slots.size()];
  // A command line option holds no line breaks; as JSON white space they are blanks.
  std::string value(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::replace_if(
      value.begin(), value.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  sfsim::fuzz::CompileModel(model.text, {slot + "=" + value});
  return 0;
}
