// Fuzz target: any bytes as a result file, read the way `sfsim plot` and `sfsim response`
// read one, then turned into panels and filters. A damaged file must be refused with an
// exception, never crash or allocate what it only claims.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/plot_panels.h"
#include "tools/plot_value.h"
#include "tools/response_source.h"

namespace {

// An in-memory file that matio can open by name.
const std::string& ScratchPath() {
  static const std::string path = [] {
    const int fd = memfd_create("mat_reader", MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("memfd_create failed");
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

bool Store(const std::uint8_t* data, std::size_t size) {
  const std::string& path = ScratchPath();
  const int fd = std::stoi(path.substr(path.rfind('/') + 1));
  if (ftruncate(fd, 0) != 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!Store(data, size)) return 0;
  std::vector<sfsim::plot::NamedValue> variables;
  try {
    variables = sfsim::plot::ReadMatVariables(ScratchPath());
  } catch (const std::runtime_error&) {
    return 0;  // refused
  }
  sfsim::plot::PanelsOf(variables, sfsim::plot::ComplexView::kDb);
  for (const sfsim::plot::NamedValue& v : variables) {
    const sfsim::plot::Value* record = sfsim::response::LastRecord(v.value);
    if (record == nullptr) continue;
    try {
      sfsim::response::FilterFromValue(*record, v.name);
    } catch (const sfsim::response::SourceError&) {
    }
  }
  return 0;
}
