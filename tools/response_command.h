// `sfsim response`: the frequency response of a "ResParam" or a "TransferFn".
//
//   sfsim response SOURCE... [--points N] [--range F1,F2] [--open] [--hz RATE] [--logf]
//                  [-o FIG.{png,svg,pdf}|OUT.csv] [--script FIG.gp]
//
// A SOURCE is RESULT.mat:VAR, a varsink log (its last record) or a struct of the
// value's fields, or MODEL.json:BLOCK, a TypedConstant. Several sources are drawn in the
// same panels (a TransferFn and its bank). Without -o the response of one source is
// printed as CSV, NaN and Inf as `sfsim run` writes them. Exit status as `sfsim plot`.
#pragma once

#include "tools/plot_command.h"

namespace sfsim::cli {

Subcommand AddResponseCommand(CLI::App& app);

}  // namespace sfsim::cli
