#include "tools/plot_gnuplot.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace sfsim::plot {
namespace {

void AppendNumber(std::string& out, double x) {
  if (!std::isfinite(x)) {  // gnuplot leaves a gap at an undefined point
    out += "NaN";
    return;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  out += buf;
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

void AppendPanel(std::string& out, const Panel& p, std::size_t index) {
  const std::string block = "$panel" + std::to_string(index + 1);
  out += block + " << EOD\n";
  for (std::size_t k = 0; k < p.x.size(); ++k) {
    AppendNumber(out, p.x[k]);
    for (const Curve& c : p.curves) {
      out += ' ';
      AppendNumber(out, k < c.y.size() ? c.y[k] : NAN);
    }
    out += '\n';
  }
  out += "EOD\n";
  out += "set title " + GnuplotQuoted(p.title) + "\n";
  out += "set xlabel " + GnuplotQuoted(p.xlabel) + "\n";
  out += "set ylabel " + GnuplotQuoted(p.ylabel) + "\n";
  out += "plot ";
  for (std::size_t c = 0; c < p.curves.size(); ++c) {
    if (c > 0) out += ", \\\n     ";
    out += block + " using 1:" + std::to_string(c + 2) + " with lines lw 2 lc rgb '" +
           kCurveColours[c % kCurveColours.size()] + "' title " + GnuplotQuoted(p.curves[c].label);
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

std::string GnuplotQuoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') {
      out += "''";
    } else if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) {
      out += ' ';
    } else {
      out += ch;
    }
  }
  return out + "'";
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
  out += "set output " + GnuplotQuoted(output) + "\n";
  out +=
      "set grid\nset autoscale xfix\nset key outside right top\nset lmargin 10\nset rmargin 24\n";
  out += "set multiplot layout " + std::to_string(std::max<std::size_t>(1, panels.size())) + ",1\n";
  for (std::size_t i = 0; i < panels.size(); ++i) AppendPanel(out, panels[i], i);
  out += "unset multiplot\nset output\n";
  return out;
}

void RunGnuplot(const std::string& script) {
  int fds[2];
  if (pipe(fds) != 0) throw PlotError(std::string("cannot make a pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char name[] = "gnuplot";
  char* argv[] = {name, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, name, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (spawned != 0) {
    close(fds[1]);
    if (spawned == ENOENT) {
      throw PlotError("gnuplot is not installed; install it with: apt-get install gnuplot-nox");
    }
    throw PlotError(std::string("cannot start gnuplot: ") + std::strerror(spawned));
  }
  // A gnuplot that quits early must make the write fail, not end this process.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  std::size_t done = 0;
  while (done < script.size()) {
    const ssize_t n = write(fds[1], script.data() + done, script.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fds[1]);
  sigaction(SIGPIPE, &previous, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || done < script.size())
    throw PlotError("gnuplot could not draw the figure (its messages are above)");
}

}  // namespace sfsim::plot
