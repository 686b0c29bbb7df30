#include "tools/model_warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/builtins/keys.h"
#include "engine/sim/value_text.h"
#include "host/mx.h"
#include "tools/plot_value.h"

namespace sfsim::cli {
namespace {

// The block driving input `port` of block `to`, or null.
const BlockDesc* Source(const ModelDesc& model, const std::string& to, int port) {
  for (const LineDesc& l : model.lines) {
    if (l.to.block != to || l.to.port != port) continue;
    for (const BlockDesc& b : model.blocks) {
      if (b.name == l.from.block) return &b;
    }
  }
  return nullptr;
}

std::string Place(const ModelDesc& model, const BlockDesc& b) {
  std::string place = model.file.empty() ? "" : model.file + ":";
  if (b.line > 0) place += std::to_string(b.line) + ":";
  return (place.empty() ? "" : place + " ") + "block '" + b.name + "' (" +
         (b.sfunction.empty() ? b.builtin : b.sfunction) + "): ";
}

// A dialog parameter as MATLAB's mxGetScalar reads it; nullopt when it is no number.
std::optional<double> Scalar(const BlockDesc& b, std::size_t index) {
  if (index >= b.params.size() || b.params[index] == nullptr || !mxIsNumeric(b.params[index]) ||
      mxGetNumberOfElements(b.params[index]) < 1)
    return std::nullopt;
  return mxGetScalar(b.params[index]);
}

// ---- A constant TransferFn that polecast turns into an empty ResParam.

// Coefficients from the first nonzero one on.
std::size_t TrimmedLength(const std::vector<double>& c) {
  const auto first = std::find_if(c.begin(), c.end(), [](double x) { return x != 0.0; });
  return static_cast<std::size_t>(c.end() - first);
}

// Why polecast makes an empty ResParam of {num, den}; empty when it does not.
std::string EmptyReason(const std::vector<double>& num, const std::vector<double>& den) {
  if (TrimmedLength(num) == 0) return "its numerator has no nonzero coefficient";
  if (TrimmedLength(den) == 0) return "its denominator has no nonzero coefficient";
  if (TrimmedLength(num) > TrimmedLength(den))
    return "its numerator is longer than its denominator (leading zeros left out)";
  if (den.front() == 0.0) return "its denominator starts with 0 (the poles cannot be found)";
  return {};
}

void CheckTransferFn(const ModelDesc& model, const BlockDesc& b, std::vector<std::string>& out) {
  const BlockDesc* source = Source(model, b.name, 0);
  if (source == nullptr || source->builtin != "TypedConstant" ||
      builtins::TextOf(source->params[builtins::kTypedConstantType]) != "TransferFn")
    return;
  const plot::Value fields = plot::FromMxArray(source->params[builtins::kTypedConstantFields]);
  auto coefficients = [&](const char* name) {
    const plot::Value* f = fields.field(name);
    return f != nullptr && f->isNumeric() ? f->re : std::vector<double>{};
  };
  const std::string why = EmptyReason(coefficients("num"), coefficients("den"));
  if (why.empty()) return;
  out.push_back(Place(model, b) + "the TransferFn of '" + source->name + "' makes an empty " +
                "ResParam: " + why + ", so the resonator bank it feeds outputs zeros");
}

// ---- A varsink that keeps (almost) nothing.

// Hits beyond which a varsink's records are not followed (a second's work at most).
constexpr std::size_t kMostHitsFollowed = 100'000'000;

void CheckVarsink(const Simulation& sim, const BlockDesc& b, const BlockReport& report,
                  std::vector<std::string>& out) {
  const std::optional<double> from = Scalar(b, 2), to = Scalar(b, 3), decimation = Scalar(b, 4);
  // The block refuses a decimation below 1; one beyond every step keeps the first hit.
  if (!from || !to || !decimation || !(*decimation >= 1.0 && *decimation < 1e15)) return;
  // The window clipped to the run, in whole time units, and the records it makes room for.
  const double a = std::max(*from, sim.startTime());
  const double bEnd = std::min(*to, sim.stopTime());
  const double first = std::trunc(a), last = std::trunc(bEnd);
  const double d = std::floor(*decimation);
  const double capacity = std::max(0.0, std::ceil((std::floor(bEnd) - std::floor(a) + 1) / d));
  // The block's hits, as the run makes them, and the records it keeps of them.
  const double step = sim.baseStep();
  const double period = report.sampleTime > 0 ? report.sampleTime : step;
  const double steps = static_cast<double>(sim.numSteps());
  const std::size_t stride =
      static_cast<std::size_t>(std::clamp(std::round(period / step), 1.0, steps + 1.0));
  const std::size_t offset =
      static_cast<std::size_t>(std::clamp(std::round(report.offset / step), 0.0, steps));
  if (sim.numSteps() / stride > kMostHitsFollowed) return;
  std::size_t hits = 0, kept = 0, phase = 0;
  double firstKept = NAN, lastKept = NAN;
  for (std::size_t k = offset; k < sim.numSteps(); k += stride) {
    ++hits;
    const double t = sim.startTime() + static_cast<double>(k) * step;
    const double ti = std::trunc(t);
    if (ti < first || ti > last) continue;
    if (phase == 0 && static_cast<double>(kept) < capacity) {
      if (kept == 0) firstKept = t;
      lastKept = t;
      ++kept;
    }
    phase = (phase + 1) % static_cast<std::size_t>(d);
  }
  if (hits == 0 || static_cast<double>(kept) * 100.0 >= static_cast<double>(hits)) return;
  const std::string window = "its window " + numberText(*from) + " to " + numberText(*to) +
                             " and decimation " + numberText(d);
  const std::string rule =
      " (the window counts whole time units and holds one record per unit and decimation, "
      "filled by the first hits inside it; see sfsim blocks varsink)";
  if (kept == 0) {
    out.push_back(Place(sim.model(), b) + window + " keep no record of its " +
                  std::to_string(hits) + " hits" + rule);
    return;
  }
  out.push_back(Place(sim.model(), b) + window + " keep " + std::to_string(kept) + " of its " +
                std::to_string(hits) + " hits, at t = " + numberText(firstKept) +
                (kept > 1 ? " to " + numberText(lastKept) : "") + rule);
}

// ---- polecast's trigger of kind 1 held high by a constant: a conversion at every step.

void CheckTrigger(const ModelDesc& model, const BlockDesc& b, std::vector<std::string>& out) {
  const std::optional<double> kind = Scalar(b, 1);
  if (!kind || std::trunc(*kind) != 1.0) return;
  // The trigger is input 1 in placement mode 1, input 2 in modes 2 and 3.
  const std::optional<double> mode = Scalar(b, 0);
  const int port = mode && std::trunc(*mode) == 1.0 ? 1 : 2;
  const BlockDesc* source = Source(model, b.name, port);
  if (source == nullptr || source->builtin != "Constant") return;
  const std::optional<double> level = Scalar(*source, builtins::kConstantValue);
  if (!level || !(*level > 0.0)) return;
  out.push_back(Place(model, b) + "converts its TransferFn again at every step: its trigger " +
                "(input " + std::to_string(port) + ") is of kind 1 (while high) and held high " +
                "by the Constant '" + source->name + "'; to convert once, drive it with a " +
                "Sequence of values [1] (high at the first step only)");
}

}  // namespace

std::vector<std::string> ModelWarnings(const Simulation& sim) {
  std::vector<std::string> out;
  const ModelDesc& model = sim.model();
  const std::vector<BlockReport> reports = sim.report();
  for (std::size_t i = 0; i < model.blocks.size(); ++i) {
    const BlockDesc& b = model.blocks[i];
    if (b.sfunction == "polecast") CheckTransferFn(model, b, out);
    if (b.sfunction == "varsink" && i < reports.size()) CheckVarsink(sim, b, reports[i], out);
    if (b.sfunction == "polecast") CheckTrigger(model, b, out);
  }
  return out;
}

}  // namespace sfsim::cli
