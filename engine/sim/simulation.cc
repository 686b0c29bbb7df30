/*
 * Carries a model from its description to a compiled simulation and words the errors met on the
 * way. compile() runs its passes in a fixed order, later ones building on the tables that earlier
 * ones left in Impl. A block's complaint goes through check, blamed and blockModelError to become
 * a ModelError. report() reads the same tables back, so it needs a finished compile. The public
 * Simulation methods forward to Impl, some after testing the compiled flag.
 */
#include "engine/sim/simulation.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sim/simulation_impl.h"
#include "engine/sim/value_text.h"

namespace sfsim {

// The base class is initialised before the members, so the full text is built while block,
// sfunction and message still hold their values; the moves come after.
BlockError::BlockError(std::string block, std::string sfunction, std::string message,
                       const std::string& place, const std::string& detail)
    : std::runtime_error(place + "block '" + block + "' (" + sfunction + "): " + detail + message),
      block_(std::move(block)),
      sfunction_(std::move(sfunction)),
      message_(std::move(message)) {}

std::string Simulation::Impl::where(int line) const {
  if (line > 0) {
    return (model.file.empty() ? "line " : model.file + ":") + std::to_string(line) + ": ";
  }
  return model.file.empty() ? std::string() : model.file + ": ";
}

std::string Simulation::Impl::label(int b) const {
  return "block '" + blocks[b]->name() + "' (" + blocks[b]->sfunction() + ")";
}

// Does not return, so code after a call, as in bytesOf, can count on the tested condition.
void Simulation::Impl::blockModelError(int b, const std::string& what) const {
  throw ModelError(where(model.blocks[b].line) + label(b) + ": " + what);
}

std::string Simulation::Impl::lineLabel(const Connection& c) const {
  return "line " + c.desc->from.block + ":" + std::to_string(c.desc->from.port) + " -> " +
         c.desc->to.block + ":" + std::to_string(c.desc->to.port);
}

void Simulation::Impl::lineError(const Connection& c, const std::string& what) const {
  throw ModelError(where(c.desc->line) + lineLabel(c) + ": " + what);
}

std::string Simulation::Impl::portName(bool input, int port) {
  return (input ? "input port " : "output port ") + std::to_string(port);
}

// Returns either nothing or a prefix ending in ": ", which check puts straight before the message.
std::string Simulation::Impl::blamed(int b, const std::string& message) const {
  if (!options.blameParameters) return {};
  const std::vector<mxArray*>& params = model.blocks[b].params;
  const std::vector<BlamedParameter> found =
      options.blameParameters(blocks[b]->sfunction(), message, params);
  std::string text;
  for (const BlamedParameter& p : found) {
    // Numbers count from 1; one outside the list is skipped, as it would index past an end of
    // params.
    if (p.number < 1 || static_cast<std::size_t>(p.number) > params.size()) continue;
    text += (text.empty() ? "parameter " : ", parameter ") + std::to_string(p.number) + " (" +
            p.name + ") = " + dialogValueText(params[p.number - 1]);
  }
  return text.empty() ? text : text + ": ";
}

void Simulation::Impl::check(int b) {
  SimStruct* S = blocks[b]->S();
  std::string message;
  if (detail::callbackFailed(S, options.hooks, message)) {
    // Cleared before blockModelError throws; message is a string of its own and keeps the text.
    S->errorStatus = nullptr;
    // A block that refuses the model while it is compiled (its sizes, the types, widths
    // or sample times offered to it) is a fault of the model, told in the block's words.
    blockModelError(b, blamed(b, message) + message);
  }
}

void Simulation::Impl::compile() {
  if (compiled) return;
  if (attempted) throw std::logic_error("the model failed to compile");
  // Set before the first pass, so a throw in any of them leaves attempted without compiled, and
  // the next call throws instead of starting over on half-filled tables.
  attempted = true;
  timing.t = timing.tStart = model.start;
  timing.tFinal = options.stop.value_or(model.stop);
  bindBlocks();
  resolveLines();
  initializeSizes();
  attachLines();
  propagateTypes();
  propagateAttribute(&ssPortInfo::complexSignal, COMPLEX_INHERITED, COMPLEX_NO, sharesComplexity,
                     &ssCallbacks::mdlSetInputPortComplexSignal,
                     &ssCallbacks::mdlSetOutputPortComplexSignal);
  propagateAttribute(&ssPortInfo::width, DYNAMICALLY_SIZED, 1, sharesWidth,
                     &ssCallbacks::mdlSetInputPortWidth, &ssCallbacks::mdlSetOutputPortWidth);
  checkLines();
  // These four depend on their order: rates are read from the blocks, turned into whole base
  // steps, written back to the blocks that inherit, and then shown to the blocks' own checks,
  // which thus see resolved times.
  initializeSampleTimes();
  resolveSampleTimes();
  writeBackSampleTimes();
  checkSampleTimes();
  orderBlocks();
  allocateSignals();
  buildCallLists();
  warnUnconnected();
  compiled = true;
}

std::vector<BlockReport> Simulation::Impl::report() const {
  std::vector<BlockReport> result;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const SimStruct* S = blocks[i]->S();
    const BlockDesc& d = model.blocks[i];
    BlockReport r;
    r.name = d.name;
    r.sfunction = blocks[i]->sfunction();
    r.builtin = d.bind != nullptr;
    r.line = d.line;
    auto port = [&](const ssPortInfo& p, int index, bool connected) {
      return PortReport{index,
                        p.dataType,
                        types.describe(p.dataType),
                        p.complexSignal == COMPLEX_YES,
                        p.width,
                        p.directFeedThrough != 0,
                        connected};
    };
    for (int p = 0; p < S->numInputPorts; ++p) {
      r.inputs.push_back(port(S->inputs[p], p, inputLine[i][p] >= 0));
    }
    for (int p = 0; p < S->numOutputPorts; ++p) {
      const bool connected = std::any_of(
          connections.begin(), connections.end(),
          [&](const Connection& c) { return c.src == static_cast<int>(i) && c.srcPort == p; });
      PortReport out = port(S->outputs[p], p, connected);
      // The shared lambda copies the flag from any port, but it is reported for inputs only.
      out.directFeedThrough = false;
      r.outputs.push_back(out);
    }
    const Rate& rate = rates[i];
    r.inheritsSampleTime = rate.kind == Rate::kInherited;
    // An explicit rate is reported as declared; others are rebuilt from steps, so 5 steps of 0.1
    // give 0.5 and a continuous block shows the base step.
    r.sampleTime =
        rate.kind == Rate::kExplicit ? rate.period : static_cast<double>(rate.periodSteps) * step;
    r.offset =
        rate.kind == Rate::kExplicit ? rate.offset : static_cast<double>(rate.offsetSteps) * step;
    r.order = orderOf[i];
    result.push_back(std::move(r));
  }
  return result;
}

