/*
 * Adds the response subcommand and carries it out. The parsed options reach Respond, which loads
 * each source as a filter, evaluates all of them over one frequency range, and then either writes
 * CSV or hands a magnitude and a phase panel to DrawFigure. Sources are told apart by extension: a
 * .json file is read as a model inside an ArrayScope, any other as a result file. The loaders
 * throw on a bad source, and Respond turns that into one message and kBadInput.
 */
#include "tools/response_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>

#include "engine/builtins/keys.h"
#include "engine/model/model_file.h"
#include "engine/mx/runtime.h"
#include "engine/results/number_text.h"
#include "tools/cli.h"
#include "tools/cli_checks.h"
#include "tools/figure_output.h"
#include "tools/plot_gnuplot.h"
#include "tools/response_source.h"

namespace sfsim::cli {
namespace {

struct ResponseOptions {
  std::vector<std::string> sources;
  int points = 512;
  double hz = 0.0;  // samples per second for a Hz axis; 0: the model's step, or none
  bool logf = false;
  // Empty until --range is given, then from and to; Respond picks the range itself when empty.
  std::vector<double> range;
  bool open = false;
  std::string output;
  std::string script;
};

// The workspace of the array runtime, used while a model file is read.
class ArrayScope {
 public:
  ArrayScope() { mx::BeginRun(); }
  ~ArrayScope() {
    mx::EndRun();
    mx::ClearWorkspace();
  }
  // A copy would end the run and clear the workspace a second time.
  ArrayScope(const ArrayScope&) = delete;
  ArrayScope& operator=(const ArrayScope&) = delete;
};

// A filter, and the rate it runs at when its source tells (a model with a step).
struct Source {
  response::Filter filter;
  double rate = 0.0;
};

Source FromModel(const std::string& file, const std::string& block) {
  // Declared before the model, so it is destroyed after it: the workspace is cleared only once the
  // model is gone. The returned filter holds its own vectors of numbers and needs neither.
  ArrayScope scope;
  const ModelDesc model = loadModelFile(file, LoadOptions{});
  for (const BlockDesc& b : model.blocks) {
    // The first block of this name decides; if it has the wrong type, no later one is tried.
    if (b.name != block) continue;
    if (b.builtin != "TypedConstant")
      throw response::SourceError(file + ": block '" + block + "' is not a TypedConstant");
    // A step of 0.001 s gives 1000 samples per second. A missing or non-positive step gives 0,
    // which stands for an unknown rate.
    return {response::FilterFromValue(plot::FromMxArray(b.params[builtins::kTypedConstantFields]),
                                      file + ": block '" + block + "'"),
            model.step && *model.step > 0.0 ? 1.0 / *model.step : 0.0};
  }
  throw response::SourceError(file + ": no block '" + block + "'");
}

Source FromResult(const std::string& file, const std::string& name) {
  for (const plot::NamedValue& v : plot::ReadMatVariables(file)) {
    if (v.name != name) continue;
    const plot::Value* record = response::LastRecord(v.value);
    if (record == nullptr) throw response::SourceError(file + ": '" + name + "' holds no record");
    // The rate stays 0 here. The filter takes copies of the numbers, so it does not depend on the
    // record after the loop.
    return {response::FilterFromValue(*record, file + ": '" + name + "'")};
  }
  throw response::SourceError(file + ": no variable '" + name + "'");
}

Source Load(const std::string& source) {
  // The last colon separates, so a path may hold colons: runs/a:b.mat:P is the variable P of
  // runs/a:b.mat.
  const std::size_t colon = source.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == source.size())
    throw response::SourceError(source + ": give RESULT.mat:VAR or MODEL.json:BLOCK");
  const std::string file = source.substr(0, colon);
  const std::string name = source.substr(colon + 1);
  if (std::filesystem::path(file).extension() == ".json") return FromModel(file, name);
  return FromResult(file, name);
}

// As `sfsim run` writes its CSV: the shortest exact form, NaN and Inf as MATLAB reads them.
// Frequencies in cycles per sample, or in Hz at `rate` samples per second when not 0.
std::string Csv(const std::vector<response::ResponsePoint>& points, double rate) {
  // The unit is chosen by the same test as the scaling below, so header and numbers agree: at
  // 44100 samples per second, 0.25 is written as 11025 under frequency_hz.
  std::string out = rate > 0.0 ? "frequency_hz" : "frequency";
  out += ",magnitude_db,phase_deg\n";
  for (const response::ResponsePoint& p : points) {
    out += results::NumberText(rate > 0.0 ? p.f * rate : p.f).view();
    out += ',';
    out += results::NumberText(p.magnitudeDb).view();
    out += ',';
    out += results::NumberText(p.phaseDeg).view();
    out += '\n';
  }
  return out;
}

// Magnitude and phase panels, a curve per source.
std::vector<plot::Panel> Panels(const std::vector<std::vector<response::ResponsePoint>>& responses,
                                const std::vector<std::string>& names, double rate, bool logf) {
  const std::string what = names.size() == 1 ? names[0] : "the filters";
  const std::string axis =
      rate > 0.0 ? "frequency (Hz, " + std::string(results::NumberText(rate).view()) + " samples/s)"
                 : std::string("frequency (cycles per sample)");
  plot::Panel magnitude{"magnitude of " + what, axis, "dB", {}, {}};
  plot::Panel phase{"phase of " + what, axis, "degrees", {}, {}};
  magnitude.logx = phase.logx = logf;
  // The first source gives the x values for every curve, which holds because Respond evaluates all
  // sources at the same frequencies.
  for (const response::ResponsePoint& p : responses.front()) {
    if (logf && !(p.f > 0.0)) continue;  // no place on a log axis
    magnitude.x.push_back(rate > 0.0 ? p.f * rate : p.f);
  }
  phase.x = magnitude.x;
  for (std::size_t s = 0; s < responses.size(); ++s) {
    const std::string label = names.size() == 1 ? "|H|" : names[s];
    magnitude.curves.push_back({label, {}});
    phase.curves.push_back({names.size() == 1 ? "arg H" : names[s], {}});
    for (const response::ResponsePoint& p : responses[s]) {
      // Must be the same test as for x: a point dropped in only one of the loops would shift the
      // curve against its frequencies.
      if (logf && !(p.f > 0.0)) continue;
      magnitude.curves.back().y.push_back(p.magnitudeDb);
      phase.curves.back().y.push_back(p.phaseDeg);
    }
  }
  return {magnitude, phase};
}

int Respond(const ResponseOptions& o) {
  try {
    std::vector<Source> sources;
    // Every source is loaded before anything is written, so a bad one among several leaves no
    // partial output.
    for (const std::string& name : o.sources) sources.push_back(Load(name));
    // A bank's poles need not come in conjugate pairs, so its response is drawn around
    // the whole circle; a transfer function's coefficients are real.
    double from = 0.0;
    // One bank is enough to widen the range for all sources, since the curves share their x
    // values.
    for (const Source& s : sources) {
      if (std::holds_alternative<response::ResonatorBank>(s.filter)) from = -0.5;
    }
    double to = 0.5;
    if (o.range.size() == 2) {
      from = o.range[0];
      to = o.range[1];
    }
    std::vector<std::vector<response::ResponsePoint>> responses;
    for (Source& s : sources) {
      if (auto* bank = std::get_if<response::ResonatorBank>(&s.filter)) bank->feedback = !o.open;
      // The visit selects the ResponseAt overload for the filter's type. Range and number of
      // points are the same for each source, as Panels requires.
      responses.push_back(std::visit(
          [&](const auto& f) { return response::Response(f, from, to, o.points); }, s.filter));
    }
    const bool csv = o.output.empty() || std::filesystem::path(o.output).extension() == ".csv";
    if (csv && sources.size() > 1)
      throw response::SourceError("several sources are drawn together; CSV takes one");
    if (csv) {
      WriteTextFile(o.output.empty() ? "-" : o.output, Csv(responses.front(), o.hz));
      return kSuccess;
    }
    // The Hz axis: --hz, else the rate of the model the sources come from, when they
    // all tell the same one.
    double rate = o.hz;
    // Sources without a rate count as 0, so a model at 44100 beside a result file gives 0 and an
    // axis in cycles per sample. Once the rate is 0 it stays so, since the loop assigns nothing
    // else.
    if (rate == 0.0) {
      rate = sources.front().rate;
      for (const Source& s : sources) {
        if (s.rate != rate) rate = 0.0;
      }
    }
    return DrawFigure(Panels(responses, o.sources, rate, o.logf), o.output, o.script);
  } catch (const std::exception& e) {
    Error(e.what());
    return kBadInput;
  }
}

}  // namespace

