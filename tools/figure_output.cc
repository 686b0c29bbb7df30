/*
 * Writes figures and text so that a failure leaves the old file in place. A figure is drawn by
 * gnuplot into the file name the results layer hands out, then its ending is checked, and an
 * exception from that step keeps the file from being accepted. Text goes through a descriptor
 * instead, either to a file or to standard output.
 */
#include "tools/figure_output.h"

#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "engine/results/fd_output.h"
#include "engine/results/output_file.h"
#include "engine/results/results.h"
#include "tools/cli.h"

namespace sfsim::cli {
namespace {

// The last `n` bytes of a file, or all of it when shorter.
std::string Tail(const std::string& file, std::size_t n) {
  // Opened at its end so that tellg gives the size; a file that cannot be opened gives -1 and so
  // counts as empty. With `n` = 1024, a file of 5000 bytes is read from 3976 and one of 300 from
  // 0.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  const auto most = static_cast<std::streamoff>(n);
  const std::streamoff from = size > most ? size - most : 0;
  in.seekg(from);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string FigureFault(const std::string& file, plot::FigureFormat format) {
  std::string tail = Tail(file, 1024);
  if (tail.empty()) return "gnuplot left the figure empty";
  switch (format) {
    case plot::FigureFormat::kPng: {
      // A PNG ends with its IEND chunk: no data, the type, and that type's CRC.
      static const std::string kEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
      // `kEnd` is built with its length of 12, since the literal begins with zero bytes and would
      // otherwise end at the first one.
      if (EndsWith(tail, kEnd)) return {};
      break;
    }
    case plot::FigureFormat::kSvg:
      // White space such as a final newline may follow the closing tag, so it is dropped before
      // the comparison.
      while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back())))
        tail.pop_back();
      if (EndsWith(tail, "</svg>")) return {};
      break;
    case plot::FigureFormat::kPdf:
      // The marker may have bytes after it, so it is looked for anywhere in the tail.
      if (tail.find("%%EOF") != std::string::npos) return {};
      break;
  }
  return "the figure gnuplot wrote is cut short";
}

void WriteFigure(const std::string& path, plot::FigureFormat format,
                 const std::function<std::string(const std::string& file)>& script) {
  const results::OutputTarget target = results::ResolveOutput(path);
  std::optional<plot::PlotError> gnuplotFailed;
  try {
    results::WriteByName(target, [&](const std::string& file) {
      try {
        plot::RunGnuplot(script(file));
      } catch (const plot::PlotError& e) {
        // Kept aside because the failure can reach the outer handler as a WriteError; the handler
        // then throws this one, so callers can tell a gnuplot failure from a path that cannot be
        // written.
        gnuplotFailed = e;
        throw;
      }
      const std::string fault = FigureFault(file, format);
      if (!fault.empty()) throw std::runtime_error("write failed: " + fault);
    });
  } catch (const results::WriteError&) {
    if (gnuplotFailed) throw *gnuplotFailed;
    throw;
  }
}

namespace {

void WriteAll(int fd, const std::string& text) {
  results::FdBuffer out(fd);
  out.put(text.data(), text.size());
  out.finish();
}

}  // namespace

void WriteTextFile(const std::string& path, const std::string& text) {
  if (path == "-") {
    // Text still buffered in `std::cout` has to go out first, as the descriptor bypasses that
    // buffer and the output would change order.
    std::cout.flush();
    results::WriteStandardOutput([&](int fd) { WriteAll(fd, text); });
    return;
  }
  results::WriteStream(results::ResolveOutput(path), [&](int fd) { WriteAll(fd, text); });
}

int DrawFigure(const std::vector<plot::Panel>& panels, const std::string& path,
               const std::string& scriptPath, const plot::FigureSize& size) {
  const plot::FigureFormat format = plot::FormatOf(path);
  // The kept script names the final path, while the one that is run names the file being written.
  // It is saved before drawing, so it is there even when gnuplot fails.
  if (!scriptPath.empty())
    WriteTextFile(scriptPath, plot::GnuplotScript(panels, path, format, size));
  try {
    WriteFigure(path, format, [&](const std::string& file) {
      return plot::GnuplotScript(panels, file, format, size);
    });
  } catch (const plot::PlotError& e) {
    Error(e.what());
    return 1;
  }
  return 0;
}

}  // namespace sfsim::cli
