// ToWorkspace: logs its double input (real or complex, any width) at every sample
// hit and publishes it at mdlTerminate, also when the run stopped on an error, as
// Simulink's "Structure With Time":
//   variable.time              T x 1
//   variable.signals.values    T x width (complex when the input is)
//   variable.signals.dimensions width
//   variable.blockName         the block's name
// The per-step path writes each hit in place into the arrays that are published, made at
// mdlStart for every hit of the run, so the log is never copied to grow: its memory peaks
// at its final size (the arrays' pages are taken as they are written). Only a log larger
// than a quarter of the machine's memory grows, geometrically, past that.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/builtins/common.h"
#include "engine/builtins/keys.h"

namespace sfsim::builtins {
namespace {

using detail::ComplexElement;

// MATLAB's namelengthmax.
constexpr std::size_t kMaxNameLength = 63;
// Rows reserved when the block's period is unknown.
constexpr std::size_t kDefaultRows = 1024;

// The log is kept in the arrays it is published as: `time` (rows x 1) and `values`
// (rows x width, column-major), made persistent at mdlStart for every hit of the run, so
// a hit writes its elements in place and mdlTerminate only trims the unused rows.
struct Log {
  std::string variable;
  std::size_t width = 0;
  bool complex = false;
  std::size_t rows = 0;   // rows the arrays hold
  std::size_t count = 0;  // rows written
  mxArray* time = nullptr;
  mxArray* values = nullptr;
  double* t = nullptr;  // the arrays' storage
  double* re = nullptr;
  double* im = nullptr;
};

// A log of a long run fills fresh pages at every hit. Asking for huge pages turns
// thousands of page faults into a few, and having the pages made now, in one call,
// spares the run a fault per page (each an exception, dear on a virtual machine). Only
// advice: nothing changes where it is refused. The pages made up front are bounded, so
// a vast log of a run stopped early does not take its whole memory at once. Our array
// runtime already places and advises storage this large for huge pages from its first
// byte to its last; the advice here serves a runtime that does not (Octave's).
constexpr std::size_t kMaxPrefaultBytes = std::size_t{256} << 20;

void PrepareLogPages(void* p, std::size_t bytes) {
  const auto first = reinterpret_cast<std::uintptr_t>(p);
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  const std::uintptr_t begin = (first + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (first + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = (first + page - 1) & ~(page - 1);
  const std::uintptr_t to = (first + std::min(bytes, kMaxPrefaultBytes)) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
  (void)first;
}

mxArray* LogArray(std::size_t rows, std::size_t cols, bool complex) {
  mxArray* a = mxCreateDoubleMatrix(rows, cols, complex ? mxCOMPLEX : mxREAL);
  mexMakeArrayPersistent(a);
  const std::size_t bytes = rows * cols * sizeof(double);
  PrepareLogPages(mxGetPr(a), bytes);
  if (complex) PrepareLogPages(mxGetPi(a), bytes);
  return a;
}

// Moves the first `used` rows of each of `cols` columns of height `from` to columns of
// height `to` (to <= from moves down in place; to > from needs another array).
void MoveRows(const double* src, double* dst, std::size_t cols, std::size_t from, std::size_t to,
              std::size_t used) {
  if (src == nullptr || dst == nullptr) return;
  for (std::size_t c = 0; c < cols; ++c) {
    std::memmove(dst + c * to, src + c * from, used * sizeof(double));
  }
}

void ResizeLog(Log& log, std::size_t rows) {
  mxArray* time = LogArray(rows, 1, false);
  mxArray* values = LogArray(rows, log.width, log.complex);
  MoveRows(mxGetPr(log.time), mxGetPr(time), 1, log.rows, rows, log.count);
  MoveRows(mxGetPr(log.values), mxGetPr(values), log.width, log.rows, rows, log.count);
  if (log.complex) {
    MoveRows(mxGetPi(log.values), mxGetPi(values), log.width, log.rows, rows, log.count);
  }
  mxDestroyArray(log.time);
  mxDestroyArray(log.values);
  log.time = time;
  log.values = values;
  log.rows = rows;
  log.t = mxGetPr(time);
  log.re = mxGetPr(values);
  log.im = log.complex ? mxGetPi(values) : nullptr;
}

// Drops the rows no hit wrote: the columns close up and the arrays say `count` rows.
void TrimLog(Log& log) {
  MoveRows(mxGetPr(log.values), mxGetPr(log.values), log.width, log.rows, log.count, log.count);
  if (log.complex) {
    MoveRows(mxGetPi(log.values), mxGetPi(log.values), log.width, log.rows, log.count, log.count);
  }
  mxSetM(log.time, log.count);
  mxSetM(log.values, log.count);
  log.rows = log.count;
}

void Sizes(SimStruct* S) {
  if (detail::AcceptParams(S, "ToWorkspace")) detail::DeclareSink(S, COMPLEX_INHERITED);
}

// The most rows reserved up front for rows of `rowBytes`: a quarter of the machine's
// memory. Reserving costs address space only, but an allocation beyond the machine's
// memory may be refused, and a run far too long for the machine must still start.
std::size_t MaxReservedRows(std::size_t rowBytes) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageBytes = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageBytes <= 0) return std::size_t{1} << 22;
  const double quarter = static_cast<double>(pages) * static_cast<double>(pageBytes) / 4.0;
  return static_cast<std::size_t>(quarter / static_cast<double>(rowBytes));
}

// The hits of the run: the host resolves an inherited sample time before mdlStart, so
// the period and offset here are the ones the block runs at. The tolerance matches the
// host's own count of steps, so a stop time that falls on a hit counts it.
std::size_t ExpectedRows(SimStruct* S, std::size_t rowBytes) {
  const double period = ssGetSampleTime(S, 0);
  const double offset = ssGetOffsetTime(S, 0);
  const double span = ssGetTFinal(S) - ssGetTStart(S) - (offset > 0.0 ? offset : 0.0);
  if (!(period > 0.0) || !(span >= 0.0)) return kDefaultRows;
  const double periods = span / period;
  const double rows = std::floor(periods + 1e-9 + 1e-12 * periods) + 1.0;
  const std::size_t most = std::max<std::size_t>(MaxReservedRows(rowBytes), kDefaultRows);
  return rows < static_cast<double>(most) ? static_cast<std::size_t>(rows) : most;
}

void Start(SimStruct* S) {
  detail::Guarded(S, [S] {
    auto* log = new Log;
    ssGetPWork(S)[0] = log;
    log->variable = TextOf(ssGetSFcnParam(S, kToWorkspaceVariable));
    log->width = static_cast<std::size_t>(ssGetInputPortWidth(S, 0));
    log->complex = ssGetInputPortComplexSignal(S, 0) == COMPLEX_YES;
    log->time = LogArray(0, 1, false);
    log->values = LogArray(0, log->width, log->complex);
    const std::size_t rowBytes = sizeof(double) * (1 + log->width * (log->complex ? 2 : 1));
    ResizeLog(*log, ExpectedRows(S, rowBytes));
  });
}

void Outputs(SimStruct* S, int_T) {
  detail::Guarded(S, [S] {
    Log& log = *detail::StateOf<Log>(S);
    if (log.count == log.rows) ResizeLog(log, 2 * log.rows + 1);
    const std::size_t row = log.count++;
    log.t[row] = ssGetT(S);
    InputPtrsType u = ssGetInputPortSignalPtrs(S, 0);
    double* re = log.re + row;
    if (log.complex) {
      double* im = log.im + row;
      for (std::size_t k = 0; k < log.width; ++k) {
        const auto* z = static_cast<const ComplexElement*>(u[k]);
        re[k * log.rows] = z->re;
        im[k * log.rows] = z->im;
      }
    } else {
      for (std::size_t k = 0; k < log.width; ++k) {
        re[k * log.rows] = *static_cast<const double*>(u[k]);
      }
    }
  });
}

// Hands the log's arrays over to the result.
mxArray* StructureWithTime(Log& log, const char* blockName) {
  TrimLog(log);
  const char* signalFields[] = {"values", "dimensions"};
  mxArray* signals = mxCreateStructMatrix(1, 1, 2, signalFields);
  mxSetFieldByNumber(signals, 0, 0, log.values);
  mxSetFieldByNumber(signals, 0, 1, mxCreateDoubleScalar(static_cast<double>(log.width)));
  log.values = nullptr;

  const char* fields[] = {"time", "signals", "blockName"};
  mxArray* result = mxCreateStructMatrix(1, 1, 3, fields);
  mxSetFieldByNumber(result, 0, 0, log.time);
  log.time = nullptr;
  mxSetFieldByNumber(result, 0, 1, signals);
  mxSetFieldByNumber(result, 0, 2, mxCreateString(blockName ? blockName : ""));
  return result;
}

void Terminate(SimStruct* S) {
  if (ssGetPWork(S) == nullptr || detail::StateOf<Log>(S) == nullptr) return;
  Log* log = detail::StateOf<Log>(S);
  ssGetPWork(S)[0] = nullptr;
  detail::Guarded(S, [S, log] {
    mxArray* result = StructureWithTime(*log, ssGetPath(S));
    const int status = mexPutVariable("caller", log->variable.c_str(), result);
    mxDestroyArray(result);
    if (status != 0) detail::SetError(S, "cannot store variable '" + log->variable + "'");
  });
  mxDestroyArray(log->time);  // left over only when the result could not take them
  mxDestroyArray(log->values);
  delete log;
}

}  // namespace

std::optional<ParamProblem> CheckToWorkspace(const mxArray* const* params) {
  const mxArray* name = params[kToWorkspaceVariable];
  if (!mxIsChar(name)) return ParamProblem{kToWorkspaceVariable, "must be a variable name"};
  const std::string text = TextOf(name);
  bool valid = !text.empty() && text.size() <= kMaxNameLength &&
               std::isalpha(static_cast<unsigned char>(text[0]));
  for (char c : text) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!valid) {
    return ParamProblem{kToWorkspaceVariable,
                        "'" + text +
                            "' is not a valid variable name (a letter, then letters, "
                            "digits or underscores, at most 63 characters)"};
  }
  return std::nullopt;
}

void BindToWorkspace(SimStruct* S) {
  detail::BindCallbacks(S, Sizes, detail::InheritSampleTime, Start, Outputs, nullptr, Terminate);
}

}  // namespace sfsim::builtins
