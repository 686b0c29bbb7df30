// Where a figure or a table of `sfsim plot` and `sfsim response` goes: written as a
// result file is (a temporary file renamed over the old one only once complete), with
// gnuplot's exit status and the figure it made checked first.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/plot_gnuplot.h"

namespace sfsim::cli {

// Draws the figure at `path`: script(file) is the gnuplot script that draws it at `file`.
// Throws plot::PlotError when gnuplot fails (it said why), results::WriteError when the
// path cannot be written or gnuplot's figure is missing, empty or cut short; the old file
// at `path` is then left as it was.
void WriteFigure(const std::string& path, plot::FigureFormat format,
                 const std::function<std::string(const std::string& file)>& script);

// Writes `text` to `path` the same way, or to standard output for "-"
// (results::WriteError on failure).
void WriteTextFile(const std::string& path, const std::string& text);

// The figure of `panels` at `path` (its format from the extension), its script also
// kept at `scriptPath` when that is not empty. The exit status of the figure commands:
// 0 drawn, 1 gnuplot missing or failing (said on standard error); results::WriteError
// or plot::PlotError for a file that cannot be written or named.
int DrawFigure(const std::vector<plot::Panel>& panels, const std::string& path,
               const std::string& scriptPath, const plot::FigureSize& size = {});

// Why a figure file is not a complete figure of its format, or empty when it is one.
std::string FigureFault(const std::string& file, plot::FigureFormat format);

}  // namespace sfsim::cli
