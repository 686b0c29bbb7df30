// `sfsim spectrum`: the power spectral density of a logged signal by Welch's method.
//
//   sfsim spectrum OUT.mat VAR [-o FIG.{png,svg,pdf}|OUT.csv] [--window W] [--segment N]
//                  [--overlap N] [--fs RATE] [--element K] [--logf] [--script FIG.gp]
//
// The sample rate is the log's own when its times are evenly spaced (the axis in Hz), or
// --fs; else the axis is in cycles per sample. Without -o the density is printed as CSV:
// frequency, density (per unit of frequency) and density in dB. Exit status as
// `sfsim plot`.
#pragma once

#include "tools/plot_command.h"

namespace sfsim::cli {

Subcommand AddSpectrumCommand(CLI::App& app);

}  // namespace sfsim::cli
