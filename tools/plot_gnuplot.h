// Figures drawn by gnuplot: a script with the data inline, handed to a gnuplot process
// started without a shell, which reads it as a file (a pipe read as standard input would
// be read one byte per call). Long curves are reduced to what each pixel column shows.
// Names of files and variables only ever appear inside quoted gnuplot strings
// (tools/quoting.h).
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/plot_panels.h"

namespace sfsim::plot {

class PlotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class FigureFormat { kPng, kSvg, kPdf };

// From the extension of the output file (.png, .svg, .pdf, any case); PlotError otherwise.
FigureFormat FormatOf(const std::string& path);

struct FigureSize {
  int width = 900;        // pixels (a PDF is drawn at 100 pixels per inch)
  int panelHeight = 250;  // pixels per panel, when `height` is 0
  int height = 0;         // the whole figure; 0 for panelHeight times the panels
};

// Curves take these colours in order, again from the first after the last.
inline constexpr std::array<const char*, 6> kCurveColours = {"#0072bd", "#d95319", "#2ca02c",
                                                             "#7e2f8e", "#a2142f", "#4dbeee"};

// The panels stacked one below the other, curves as lines, each panel titled; a legend
// inside the panel when it has more than one curve. One style for every format. `output`
// must not hold control characters (PlotError).
std::string GnuplotScript(const std::vector<Panel>& panels, const std::string& output,
                          FigureFormat format, const FigureSize& size);

// Feeds the script to `gnuplot` found on PATH. PlotError when gnuplot is missing (saying
// how to install it) or fails.
void RunGnuplot(const std::string& script);

}  // namespace sfsim::plot