Subcommand AddResponseCommand(CLI::App& app) {
  // The option bindings refer to this object and the returned action reads it after this function
  // has ended, so it lives on the heap, kept alive by the action's copy of the pointer.
  auto o = std::make_shared<ResponseOptions>();
  CLI::App* cmd = app.add_subcommand(
      "response", "magnitude (dB) and phase of a ResParam or a TransferFn over frequency");
  cmd->footer(R"(
Examples:
  sfsim response model.json:filter           a TypedConstant's TransferFn, as CSV
  sfsim response out.mat:P -o bank.png       the last ResParam a varsink logged
  sfsim response model.json:filter out.mat:P -o both.svg --logf --hz 44100

Exit status: 0 done, 1 gnuplot missing or failing, 2 a bad command line or source.)");
  // Being required, the list is never empty when Respond runs, which takes the front of the
  // sources and responses without a check.
  cmd->add_option("sources", o->sources,
                  "a varsink log of a result file (its last record) or a TypedConstant of a "
                  "model; several are drawn together")
      ->required()
      ->type_name("RESULT.mat:VAR|MODEL.json:BLOCK...");
  cmd->add_option("--points", o->points, "the number of frequencies (default 512)")
      ->check(CLI::Range(1, 1000000));
  // Exactly two values or none, the two cases Respond distinguishes by the size of the vector; the
  // delimiter lets both stand in one argument, as in 0,0.5.
  cmd->add_option("--range", o->range,
                  "from and to, in cycles per sample (default 0,0.5 for a TransferFn, "
                  "-0.5,0.5 for a ResParam)")
      ->type_name("F1,F2")
      ->delimiter(',')
      ->expected(2);
  cmd->add_flag("--open", o->open, "a ResParam's bank without feedback (default: closed)");
  cmd->add_option("--hz", o->hz,
                  "a frequency axis in Hz at RATE samples per second (default: the model's "
                  "step when the sources are TypedConstants of models that give one)")
      ->type_name("RATE")
      ->check(PositiveNumber());
  cmd->add_flag("--logf", o->logf, "a logarithmic frequency axis (positive frequencies)");
  cmd->add_option("-o,--output", o->output, "a figure, or the numbers as CSV (default: printed)")
      ->type_name("FIG.png|FIG.svg|FIG.pdf|OUT.csv");
  cmd->add_option("--script", o->script, "also keep the gnuplot script")->type_name("FIG.gp");
  return {cmd, [o]() { return Respond(*o); }};
}

}  // namespace sfsim::cli
