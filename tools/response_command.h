// `sfsim response`: the frequency response of a "ResParam" or a "TransferFn".
//
//   sfsim response RESULT.mat:VAR | MODEL.json:BLOCK [--points N] [--range F1,F2]
//                  [--open] [-o FIG.{png,svg,pdf}|OUT.csv] [--script FIG.gp]
//
// VAR is a varsink log (its last record) or a struct of the value's fields; BLOCK is a
// TypedConstant. Without -o the response is printed as CSV. Exit status as `sfsim plot`.
#pragma once

#include "tools/plot_command.h"

namespace sfsim::cli {

Subcommand AddResponseCommand(CLI::App& app);

}  // namespace sfsim::cli
