// FromWorkspace: plays back a variable of the "caller" workspace, which the front end
// (the Python module, the Octave function) fills before the run. The variable is
//   a structure with time       time (N x 1), signals.values (N x width)
//   a double matrix             [time, values...], one row per sample
//   a structure without time    time [] (or no time field): one row per sample hit
// With times, the output at each hit is the last sample whose time has come (the first
// sample before that); without, the k-th hit outputs row k. After the last sample the
// block holds it or outputs zero, as `after` says. The variable is read at sizing and
// copied at mdlStart, so the run does not depend on what the workspace holds later.
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/builtins/common.h"
#include "engine/builtins/keys.h"
#include "engine/builtins/timed_samples.h"

namespace sfsim::builtins {
namespace {

using detail::TimedSamples;

// The variable's samples; `timed` false for one row per hit (time stays empty).
struct WorkspaceSamples : TimedSamples {
  bool timed = true;
};

// A real or complex double matrix of the variable, column-major.
struct Matrix {
  std::size_t rows = 0, cols = 0;
  const double* re = nullptr;
  const double* im = nullptr;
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

void Times(const double* t, std::size_t n, WorkspaceSamples& out) {
  out.time.assign(t, t + n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(t[i])) throw SampleError("time " + std::to_string(i + 1) + " is not finite");
    if (i > 0 && t[i] < t[i - 1])
      throw SampleError("times must not decrease, but time " + std::to_string(i + 1) +
                        " comes before time " + std::to_string(i));
  }
}

// Columns [first, cols) of `m` as the samples, row by row (re, im interleaved); only
// their width and complexity unless `copy`.
void Samples(const Matrix& m, std::size_t first, bool copy, WorkspaceSamples& out) {
  if (m.rows == 0 || m.cols <= first) throw SampleError("holds no samples");
  out.width = m.cols - first;
  out.complex = m.im != nullptr;
  if (!copy) return;
  const std::size_t parts = out.complex ? 2 : 1;
  const std::size_t stride = out.width * parts;
  out.values.resize(m.rows * stride);
  for (std::size_t c = 0; c < out.width; ++c) {
    const double* re = m.re + (first + c) * m.rows;
    double* to = out.values.data() + c * parts;
    for (std::size_t r = 0; r < m.rows; ++r) to[r * stride] = re[r];
    if (!out.complex) continue;
    const double* im = m.im + (first + c) * m.rows;
    for (std::size_t r = 0; r < m.rows; ++r) to[r * stride + 1] = im[r];
  }
}

WorkspaceSamples FromStruct(const mxArray* v, bool copy) {
  if (mxGetNumberOfElements(v) != 1) throw SampleError("is a struct array, not one struct");
  const mxArray* signals = mxGetField(v, 0, "signals");
  if (signals == nullptr || !mxIsStruct(signals) || mxGetNumberOfElements(signals) != 1)
    throw SampleError("has no struct field 'signals' (" + std::string(kForms) + ")");
  const Matrix values = DoubleMatrix(mxGetField(signals, 0, "values"), "field 'signals.values'");
  WorkspaceSamples out;
  const mxArray* time = mxGetField(v, 0, "time");
  if (time == nullptr || mxIsEmpty(time)) {
    out.timed = false;
  } else {
    const Matrix t = DoubleMatrix(time, "field 'time'");
    if (t.rows != 1 && t.cols != 1) throw SampleError("field 'time' is not a vector");
    if (t.im != nullptr) throw SampleError("field 'time' is complex");
    if (values.rows != t.rows * t.cols)
      throw SampleError("signals.values has " + std::to_string(values.rows) +
                        " rows but time has " + std::to_string(t.rows * t.cols) + " elements");
    Times(t.re, t.rows * t.cols, out);
  }
  Samples(values, 0, copy, out);
  return out;
}

WorkspaceSamples FromMatrix(const mxArray* v, bool copy) {
  const Matrix m = DoubleMatrix(v, "value");
  if (m.cols < 2)
    throw SampleError("has " + std::to_string(m.cols) +
                      " column; expected a first column of times and a column per element");
  for (std::size_t r = 0; m.im != nullptr && r < m.rows; ++r) {
    if (m.im[r] != 0.0) throw SampleError("time " + std::to_string(r + 1) + " is complex");
  }
  WorkspaceSamples out;
  Times(m.re, m.rows, out);
  Samples(m, 1, copy, out);
  return out;
}

// Reads and checks the block's variable (the samples themselves only with `copy`); the
// message names it.
WorkspaceSamples Read(const SimStruct* S, bool copy) {
  const std::string name = detail::TextOf(ssGetSFcnParam(S, kFromWorkspaceVariable));
  const mxArray* v = mexGetVariablePtr("caller", name.c_str());
  if (v == nullptr) throw SampleError("no variable '" + name + "' in the workspace");
  try {
    if (mxIsStruct(v)) return FromStruct(v, copy);
    if (mxIsDouble(v)) return FromMatrix(v, copy);
    throw SampleError(std::string("is ") + mxGetClassName(v) + "; expected " + kForms);
  } catch (const SampleError& e) {
    throw SampleError("variable '" + name + "' " + e.what());
  }
}

struct Playback {
  WorkspaceSamples samples;
  std::size_t next = 0;  // timed: samples before this one have been reached; else hits so far
  std::size_t rows = 0;
  std::size_t bytes = 0;  // of one sample
  bool zeroAfter = false;
};

void Sizes(SimStruct* S) {
  if (!detail::AcceptParams(S, "FromWorkspace")) return;
  try {
    const WorkspaceSamples samples = Read(S, false);
    ssSetNumInputPorts(S, 0);
    if (!ssSetNumOutputPorts(S, 1)) return;
    ssSetOutputPortWidth(S, 0, static_cast<int>(samples.width));
    ssSetOutputPortDataType(S, 0, SS_DOUBLE);
    ssSetOutputPortComplexSignal(S, 0, samples.complex ? COMPLEX_YES : COMPLEX_NO);
    ssSetNumSampleTimes(S, 1);
    ssSetNumPWork(S, 1);
  } catch (const SampleError& e) {
    detail::SetError(S, e.what());
  }
}

void Start(SimStruct* S) {
  auto p = std::make_unique<Playback>();
  try {
    p->samples = Read(S, true);
  } catch (const SampleError& e) {
    detail::SetError(S, e.what());
    return;
  }
  p->rows = p->samples.values.size() / (p->samples.width * (p->samples.complex ? 2 : 1));
  p->bytes = p->samples.width * (p->samples.complex ? 2 : 1) * sizeof(double);
  p->zeroAfter = detail::TextOf(ssGetSFcnParam(S, kFromWorkspaceAfter)) == "zero";
  ssGetPWork(S)[0] = p.release();
}

void Outputs(SimStruct* S, int_T) {
  Playback& p = *detail::StateOf<Playback>(S);
  bool past;
  std::size_t row;
  if (p.samples.timed) {
    const std::vector<double>& time = p.samples.time;
    const double t = ssGetT(S);
    while (p.next < time.size() && detail::AtOrAfter(t, time[p.next])) ++p.next;
    past = p.next == time.size() && !detail::AtOrAfter(time.back(), t);
    row = p.next == 0 ? 0 : p.next - 1;
  } else {
    row = p.next < p.rows ? p.next : p.rows - 1;
    past = p.next >= p.rows;
    ++p.next;
  }
  void* y = ssGetOutputPortSignal(S, 0);
  if (past && p.zeroAfter) {
    std::memset(y, 0, p.bytes);
    return;
  }
  std::memcpy(y, reinterpret_cast<const char*>(p.samples.values.data()) + row * p.bytes, p.bytes);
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
  const std::string after = detail::TextOf(params[kFromWorkspaceAfter]);
  if (after != "hold" && after != "zero")
    return ParamProblem{kFromWorkspaceAfter, "must be \"hold\" or \"zero\", not \"" + after + "\""};
  return detail::RequireSampleTime(params, kFromWorkspaceSampleTime);
}

void BindFromWorkspace(SimStruct* S) {
  detail::BindCallbacks(S, Sizes, SampleTimes, Start, Outputs, nullptr, Terminate);
}

}  // namespace sfsim::builtins
