/*
 * Renders the workspace summary in two passes: the first turns each variable into strings and
 * records the widest name and size, the second pads those strings into aligned lines.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "engine/results/results.h"

namespace sfsim::results {

std::string Summary(std::span<const Variable> variables) {
  if (variables.empty()) return {};
  struct Row {
    std::string name, size, cls, attributes;
  };
  std::vector<Row> rows;
  // Both widths start at 4, the length of the headings "Name" and "Size".
  std::size_t nameWidth = 4;
  std::size_t sizeWidth = 4;
  bool anyAttributes = false;
  for (const Variable& v : variables) {
    Row r{v.name, std::to_string(mxGetM(v.value)) + "x" + std::to_string(mxGetN(v.value)),
          mxGetClassName(v.value), mxIsComplex(v.value) ? "complex" : ""};
    nameWidth = std::max(nameWidth, r.name.size());
    sizeWidth = std::max(sizeWidth, r.size.size());
    anyAttributes = anyAttributes || !r.attributes.empty();
    rows.push_back(std::move(r));
  }
  // Columns as whos lays them out: at least 10 and 11 wide, two spaces of margin.
  nameWidth = std::max<std::size_t>(10, nameWidth + 2);
  // The margin guarantees that the resize calls in `line` only pad and never cut: a 12-character
  // name gives nameWidth 14, so the size starts at column 16.
  sizeWidth = std::max<std::size_t>(11, sizeWidth + 2);
  const std::size_t classWidth = 10;
  auto line = [&](const std::string& name, const std::string& size, const std::string& cls,
                  const std::string& attributes) {
    std::string s = "  " + name;
    s.resize(2 + nameWidth, ' ');
    s += size;
    s.resize(2 + nameWidth + sizeWidth, ' ');
    s += cls;
    // Without attributes the class ends the line, which leaves no trailing blanks.
    if (!attributes.empty()) {
      s.resize(2 + nameWidth + sizeWidth + classWidth, ' ');
      s += attributes;
    }
    return s + "\n";
  };
  std::string out = line("Name", "Size", "Class", anyAttributes ? "Attributes" : "");
  for (const Row& r : rows) out += line(r.name, r.size, r.cls, r.attributes);
  return out;
}

}  // namespace sfsim::results
