// Where a result file goes and how it is written there.
//
// A path to a regular file (or to nothing yet) is written to a temporary file beside its
// final target, links followed, and renamed over the target, so a failed or interrupted
// write never leaves half a file and a link stays a link. A path that is not a regular
// file (a terminal, a pipe, a character device, /dev/stdout) is written directly.
// Temporary files are named TARGET.tmp-PID-XXXXXX; one whose process is gone was left by
// a killed writer and is removed by the next write to the same target.
#pragma once

#include <functional>
#include <string>

namespace sfsim::results {

struct OutputTarget {
  std::string path;     // as given
  std::string target;   // the file that receives the data: links followed
  bool direct = false;  // not a regular file: written in place, not replaced
};

// Resolves `path` (throws WriteError when it cannot be written: a missing directory, a
// directory, a loop of links). Done before a run, so a bad path costs no run.
OutputTarget ResolveOutput(const std::string& path);

// Writes the target: write(file) must write a complete file at `file`. With
// `seekable`, the writer needs a regular file: a direct target then gets the data
// through a temporary file in the temporary directory. Throws WriteError.
void WriteOutput(const OutputTarget& out, bool seekable,
                 const std::function<void(const std::string& file)>& write);

// Removes the temporary file being written, if any. Async-signal-safe, for a signal
// handler that ends the process at once.
void RemoveTemporaryNow() noexcept;

}  // namespace sfsim::results
