/*
 * Settles path and format from the two command-line strings, printing a reason for each refusal.
 * PlanOutput has to run before KeepStandardStreamsOpen: once /dev/null sits on a closed standard
 * output, the test for a closed one passes.
 */
#include "tools/output_plan.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/results/output_file.h"
#include "tools/cli.h"

namespace sfsim::cli {

std::optional<OutputPlan> PlanOutput(const std::string& output, const std::string& format) {
  using results::Format;
  const std::string formats = results::kFormatNames;
  std::optional<Format> named;
  if (!format.empty()) {
    named = results::FormatNamed(format);
    if (!named) {
      Error("--format " + format + ": unknown format; the formats are " + formats);
      return std::nullopt;
    }
    if (output.empty()) {
      Error("--format " + format + " applies to -o: give -o OUT or -o -");
      return std::nullopt;
    }
  }
  OutputPlan plan{output, named.value_or(Format::kMat)};
  if (output.empty()) return plan;
  if (plan.toStdout()) {
    plan.format = named.value_or(Format::kJson);
    if (!results::IsTextFormat(plan.format)) {
      Error("-o - writes text to standard output: --format json or csv");
      return std::nullopt;
    }
    if (fcntl(STDOUT_FILENO, F_GETFL) < 0) {
      Error("-o -: standard output is closed");
      return std::nullopt;
    }
    return plan;
  }
  const std::optional<Format> byName = results::FormatOfPath(output);
  if (!byName && !named) {
    Error("-o " + output + ": unknown format; the file name must end in .mat, .json or .csv " +
          "(in any case), or give --format (" + formats + ")");
    return std::nullopt;
  }
  if (byName && named && *byName != *named) {
    Error("-o " + output + " does not match --format " + format);
    return std::nullopt;
  }
  // The file name decides when its ending is known. With --format json and a name of another
  // ending, byName is empty and the named format already in the plan stays.
  plan.format = byName.value_or(plan.format);
  try {
    results::ResolveOutput(output);
  } catch (const results::WriteError& e) {
    Error(e.what());
    return std::nullopt;
  }
  return plan;
}

void KeepStandardStreamsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    // open returns the lowest free descriptor. Going upwards from 0, the lower ones are already
    // filled, so it lands on fd itself; any other number is of no use and is closed again.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

}  // namespace sfsim::cli
