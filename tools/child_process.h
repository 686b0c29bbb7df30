// Other programs sfsim draws with (gnuplot, Graphviz's dot), run without a shell: the
// program is looked up on PATH and given an argument vector, so no word of a model or a
// file name is ever parsed by a shell.
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace sfsim {

// Runs argv[0] with `input` on its standard input and waits for it. Its exit status, or
// -1 when a signal ended it or it stopped reading before the end of `input`. Throws
// std::system_error when it cannot be started (std::errc::no_such_file_or_directory
// when it is not installed).
int RunWithInput(const std::vector<std::string>& argv, const std::string& input);

}  // namespace sfsim
