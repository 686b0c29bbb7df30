// The MAT-file writers behind WriteFile and WriteMatFile. Internal to the writers.
#pragma once

#include <span>
#include <string>

#include "engine/results/fd_output.h"
#include "engine/results/results.h"

namespace sfsim::results {

// The first variable too large for a version 5 MAT-file (2 GiB, the format's documented
// limit, or a dimension beyond 32 bits), or empty when every one fits.
std::string Mat5Oversized(std::span<const Variable> variables);

// A version 5 MAT-file, streamed to `out` (whose failures the caller checks).
void WriteMat5(FdBuffer& out, std::span<const Variable> variables);

// A MAT 7.3 file (HDF5) at `file`, through matio in a child process; every call's status
// is checked and the file read back (its variables listed) before it counts as written.
void WriteMat73(const std::string& file, std::span<const Variable> variables);

}  // namespace sfsim::results
