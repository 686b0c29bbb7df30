#include "tools/response_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "engine/builtins/keys.h"
#include "engine/model/model_file.h"
#include "engine/mx/runtime.h"
#include "tools/figure_output.h"
#include "tools/plot_gnuplot.h"
#include "tools/response_source.h"

namespace sfsim::cli {
namespace {

enum ResponseStatus { kDone = 0, kGnuplotFailed = 1, kBadInput = 2 };

struct ResponseOptions {
  std::string source;
  int points = 512;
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
  ArrayScope(const ArrayScope&) = delete;
  ArrayScope& operator=(const ArrayScope&) = delete;
};

response::Filter FromModel(const std::string& file, const std::string& block) {
  ArrayScope scope;
  const ModelDesc model = loadModelFile(file, LoadOptions{});
  for (const BlockDesc& b : model.blocks) {
    if (b.name != block) continue;
    if (b.builtin != "TypedConstant")
      throw response::SourceError(file + ": block '" + block + "' is not a TypedConstant");
    return response::FilterFromValue(plot::FromMxArray(b.params[builtins::kTypedConstantFields]),
                                     file + ": block '" + block + "'");
  }
  throw response::SourceError(file + ": no block '" + block + "'");
}

response::Filter FromResult(const std::string& file, const std::string& name) {
  for (const plot::NamedValue& v : plot::ReadMatVariables(file)) {
    if (v.name != name) continue;
    const plot::Value* record = response::LastRecord(v.value);
    if (record == nullptr) throw response::SourceError(file + ": '" + name + "' holds no record");
    return response::FilterFromValue(*record, file + ": '" + name + "'");
  }
  throw response::SourceError(file + ": no variable '" + name + "'");
}

response::Filter Load(const std::string& source) {
  const std::size_t colon = source.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == source.size())
    throw response::SourceError(source + ": give RESULT.mat:VAR or MODEL.json:BLOCK");
  const std::string file = source.substr(0, colon);
  const std::string name = source.substr(colon + 1);
  if (std::filesystem::path(file).extension() == ".json") return FromModel(file, name);
  return FromResult(file, name);
}

std::string Csv(const std::vector<response::ResponsePoint>& points) {
  std::string out = "frequency,magnitude_db,phase_deg\n";
  char line[96];
  for (const response::ResponsePoint& p : points) {
    std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\n", p.f, p.magnitudeDb, p.phaseDeg);
    out += line;
  }
  return out;
}

std::vector<plot::Panel> Panels(const std::vector<response::ResponsePoint>& points,
                                const std::string& source) {
  plot::Panel magnitude{"magnitude of " + source, "frequency (cycles per sample)", "dB", {}, {}};
  plot::Panel phase{"phase of " + source, magnitude.xlabel, "degrees", {}, {}};
  magnitude.curves.push_back({"|H|", {}});
  phase.curves.push_back({"arg H", {}});
  for (const response::ResponsePoint& p : points) {
    magnitude.x.push_back(p.f);
    phase.x.push_back(p.f);
    magnitude.curves[0].y.push_back(p.magnitudeDb);
    phase.curves[0].y.push_back(p.phaseDeg);
  }
  return {magnitude, phase};
}

int Respond(const ResponseOptions& o) {
  try {
    response::Filter filter = Load(o.source);
    // A bank's poles need not come in conjugate pairs, so its response is drawn around
    // the whole circle; a transfer function's coefficients are real.
    double from = std::holds_alternative<response::ResonatorBank>(filter) ? -0.5 : 0.0;
    double to = 0.5;
    if (o.range.size() == 2) {
      from = o.range[0];
      to = o.range[1];
    }
    if (auto* bank = std::get_if<response::ResonatorBank>(&filter)) bank->feedback = !o.open;
    const auto points = std::visit(
        [&](const auto& f) { return response::Response(f, from, to, o.points); }, filter);
    if (o.output.empty()) {
      std::cout << Csv(points);
      return kDone;
    }
    if (std::filesystem::path(o.output).extension() == ".csv") {
      WriteTextFile(o.output, Csv(points));
      return kDone;
    }
    const plot::FigureFormat format = plot::FormatOf(o.output);
    const std::vector<plot::Panel> panels = Panels(points, o.source);
    if (!o.script.empty()) {
      WriteTextFile(o.script, plot::GnuplotScript(panels, o.output, format, plot::FigureSize{}));
    }
    try {
      WriteFigure(o.output, format, [&](const std::string& file) {
        return plot::GnuplotScript(panels, file, format, plot::FigureSize{});
      });
    } catch (const plot::PlotError& e) {
      std::cerr << "sfsim: " << e.what() << '\n';
      return kGnuplotFailed;
    }
  } catch (const std::exception& e) {
    std::cerr << "sfsim: " << e.what() << '\n';
    return kBadInput;
  }
  return kDone;
}

}  // namespace

Subcommand AddResponseCommand(CLI::App& app) {
  auto o = std::make_shared<ResponseOptions>();
  CLI::App* cmd = app.add_subcommand(
      "response", "magnitude (dB) and phase of a ResParam or a TransferFn over frequency");
  cmd->add_option("source", o->source,
                  "a varsink log of a result file (its last record) or a TypedConstant of a "
                  "model")
      ->required()
      ->type_name("RESULT.mat:VAR|MODEL.json:BLOCK");
  cmd->add_option("--points", o->points, "the number of frequencies (default 512)")
      ->check(CLI::Range(1, 1000000));
  cmd->add_option("--range", o->range,
                  "from and to, in cycles per sample (default 0,0.5 for a TransferFn, "
                  "-0.5,0.5 for a ResParam)")
      ->type_name("F1,F2")
      ->delimiter(',')
      ->expected(2);
  cmd->add_flag("--open", o->open, "a ResParam's bank without feedback (default: closed)");
  cmd->add_option("-o,--output", o->output, "a figure, or the numbers as CSV (default: printed)")
      ->type_name("FIG.png|FIG.svg|FIG.pdf|OUT.csv");
  cmd->add_option("--script", o->script, "also keep the gnuplot script")->type_name("FIG.gp");
  return {cmd, [o]() { return Respond(*o); }};
}

}  // namespace sfsim::cli
