// Writing a file through a temporary in the same directory and a rename.
#pragma once

#include <functional>
#include <string>

namespace sfsim::results::detail {

// Calls write(tempPath), then renames the temporary over `path`. When write throws or
// the rename fails the temporary is removed and WriteError is thrown; `path` is then
// untouched.
void WriteAtomically(const std::string& path, const std::function<void(const std::string&)>& write);

}  // namespace sfsim::results::detail
