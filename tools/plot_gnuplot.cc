#include "tools/plot_gnuplot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/results/number_text.h"
#include "tools/child_process.h"
#include "tools/quoting.h"

namespace sfsim::plot {
namespace {

void AppendNumber(std::string& out, double x) {
  // gnuplot leaves a gap at an undefined point.
  if (std::isfinite(x)) {
    out += results::NumberText(x).view();
  } else {
    out += "NaN";
  }
}

// Points per pixel column kept of a long curve: two columns a pixel, so that a vector
// figure zoomed in twice still shows every extreme.
constexpr std::size_t kColumnsPerPixel = 2;

std::string Range(double from, double to) {
  auto end = [](double v) {
    return std::isnan(v) ? std::string("*") : std::string(results::NumberText(v).view());
  };
  std::string range(1, '[');
  range += end(from);
  range += ':';
  range += end(to);
  range += ']';
  return range;
}

std::string Terminal(FigureFormat format, const FigureSize& size, int height) {
  const std::string pixels = std::to_string(size.width) + "," + std::to_string(height);
  switch (format) {
    case FigureFormat::kPng:
      return "pngcairo size " + pixels + " noenhanced font 'sans,10'";
    case FigureFormat::kSvg:
      return "svg size " + pixels + " noenhanced font 'sans,10' background '#ffffff'";
    case FigureFormat::kPdf: {
      char inches[64];
      std::snprintf(inches, sizeof inches, "%.2fin,%.2fin", size.width / 100.0, height / 100.0);
      return std::string("pdfcairo size ") + inches + " noenhanced font 'sans,7'";
    }
  }
  return {};
}

// A data block of x and the curves' y, only the points worth drawing at `columns`.
void AppendData(std::string& out, const std::string& block, const Panel& p, std::size_t columns) {
  out += block + " << EOD\n";
  for (std::size_t k : KeptPoints(p, columns)) {
    AppendNumber(out, p.x[k]);
    for (const Curve& c : p.curves) {
      out += ' ';
      AppendNumber(out, k < c.y.size() ? c.y[k] : NAN);
    }
    out += '\n';
  }
  out += "EOD\n";
}

void AppendPanel(std::string& out, const Panel& p, std::size_t index, std::size_t columns) {
  const std::string block = "$panel" + std::to_string(index + 1);
  // The curves on the panel's x share one block; a curve with its own x has its own.
  Panel shared;
  shared.x = p.x;
  shared.xfrom = p.xfrom;
  shared.xto = p.xto;
  std::vector<std::string> sources;  // per curve: "BLOCK using 1:COLUMN"
  for (std::size_t c = 0; c < p.curves.size(); ++c) {
    if (p.curves[c].x.empty()) {
      shared.curves.push_back(p.curves[c]);
      sources.push_back(block + " using 1:" + std::to_string(shared.curves.size() + 1));
      continue;
    }
    Panel own;
    own.x = p.curves[c].x;
    own.xfrom = p.xfrom;
    own.xto = p.xto;
    own.curves = {p.curves[c]};
    const std::string ownBlock = block + "_" + std::to_string(c + 1);
    AppendData(out, ownBlock, own, columns);
    sources.push_back(ownBlock + " using 1:2");
  }
  if (!shared.curves.empty()) AppendData(out, block, shared, columns);
  out += "set title " + quoting::Gnuplot(p.title) + "\n";
  out += "set xlabel " + quoting::Gnuplot(p.xlabel) + "\n";
  out += "set ylabel " + quoting::Gnuplot(p.ylabel) + "\n";
  out += p.logx ? "set logscale x\n" : "unset logscale x\n";
  out += std::isnan(p.xfrom) && std::isnan(p.xto) ? std::string("set autoscale xfix\n")
                                                  : "set xrange " + Range(p.xfrom, p.xto) + "\n";
  out += std::isnan(p.yfloor) ? std::string("set autoscale y\n")
                              : "set yrange " + Range(p.yfloor, NAN) + "\n";
  // The title names a lone curve; a legend only tells several apart.
  out += p.curves.size() > 1 ? "set key\n" : "unset key\n";
  out += "plot ";
  for (std::size_t c = 0; c < p.curves.size(); ++c) {
    if (c > 0) out += ", \\\n     ";
    out += sources[c] + " with lines lw 2 lc rgb '" + kCurveColours[c % kCurveColours.size()] +
           "' title " + quoting::Gnuplot(p.curves[c].label);
  }
  out += '\n';
}

}  // namespace

FigureFormat FormatOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (ext == ".png") return FigureFormat::kPng;
  if (ext == ".svg") return FigureFormat::kSvg;
  if (ext == ".pdf") return FigureFormat::kPdf;
  throw PlotError(path + ": a figure is a .png, .svg or .pdf file");
}

std::string GnuplotScript(const std::vector<Panel>& panels, const std::string& output,
                          FigureFormat format, const FigureSize& size) {
  for (char ch : output) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
      throw PlotError("a figure's file name must not hold control characters");
  }
  const int height =
      size.height > 0
          ? size.height
          : size.panelHeight * static_cast<int>(std::max<std::size_t>(1, panels.size()));
  std::string out = "# Written by sfsim; run with: gnuplot THIS_FILE\n";
  out += "set terminal " + Terminal(format, size, height) + "\n";
  out += "set output " + quoting::Gnuplot(output) + "\n";
  // One light solid grid and a boxed legend inside the panel, alike in PNG, SVG and PDF.
  out +=
      "set grid lt 1 dt solid lw 0.5 lc rgb '#d8d8d8'\n"
      "set border lw 1 lc rgb '#404040'\n"
      "set key inside right top box lt 1 lw 0.5 lc rgb '#d8d8d8' samplen 2\n"
      "set lmargin 10\nset rmargin 3\n";
  out += "set multiplot layout " + std::to_string(std::max<std::size_t>(1, panels.size())) + ",1\n";
  const std::size_t columns = kColumnsPerPixel * static_cast<std::size_t>(std::max(1, size.width));
  for (std::size_t i = 0; i < panels.size(); ++i) AppendPanel(out, panels[i], i, columns);
  out += "unset multiplot\nset output\n";
  return out;
}

void RunGnuplot(const std::string& script) {
  // Read as a file, not interactively as standard input, which gnuplot does one byte at
  // a time.
  int status = -1;
  try {
    status = RunWithInput({"gnuplot", "/dev/stdin"}, script);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory)
      throw PlotError("gnuplot is not installed; install it with: apt-get install gnuplot-nox");
    throw PlotError(e.what());
  }
  if (status != 0) throw PlotError("gnuplot could not draw the figure (its messages are above)");
}

}  // namespace sfsim::plot
