// One-line descriptions and dialog parameter names of the twelve S-functions of the
// block set, for `sfsim blocks`. Plug-ins themselves only say how many parameters they
// take.
#pragma once

#include <span>
#include <string_view>

namespace sfsim::cli {

struct KnownBlock {
  const char* name;  // S-function name
  const char* summary;
  std::span<const char* const> params;  // in dialog order
};

// Null when the S-function is not one of the twelve.
const KnownBlock* FindKnownBlock(std::string_view name);

}  // namespace sfsim::cli
