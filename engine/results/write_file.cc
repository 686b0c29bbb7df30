// The writer for a format, onto a path or a stream.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

#include "engine/results/output_file.h"
#include "engine/results/results.h"

namespace sfsim::results {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<Format> FormatNamed(std::string_view name) {
  const std::string lower = Lower(name);
  if (lower == "mat") return Format::kMat;
  if (lower == "json") return Format::kJson;
  if (lower == "csv") return Format::kCsv;
  return std::nullopt;
}

std::optional<Format> FormatOfPath(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::nullopt;
  }
  return FormatNamed(path.substr(dot + 1));
}

void WriteText(std::ostream& out, Format format, std::span<const Variable> variables,
               const Warn& warn) {
  if (format == Format::kCsv) {
    WriteCsv(out, variables, warn);
  } else {
    WriteJson(out, variables);
  }
}

void WriteFile(const std::string& path, Format format, std::span<const Variable> variables,
               const Warn& warn) {
  const OutputTarget target = ResolveOutput(path);
  if (!IsTextFormat(format)) {
    WriteOutput(target, true, [&](const std::string& file) { WriteMatFile(file, variables); });
    return;
  }
  WriteOutput(target, false, [&](const std::string& file) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    WriteText(out, format, variables, warn);
    out.close();
    if (!out) throw std::runtime_error("write failed");
  });
}

}  // namespace sfsim::results
