// The writer for a format, onto a path or a stream.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

#include "engine/results/fd_output.h"
#include "engine/results/mat_file.h"
#include "engine/results/output_file.h"
#include "engine/results/results.h"

namespace sfsim::results {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 may become.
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

// Only a dot after the last slash starts an extension: "out.v2/log" gives nullopt, while
// "out.v2/log.JSON" yields "JSON" and so kJson.
std::optional<Format> FormatOfPath(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::nullopt;
  }
  return FormatNamed(path.substr(dot + 1));
}

// Every format but kCsv comes out as JSON, so callers must keep kMat away from here. `warn` only
// matters for CSV.
void WriteText(std::ostream& out, Format format, std::span<const Variable> variables,
               const Warn& warn) {
  if (format == Format::kCsv) {
    WriteCsv(out, variables, warn);
  } else {
    WriteJson(out, variables);
  }
}

namespace {

void WriteTextTo(int fd, Format format, std::span<const Variable> variables, const Warn& warn) {
  FdBuffer buffer(fd);
  std::ostream out(&buffer);
  WriteText(out, format, variables, warn);
  buffer.finish();
}

}  // namespace

void WriteMatFile(const std::string& path, std::span<const Variable> variables, const Warn& warn) {
  WriteFile(path, Format::kMat, variables, warn);
}

// The path is resolved once, and the same target then serves one of three routes: text, version 5
// MAT, or 7.3 when a variable is too large.
void WriteFile(const std::string& path, Format format, std::span<const Variable> variables,
               const Warn& warn) {
  const OutputTarget target = ResolveOutput(path);
  if (IsTextFormat(format)) {
    WriteStream(target, [&](int fd) { WriteTextTo(fd, format, variables, warn); });
    return;
  }
  // Checked before any output is opened, because the two MAT versions are written through
  // different calls. The result is also the variable name quoted in the messages below.
  const std::string oversized = Mat5Oversized(variables);
  if (oversized.empty()) {
    WriteStream(target, [&](int fd) {
      FdBuffer buffer(fd, std::size_t{1} << 20);
      WriteMat5(buffer, variables);
      buffer.finish();
      // The file holds every byte written, or something else is at work on it.
      struct stat st {};
      // Only a regular file has a size to compare with the byte count; a pipe or device skips the
      // check. It follows finish() so that buffered bytes are included.
      if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
          static_cast<std::uint64_t>(st.st_size) != buffer.count()) {
        throw std::runtime_error("write failed: the file holds " + std::to_string(st.st_size) +
                                 " of its " + std::to_string(buffer.count()) + " bytes");
      }
    });
    return;
  }
  try {
    // This writer takes a file name rather than a descriptor, hence WriteByName.
    WriteByName(target, [&](const std::string& file) { WriteMat73(file, variables); });
  } catch (const WriteError& e) {
    // The cause is kept in front, and the reason 7.3 was tried at all is appended, since the
    // caller never asked for that version.
    throw WriteError(std::string(e.what()) + " ('" + oversized +
                     "' is larger than a version 5 MAT-file holds, 2 GiB; write it as JSON or "
                     "leave it out with --vars)");
  }
  // An empty std::function throws when called, so it is tested first. The note comes after the
  // write and is not given for a file that failed.
  if (warn) {
    warn("'" + oversized + "' is larger than a version 5 MAT-file holds (2 GiB): " + path +
         " is a MAT 7.3 file (HDF5)");
  }
}

void WriteToStdout(Format format, std::span<const Variable> variables, const Warn& warn) {
  WriteStandardOutput([&](int fd) { WriteTextTo(fd, format, variables, warn); });
}

}  // namespace sfsim::results