Simulation::Simulation(ModelDesc model, SimOptions options)
    : impl_(std::make_unique<Impl>(std::move(model), std::move(options))) {}

// Defined here, where Impl is complete, because unique_ptr cannot delete an incomplete type.
Simulation::~Simulation() = default;

void Simulation::compile() {
  impl_->compile();
}

std::vector<BlockReport> Simulation::report() const {
  if (!impl_->compiled) throw std::logic_error("Simulation::report before compile");
  return impl_->report();
}

void Simulation::run(const std::function<void(double)>& progress) {
  impl_->run(progress);
}

const std::vector<OrderNote>& Simulation::orderNotes() const {
  if (!impl_->compiled) throw std::logic_error("Simulation::orderNotes before compile");
  return impl_->orderNotes;
}

const RunResult& Simulation::lastRun() const {
  return impl_->lastRun;
}

double Simulation::startTime() const {
  return impl_->start;
}
double Simulation::stopTime() const {
  return impl_->stop;
}
double Simulation::baseStep() const {
  return impl_->step;
}
// Counts both ends when the step divides the span: 0 to 1 in steps of 0.25 gives 5.
std::size_t Simulation::numSteps() const {
  return impl_->steps;
}
const ModelDesc& Simulation::model() const {
  return impl_->model;
}

}  // namespace sfsim
