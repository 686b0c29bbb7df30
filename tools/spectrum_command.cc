/*
 * Turns one element of a logged variable into a power spectral density, as CSV or as a figure.
 * SignalOf picks the samples out of the curves the plot code would draw and takes a sample rate
 * from their times if it can; Spectrum settles the defaults that depend on the signal, calls Welch
 * and chooses the output. AddSpectrumCommand only declares the options, and the work starts when
 * the caller runs the function it returns. Failures below Spectrum arrive as exceptions and become
 * one message and kBadInput.
 */
#include "tools/spectrum_command.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <complex>
#include <filesystem>
#include <iostream>
#include <memory>

#include "engine/results/number_text.h"
#include "tools/cli.h"
#include "tools/cli_checks.h"
#include "tools/figure_output.h"
#include "tools/plot_gnuplot.h"
#include "tools/plot_panels.h"
#include "tools/spectrum.h"

namespace sfsim::cli {
namespace {

struct SpectrumOptions {
  std::string input;
  std::string variable;
  std::string output;
  std::string script;
  std::string window = "hann";
  std::size_t segment = 256;
  long overlap = -1;  // half the segment
  double fs = 0.0;    // 0: from the log's times
  std::size_t element = 1;
  bool logf = false;
};

struct Signal {
  std::vector<std::complex<double>> samples;
  bool complex = false;
  double rate = 0.0;  // samples per second; 0 when the log has no even times
  std::string name;
};

// The rate of evenly spaced times (to a millionth of a step); 0 otherwise.
double EvenRate(const std::vector<double>& t) {
  if (t.size() < 2) return 0.0;
  // The mean step is the yardstick for each single one. Times 0, 0.1, 0.2 give a rate of 10; for
  // 0, 0.1, 0.3 the mean is 0.15, the first step is 0.05 off, and the result is 0.
  const double step = (t.back() - t.front()) / static_cast<double>(t.size() - 1);
  // Written as a negation so that a NaN step is refused along with zero and falling times.
  if (!(step > 0.0)) return 0.0;
  for (std::size_t k = 1; k < t.size(); ++k) {
    if (std::abs(t[k] - t[k - 1] - step) > 1e-6 * step) return 0.0;
  }
  return 1.0 / step;
}

// Element `element` (from 1) of the variable, as the plot draws it.
Signal SignalOf(const std::vector<plot::NamedValue>& all, const SpectrumOptions& o) {
  for (const plot::NamedValue& v : all) {
    if (v.name != o.variable) continue;
    const plot::PlotContent content = plot::PanelsOf({v}, plot::ComplexView::kReIm);
    if (content.panels.empty()) {
      throw spectrum::SpectrumError(
          "'" + o.variable + "' is no signal" +
          (content.skipped.empty() ? "" : " (" + content.skipped.front().reason + ")"));
    }
    const plot::Panel& p = content.panels.front();
    std::size_t element = 0;
    for (std::size_t c = 0; c < p.curves.size(); ++c) {
      // In the kReIm view a complex element takes two curves, the real part and then the imaginary
      // one. With two complex elements, element 2 is therefore curves 2 and 3, counted from 0.
      const bool pair = p.curves[c].part == plot::Curve::Part::kReal && c + 1 < p.curves.size();
      if (++element == o.element) {
        Signal s;
        s.name = p.curves[c].label;
        s.complex = pair;
        for (std::size_t k = 0; k < p.curves[c].y.size(); ++k)
          s.samples.emplace_back(p.curves[c].y[k], pair ? p.curves[c + 1].y[k] : 0.0);
        // Only an axis labelled as time can give a rate in samples per second; with any other the
        // rate is 0, meaning unknown.
        s.rate = p.xlabel == "time (s)" ? EvenRate(p.x) : 0.0;
        if (pair) s.name = s.name.substr(3);  // "Re " off
        return s;
      }
      // Steps over the imaginary curve so that it is not counted as an element. After the loop
      // `element` holds the number of elements, which the error message quotes.
      if (pair) ++c;
    }
    throw spectrum::SpectrumError("'" + o.variable + "' has " + std::to_string(element) +
                                  " element(s), not " + std::to_string(o.element));
  }
  throw spectrum::SpectrumError(o.input + ": no variable '" + o.variable + "'");
}

std::string Csv(const spectrum::Density& d) {
  std::string out = "frequency,density,density_db\n";
  for (std::size_t k = 0; k < d.frequency.size(); ++k) {
    out += results::NumberText(d.frequency[k]).view();
    out += ',';
    out += results::NumberText(d.power[k]).view();
    out += ',';
    // The density is already a power, hence 10 and not 20 times the logarithm: 0.01 becomes -20
    // dB. A density of 0 gives minus infinity.
    out += results::NumberText(10.0 * std::log10(d.power[k])).view();
    out += '\n';
  }
  return out;
}

int Spectrum(const SpectrumOptions& o) {
  try {
    const Signal s = SignalOf(plot::ReadMatVariables(o.input), o);
    spectrum::WelchOptions w;
    w.window = spectrum::WindowOf(o.window);
    w.segment = o.segment;
    // The same shortening that Welch applies. Half of the requested length could be too much: for
    // 100 samples and a segment of 256, half is 128, which Welch refuses, while half of 100 is 50.
    const std::size_t segment = std::min(o.segment, s.samples.size());
    w.overlap = o.overlap < 0 ? segment / 2 : static_cast<std::size_t>(o.overlap);
    // --fs goes before the log's own rate. With neither, Welch runs at a rate of 1, which makes
    // its frequencies cycles per sample, and `rate` stays 0 so that the labels below say so.
    const double rate = o.fs > 0.0 ? o.fs : s.rate;
    w.sampleRate = rate > 0.0 ? rate : 1.0;
    const spectrum::Density d = spectrum::Welch(s.samples, s.complex, w);
    if (o.output.empty() || std::filesystem::path(o.output).extension() == ".csv") {
      WriteTextFile(o.output.empty() ? "-" : o.output, Csv(d));
      return kSuccess;
    }
    plot::Panel p{"power spectral density of " + s.name + " (Welch, " + o.window + ", " +
                      std::to_string(segment) + " samples a segment)",
                  rate > 0.0 ? "frequency (Hz, " + std::string(results::NumberText(rate).view()) +
                                   " samples/s)"
                             : "frequency (cycles per sample)",
                  "dB/" + std::string(rate > 0.0 ? "Hz" : "(cycle/sample)"),
                  {},
                  {{"PSD", {}}}};
    for (std::size_t k = 0; k < d.frequency.size(); ++k) {
      // Drops the bin at 0 and, for a complex signal, the whole negative half.
      if (o.logf && !(d.frequency[k] > 0.0)) continue;  // no place on a log axis
      p.x.push_back(d.frequency[k]);
      p.curves[0].y.push_back(10.0 * std::log10(d.power[k]));
    }
    p.logx = o.logf;
    std::vector<plot::Panel> panels{p};
    plot::ApplyFloor(panels, 120.0);
    return DrawFigure(panels, o.output, o.script);
  } catch (const std::exception& e) {
    Error(e.what());
    return kBadInput;
  }
}

}  // namespace

Subcommand AddSpectrumCommand(CLI::App& app) {
  // CLI11 holds references to these fields and writes to them during the parse, after this
  // function has returned. The returned function shares ownership, so the caller has to keep the
  // Subcommand until the parse is over.
  auto o = std::make_shared<SpectrumOptions>();
  CLI::App* cmd = app.add_subcommand(
      "spectrum", "the power spectral density of a logged signal (Welch's method, FFTW)");
  cmd->footer(R"(
Examples:
  sfsim spectrum out.mat y -o y_psd.png      y's density in dB/Hz (Hz from its times)
  sfsim spectrum out.mat y --segment 4096 --window blackman -o y.csv

A real signal's spectrum is one-sided, a complex one's two-sided. The numbers are those
of scipy.signal.welch with the same window, segment and overlap. Exit status: 0 done, 1
gnuplot missing or failing, 2 a bad command line, file or variable.)");
  cmd->add_option("input", o->input, "a result file written by sfsim run -o")
      ->required()
      ->type_name("OUT.mat");
  cmd->add_option("variable", o->variable, "the logged signal")->required()->type_name("VAR");
  cmd->add_option("-o,--output", o->output, "a figure, or the numbers as CSV (default: printed)")
      ->type_name("FIG.png|FIG.svg|FIG.pdf|OUT.csv");
  cmd->add_option("--window", o->window, "hann (default), hamming, blackman or boxcar")
      ->type_name("W");
  cmd->add_option("--segment", o->segment, "samples a segment (default 256)")
      ->type_name("N")
      ->check(PositiveNumber());
  // The check applies to what is typed and not to the default, so -1 remains free to mean half the
  // segment.
  cmd->add_option("--overlap", o->overlap, "samples neighbouring segments share (default half)")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--fs", o->fs, "the sample rate, in place of the log's times")
      ->type_name("RATE")
      ->check(PositiveNumber());
  cmd->add_option("--element", o->element, "which element of a wide signal (default 1)")
      ->type_name("K")
      ->check(PositiveNumber());
  cmd->add_flag("--logf", o->logf, "a logarithmic frequency axis");
  cmd->add_option("--script", o->script, "also keep the gnuplot script")->type_name("FIG.gp");
  return {cmd, [o]() { return Spectrum(*o); }};
}

}  // namespace sfsim::cli
