// FromWorkspace: plays back a variable of the "caller" workspace, which the front end
// (the Python module) fills before the run, as Simulink's From Workspace does. The
// variable is
//   a structure with time       time (N x 1), signals.values (N x width)
//   a double matrix             [time, values...], one row per sample
//   a structure without time    time [] (or no time field): one row per sample hit
// With times, it plays back as FromFile does: between samples the line through them or
// the earlier one (`interpolation`), before the first and after the last the line through
// the first (last) two, that sample held, or zero (`before`, `after`). Without times, the
// k-th hit outputs row k, and `after` goes on from the last rows as if they were at hits
// N-2 and N-1. The variable is checked at sizing and copied at mdlStart, so the run does
// not depend on what the workspace holds later.
#include <algorithm>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>

#include "engine/builtins/common.h"
#include "engine/builtins/keys.h"
#include "engine/builtins/playback_rule.h"
#include "engine/builtins/timed_samples.h"

namespace sfsim::builtins {
namespace {

using Matrix = detail::DoubleMatrixView;

constexpr detail::PlaybackKeys kPlaybackKeys{kFromWorkspaceInterpolation, kFromWorkspaceBefore,
                                             kFromWorkspaceAfter};

// Where the samples lie in the variable: times (null without), and the columns from
// `first` of `values`, one per element.
struct Layout {
  const double* time = nullptr;
  Matrix values;
  std::size_t first = 0;
  std::size_t width() const { return values.cols - first; }
  bool complex() const { return values.im != nullptr; }
};

class SampleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const char kForms[] =
    "a structure with time (time, signals.values) or a double matrix [time, values...]";

Matrix DoubleMatrix(const mxArray* a, const std::string& what) {
  if (a == nullptr) throw SampleError("has no " + what);
  if (!mxIsDouble(a))
    throw SampleError(what + " is " + mxGetClassName(a) + ", not a double matrix");
  return {mxGetM(a), mxGetN(a), mxGetPr(a), mxIsComplex(a) ? mxGetPi(a) : nullptr};
}

void CheckTimes(const double* re, const double* im, std::size_t n) {
  if (std::string fault = detail::TimeFault(re, im, n, 1); !fault.empty()) throw SampleError(fault);
}

Layout FromStruct(const mxArray* v) {
  if (mxGetNumberOfElements(v) != 1) throw SampleError("is a struct array, not one struct");
  const mxArray* signals = mxGetField(v, 0, "signals");
  if (signals == nullptr || !mxIsStruct(signals) || mxGetNumberOfElements(signals) != 1)
    throw SampleError("has no struct field 'signals' (" + std::string(kForms) + ")");
  Layout out;
  out.values = DoubleMatrix(mxGetField(signals, 0, "values"), "field 'signals.values'");
  const mxArray* time = mxGetField(v, 0, "time");
  if (time != nullptr && !mxIsEmpty(time)) {
    const Matrix t = DoubleMatrix(time, "field 'time'");
    if (t.rows != 1 && t.cols != 1) throw SampleError("field 'time' is not a vector");
    if (t.im != nullptr) throw SampleError("field 'time' is complex");
    if (out.values.rows != t.rows * t.cols)
      throw SampleError("signals.values has " + std::to_string(out.values.rows) +
                        " rows but time has " + std::to_string(t.rows * t.cols) + " elements");
    CheckTimes(t.re, nullptr, out.values.rows);
    out.time = t.re;
  }
  return out;
}

Layout FromMatrix(const mxArray* v) {
  Layout out;
  out.values = DoubleMatrix(v, "value");
  const Matrix& m = out.values;
  if (m.cols < 2)
    throw SampleError("has " + std::to_string(m.cols) +
                      " column; expected a first column of times and a column per element");
  CheckTimes(m.re, m.im, m.rows);
  out.time = m.re;
  out.first = 1;
  return out;
}

// The samples of `v`, checked; messages name the variable.
Layout LayoutOf(const mxArray* v, const std::string& name) {
  try {
    Layout out;
    if (mxIsStruct(v)) {
      out = FromStruct(v);
    } else if (mxIsDouble(v)) {
      out = FromMatrix(v);
    } else {
      throw SampleError(std::string("is ") + mxGetClassName(v) + "; expected " + kForms);
    }
    if (out.values.rows == 0 || out.width() == 0) throw SampleError("holds no samples");
    return out;
  } catch (const SampleError& e) {
    throw SampleError("variable '" + name + "' " + e.what());
  }
}

std::string VariableName(const SimStruct* S) {
  return detail::TextOf(ssGetSFcnParam(S, kFromWorkspaceVariable));
}

const mxArray* Variable(const std::string& name) {
  const mxArray* v = mexGetVariablePtr("caller", name.c_str());
  if (v == nullptr) throw SampleError("no variable '" + name + "' in the workspace");
  return v;
}

// The samples, sample by sample, as the run plays them back. Without times, the k-th
// sample stands at time k and is played at the k-th hit.
struct Playback {
  detail::TimedSamples samples;
  detail::PlaybackRule rule;
  std::size_t cursor = 0;
  bool timed = false;
  std::size_t hits = 0;  // without times
};

detail::TimedSamples SamplesOf(const Layout& layout) {
  const Matrix& m = layout.values;
  detail::RecordingDoubles time(m.rows);
  if (layout.time != nullptr) {
    std::copy_n(layout.time, m.rows, time.begin());
  } else {
    std::iota(time.begin(), time.end(), 0.0);
  }
  const std::size_t skip = layout.first * m.rows;
  const Matrix values{m.rows, layout.width(), m.re + skip, m.im != nullptr ? m.im + skip : nullptr};
  return detail::SamplesFromRows(std::move(time), values);
}

void Sizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "FromWorkspace")) return;
  try {
    const std::string name = VariableName(S);
    const Layout samples = LayoutOf(Variable(name), name);
    ssSetNumInputPorts(S, 0);
    if (!ssSetNumOutputPorts(S, 1)) return;
    ssSetOutputPortWidth(S, 0, static_cast<int>(samples.width()));
    ssSetOutputPortDataType(S, 0, SS_DOUBLE);
    ssSetOutputPortComplexSignal(S, 0, samples.complex() ? COMPLEX_YES : COMPLEX_NO);
    ssSetNumSampleTimes(S, 1);
    ssSetNumPWork(S, 1);
  } catch (const SampleError& e) {
    detail::SetError(S, e.what());
  }
}

