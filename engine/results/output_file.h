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

// Writes the target: write(fd) writes the complete file to the open descriptor it gets
// and throws when any of it could not be written. A regular target is written to a
// temporary file, synced, closed and only then renamed over the old file, every step
// checked; on any failure the temporary is removed and the old file stays as it was.
// Throws WriteError ("cannot write 'PATH': write failed: REASON" for a failed write).
void WriteStream(const OutputTarget& out, const std::function<void(int fd)>& write);

// The same for a writer that opens its file by name (a library doing its own I/O): it
// gets a regular file, a temporary one beside the target or, for a target that is not a
// regular file, in the temporary directory, whose data is then copied to the target.
// The writer must check itself that the file it wrote is complete.
void WriteByName(const OutputTarget& out,
                 const std::function<void(const std::string& file)>& write);

// Writes standard output through write(fd); a failed write (a full disk, a reader that
// has gone, a closed descriptor) throws WriteError rather than ending the process.
void WriteStandardOutput(const std::function<void(int fd)>& write);

// Removes the temporary file being written, if any. Async-signal-safe, for a signal
// handler that ends the process at once.
void RemoveTemporaryNow() noexcept;

}  // namespace sfsim::results