void Start(SimStruct* S) {
  auto p = std::make_unique<Playback>();
  try {
    const std::string name = VariableName(S);
    const Layout layout = LayoutOf(Variable(name), name);
    p->samples = SamplesOf(layout);
    p->timed = layout.time != nullptr;
  } catch (const std::exception& e) {  // a fault of the variable, or no memory for the copy
    detail::SetError(S, e.what());
    return;
  }
  p->rule = detail::PlaybackRuleOf(S, kPlaybackKeys);
  ssGetPWork(S)[0] = p.release();
}

void Outputs(SimStruct* S, int_T) {
  Playback& p = *detail::StateOf<Playback>(S);
  auto* y = static_cast<double*>(ssGetOutputPortSignal(S, 0));
  if (p.timed) {
    detail::SampleAt(p.samples, p.rule, ssGetT(S), p.cursor, y);
    return;
  }
  // Row k at the k-th hit, read straight; past the rows, `after` says.
  const std::size_t hit = p.hits++;
  if (hit >= p.samples.time.size()) {
    detail::SampleAt(p.samples, p.rule, static_cast<double>(hit), p.cursor, y);
    return;
  }
  const std::size_t n = p.samples.stride();
  const double* row = p.samples.values.data() + hit * n;
  for (std::size_t i = 0; i < n; ++i) y[i] = row[i];
}

void Terminate(SimStruct* S) {
  detail::FreeState<Playback>(S);
}

void SampleTimes(SimStruct* S) {
  detail::SetSampleTimeFrom(S, kFromWorkspaceSampleTime);
}

}  // namespace

std::optional<ParamProblem> CheckFromWorkspace(const mxArray* const* params) {
  const std::string variable = detail::TextOf(params[kFromWorkspaceVariable]);
  if (!mxIsChar(params[kFromWorkspaceVariable]) || variable.empty())
    return ParamProblem{kFromWorkspaceVariable, "must be a variable name"};
  if (auto problem = detail::CheckPlaybackRule(params, kPlaybackKeys)) return problem;
  return detail::RequireSampleTime(params, kFromWorkspaceSampleTime);
}

void BindFromWorkspace(SimStruct* S) {
  detail::BindCallbacks(S, Sizes, SampleTimes, Start, Outputs, nullptr, Terminate);
}

}  // namespace sfsim::builtins
