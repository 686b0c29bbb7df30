// sfsim._core: the engine of the sfsim command line inside Python. A Job runs one model on
// a thread of its own, so the caller's thread only waits (without the GIL) and stays free
// to take Ctrl-C; the run ends after the step in progress when asked to stop. The
// workspace the run leaves is handed to Python without copying where the layout allows:
// a real array becomes a numpy array over the runtime's own storage, kept alive by a
// capsule that destroys the array with its last view.
//
// The array runtime has one global state, used by one thread at a time: every use holds
// RuntimeLock(). An array whose last view dies while another thread holds the lock (a run
// in progress) is destroyed by the next holder instead.
#include <dlfcn.h>
#include <malloc.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <complex>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/builtins/builtins.h"
#include "engine/builtins/huge_page_allocator.h"
#include "engine/model/model_file.h"
#include "engine/mx/runtime.h"
#include "engine/sim/simulation.h"
#include "tools/block_help.h"
#include "tools/block_reference.h"
#include "tools/model_warnings.h"
#include "tools/progress_bar.h"
#include "tools/response.h"

namespace py = pybind11;

namespace sfsim::python {
namespace {

std::recursive_mutex& RuntimeMutex() {
  static std::recursive_mutex m;
  return m;
}

std::mutex pendingMutex;
std::vector<mxArray*> pendingDestroy;

// Destroys what waited for the runtime; the caller holds RuntimeMutex().
void DestroyPending() {
  std::vector<mxArray*> arrays;
  {
    std::lock_guard<std::mutex> lock(pendingMutex);
    arrays.swap(pendingDestroy);
  }
  for (mxArray* a : arrays) mxDestroyArray(a);
}

void DestroyWhenFree(mxArray* a) {
  std::unique_lock<std::recursive_mutex> lock(RuntimeMutex(), std::try_to_lock);
  if (lock.owns_lock()) {
    DestroyPending();
    mxDestroyArray(a);
  } else {
    std::lock_guard<std::mutex> pending(pendingMutex);
    pendingDestroy.push_back(a);
  }
}

// A taken workspace value, shared by the numpy arrays that view its storage.
struct Root {
  explicit Root(mxArray* a) : array(a) {}
  ~Root() { DestroyWhenFree(array); }
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  mxArray* array;
};
using RootPtr = std::shared_ptr<Root>;

// ---- MATLAB arrays to Python

py::dtype DtypeOf(mxClassID id) {
  switch (id) {
    case mxDOUBLE_CLASS:
      return py::dtype::of<double>();
    case mxSINGLE_CLASS:
      return py::dtype::of<float>();
    case mxINT8_CLASS:
      return py::dtype::of<std::int8_t>();
    case mxUINT8_CLASS:
      return py::dtype::of<std::uint8_t>();
    case mxINT16_CLASS:
      return py::dtype::of<std::int16_t>();
    case mxUINT16_CLASS:
      return py::dtype::of<std::uint16_t>();
    case mxINT32_CLASS:
      return py::dtype::of<std::int32_t>();
    case mxUINT32_CLASS:
      return py::dtype::of<std::uint32_t>();
    case mxINT64_CLASS:
      return py::dtype::of<std::int64_t>();
    case mxUINT64_CLASS:
      return py::dtype::of<std::uint64_t>();
    case mxLOGICAL_CLASS:
      return py::dtype::of<bool>();
    default:
      throw std::runtime_error("no numpy type for this class");
  }
}

// Element k of a real numeric array as a double.
double ElementAsDouble(const void* data, mxClassID id, std::size_t k) {
  switch (id) {
    case mxDOUBLE_CLASS:
      return static_cast<const double*>(data)[k];
    case mxSINGLE_CLASS:
      return static_cast<const float*>(data)[k];
    case mxINT8_CLASS:
      return static_cast<const std::int8_t*>(data)[k];
    case mxUINT8_CLASS:
      return static_cast<const std::uint8_t*>(data)[k];
    case mxINT16_CLASS:
      return static_cast<const std::int16_t*>(data)[k];
    case mxUINT16_CLASS:
      return static_cast<const std::uint16_t*>(data)[k];
    case mxINT32_CLASS:
      return static_cast<const std::int32_t*>(data)[k];
    case mxUINT32_CLASS:
      return static_cast<const std::uint32_t*>(data)[k];
    case mxINT64_CLASS:
      return static_cast<double>(static_cast<const std::int64_t*>(data)[k]);
    case mxUINT64_CLASS:
      return static_cast<double>(static_cast<const std::uint64_t*>(data)[k]);
    default:
      return 0.0;
  }
}

py::object ToPython(const mxArray* a, const RootPtr& root);

// A numeric or logical array, (m, n) in MATLAB's column-major order. Real data is viewed
// in place; complex data (real and imaginary parts apart) is joined into a new array.
py::array NumericArray(const mxArray* a, const RootPtr& root) {
  const auto m = static_cast<py::ssize_t>(mxGetM(a));
  const auto n = static_cast<py::ssize_t>(mxGetN(a));
  const mxClassID id = mxGetClassID(a);
  if (mxIsComplex(a)) {
    const bool single = id == mxSINGLE_CLASS;
    const std::size_t count = mxGetNumberOfElements(a);
    auto fill = [&](auto* out) {
      const void* re = mxGetData(a);
      const void* im = mxGetImagData(a);
      for (std::size_t k = 0; k < count; ++k)
        out[k] = {static_cast<float>(ElementAsDouble(re, id, k)),
                  static_cast<float>(ElementAsDouble(im, id, k))};
    };
    if (single) {
      py::array_t<std::complex<float>, py::array::f_style> out({m, n});
      fill(out.mutable_data());
      return out;
    }
    // Placed for huge pages when large: a fresh log of 10^6 complex samples then costs a
    // few page faults instead of four thousand.
    using Allocator = builtins::detail::HugePageAllocator<std::complex<double>>;
    std::complex<double>* to = Allocator().allocate(count);
    py::capsule owner(to, [](void* p) { std::free(p); });  // as Allocator::deallocate
    if (id == mxDOUBLE_CLASS) {  // the common case, without the per-element switch
      const double* re = mxGetPr(a);
      const double* im = mxGetPi(a);
      for (std::size_t k = 0; k < count; ++k) to[k] = {re[k], im[k]};
    } else {
      const void* re = mxGetData(a);
      const void* im = mxGetImagData(a);
      for (std::size_t k = 0; k < count; ++k)
        to[k] = {ElementAsDouble(re, id, k), ElementAsDouble(im, id, k)};
    }
    constexpr auto kSize = static_cast<py::ssize_t>(sizeof(std::complex<double>));
    return py::array(py::dtype::of<std::complex<double>>(), {m, n}, {kSize, kSize * m}, to, owner);
  }
  const py::dtype dtype = DtypeOf(id);
  if (m * n == 0) return py::array(dtype, {m, n});
  const auto size = static_cast<py::ssize_t>(mxGetElementSize(a));
  py::capsule owner(new RootPtr(root), [](void* p) { delete static_cast<RootPtr*>(p); });
  return py::array(dtype, {m, n}, {size, size * m}, mxGetData(a), owner);
}

// A struct element as a dict of its fields.
py::dict StructElement(const mxArray* a, std::size_t i, const RootPtr& root) {
  py::dict d;
  const int fields = mxGetNumberOfFields(a);
  for (int f = 0; f < fields; ++f)
    d[py::str(mxGetFieldNameByNumber(a, f))] = ToPython(mxGetFieldByNumber(a, i, f), root);
  return d;
}

// numeric -> numpy array; char -> str; 1 x 1 struct -> dict; struct array -> list of
// dicts; cell -> list; a cell or field never set -> None. Arrays are in element order.
py::object ToPython(const mxArray* a, const RootPtr& root) {
  if (a == nullptr) return py::none();
  if (mxIsChar(a)) return py::str(builtins::TextOf(a));
  if (mxIsStruct(a)) {
    const std::size_t count = mxGetNumberOfElements(a);
    if (count == 1) return StructElement(a, 0, root);
    py::list list;
    for (std::size_t i = 0; i < count; ++i) list.append(StructElement(a, i, root));
    return list;
  }
  if (mxIsCell(a)) {
    py::list list;
    for (std::size_t i = 0; i < mxGetNumberOfElements(a); ++i)
      list.append(ToPython(mxGetCell(a, i), root));
    return list;
  }
  if (mxIsNumeric(a) || mxIsLogical(a)) return NumericArray(a, root);
  return py::none();
}

// ---- Python arrays to MATLAB arrays

// An input: times (or none) and values, each row one sample. Its arrays are held here
// and read by the job's thread through the raw pointers taken beforehand, since that
// thread runs without the GIL.
struct Input {
  std::string name;
  py::object keepTime, keepValues;
  const double* time = nullptr;  // `rows` times, or null when none
  const char* values = nullptr;  // rows x cols elements, strides in bytes
  std::size_t rows = 0, cols = 0;
  py::ssize_t rowStride = 0, colStride = 0;
  bool complex = false;
};

// A rows x cols double matrix whose elements are all about to be written (not zeroed
// first).
mxArray* UnsetMatrix(std::size_t rows, std::size_t cols, bool complex) {
  if (rows * cols == 0) return mxCreateDoubleMatrix(rows, cols, complex ? mxCOMPLEX : mxREAL);
  mxArray* a = mxCreateDoubleMatrix(0, 0, mxREAL);
  mxSetM(a, rows);
  mxSetN(a, cols);
  mxSetPr(a, static_cast<double*>(mxMalloc(rows * cols * sizeof(double))));
  if (complex) mxSetPi(a, static_cast<double*>(mxMalloc(rows * cols * sizeof(double))));
  return a;
}

// The values as a double matrix, column-major.
mxArray* MatrixOf(const Input& in) {
  mxArray* a = UnsetMatrix(in.rows, in.cols, in.complex);
  double* re = mxGetPr(a);
  double* im = mxGetPi(a);
  for (std::size_t c = 0; c < in.cols; ++c) {
    const char* column = in.values + static_cast<py::ssize_t>(c) * in.colStride;
    double* to = re + c * in.rows;
    if (in.complex) {
      double* toIm = im + c * in.rows;
      for (std::size_t r = 0; r < in.rows; ++r) {
        const auto* z = reinterpret_cast<const double*>(column + r * in.rowStride);
        to[r] = z[0];
        toIm[r] = z[1];
      }
    } else if (in.rowStride == sizeof(double)) {
      std::memcpy(to, column, in.rows * sizeof(double));
    } else {
      for (std::size_t r = 0; r < in.rows; ++r)
        to[r] = *reinterpret_cast<const double*>(column + r * in.rowStride);
    }
  }
  return a;
}

// A structure with time (time [] when the input has none), as FromWorkspace reads it.
mxArray* StructureOf(const Input& in) {
  const char* fields[] = {"time", "signals"};
  mxArray* s = mxCreateStructMatrix(1, 1, 2, fields);
  const std::size_t n = in.time != nullptr ? in.rows : 0;
  mxArray* time = UnsetMatrix(n, n > 0 ? 1 : 0, false);
  if (n > 0) std::memcpy(mxGetPr(time), in.time, n * sizeof(double));
  mxSetFieldByNumber(s, 0, 0, time);
  const char* signalFields[] = {"values", "dimensions"};
  mxArray* signals = mxCreateStructMatrix(1, 1, 2, signalFields);
  mxSetFieldByNumber(signals, 0, 0, MatrixOf(in));
  mxSetFieldByNumber(signals, 0, 1, mxCreateDoubleScalar(static_cast<double>(in.cols)));
  mxSetFieldByNumber(s, 0, 1, signals);
  return s;
}

// ---- Running

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct ModelSource {
  std::string path;  // a model file, or
  std::string text;  // a model's text
  std::string name;  // of the text, in messages
  LoadOptions load;
  std::vector<std::string> pluginDirs;
};

ModelDesc Load(const ModelSource& m) {
  return m.path.empty() ? loadModelText(m.text, m.name, m.load) : loadModelFile(m.path, m.load);
}

// The array runtime's after-callback hook, as every run of the engine takes it.
HostHooks RuntimeHooks() {
  HostHooks hooks;
  hooks.afterCallback = mx::AfterCallback;
  hooks.pending = mx::CallbackPending();
  return hooks;
}

SimOptions OptionsFor(const ModelSource& m) {
  SimOptions options;
  options.pluginDirs = m.pluginDirs;
  options.hooks = RuntimeHooks();
  options.blameParameters = reference::BlamedParameters;
  return options;
}

class Job {
 public:
  Job(ModelSource source, std::vector<Input> inputs)
      : source_(std::move(source)), inputs_(std::move(inputs)) {}
  ~Job() {
    stop();
    if (thread_.joinable()) {
      py::gil_scoped_release release;
      thread_.join();
    }
    for (const mx::TakenVariable& v : taken_) DestroyWhenFree(v.value);
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  void start() {
    if (thread_.joinable()) throw std::logic_error("the job has started already");
    thread_ = std::thread([this] { work(); });
  }

  // True once the run is over; waits at most `seconds` without the GIL.
  bool wait(double seconds) {
    py::gil_scoped_release release;
    bool done;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done = done_cv_.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)),
                               [this] { return done_; });
    }
    if (done && thread_.joinable()) thread_.join();
    return done;
  }

  void stop() { stop_.store(1); }
  double progress() const { return progress_.load(); }
  std::size_t steps() const { return steps_.load(); }

  std::vector<std::string> takeWarnings() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(warnings_);
    return out;
  }

  // How the run ended: status "ok", "stopped", "model" or "block", with the details.
  py::dict outcome() {
    requireDone();
    py::dict d;
    d["status"] = status_;
    d["message"] = message_;
    d["block"] = block_;
    d["sfunction"] = sfunction_;
    d["block_message"] = blockMessage_;
    d["time"] = ran_ ? py::object(py::float_(lastTime_)) : py::object(py::none());
    d["steps"] = steps_.load();
    d["steps_done"] = stepsDone_;
    d["start"] = start_;
    d["stop"] = stopTime_;
    d["step"] = step_;
    d["run_seconds"] = runSeconds_;
    d["run_cpu_seconds"] = runCpuSeconds_;
    return d;
  }

  // The workspace the run left (the inputs left out), taken once: the names of all its
  // variables, and those `wanted` (all when none are) made Python values. The others are
  // let go unconverted: a long complex log not asked for is not copied.
  py::tuple results(const std::optional<std::vector<std::string>>& wanted) {
    requireDone();
    std::lock_guard<std::recursive_mutex> lock(RuntimeMutex());
    std::vector<std::pair<std::string, RootPtr>> roots;
    for (const mx::TakenVariable& v : taken_)
      roots.emplace_back(v.name, std::make_shared<Root>(v.value));
    taken_.clear();
    py::list names;
    py::dict out;
    for (const auto& [name, root] : roots) {
      const bool input = std::any_of(inputs_.begin(), inputs_.end(),
                                     [&](const Input& in) { return in.name == name; });
      if (input) continue;
      names.append(name);
      if (!wanted || std::find(wanted->begin(), wanted->end(), name) != wanted->end())
        out[py::str(name)] = ToPython(root->array, root);
    }
    return py::make_tuple(names, out);
  }

 private:
  void requireDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!done_) throw std::logic_error("the job is still running");
  }

  void warn(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    warnings_.push_back(text);
  }

  void work() {
    std::lock_guard<std::recursive_mutex> runtime(RuntimeMutex());
    DestroyPending();
    // A block's own warnings (mexWarnMsgTxt) join the compile's, for the warnings module.
    mx::SetWarningSink([](void* job, const char* text) { static_cast<Job*>(job)->warn(text); },
                       this);
    mx::BeginRun();
    try {
      for (const Input& in : inputs_) {
        mxArray* value = StructureOf(in);
        mexPutVariable("caller", in.name.c_str(), value);
        mxDestroyArray(value);  // the workspace adopts it
      }
      simulate();
    } catch (const std::exception& e) {  // a ModelError of the load or compile, or no memory
      status_ = "model";
      message_ = e.what();
    }
    mx::EndRun();
    mx::SetWarningSink(nullptr, nullptr);
    taken_ = mx::TakeVariables();
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    done_cv_.notify_all();
  }

  void simulate() {
    SimOptions options = OptionsFor(source_);
    options.warn = [this](const std::string& text) { warn(text); };
    options.stopRequest = &stop_;
    Simulation sim(Load(source_), std::move(options));
    sim.compile();
    for (const std::string& w : cli::ModelWarnings(sim)) warn(w);
    steps_ = sim.numSteps();
    start_ = sim.startTime();
    stopTime_ = sim.stopTime();
    step_ = sim.baseStep();
    ran_ = true;
    const auto begin = std::chrono::steady_clock::now();
    const double cpuBegin = ThreadCpuSeconds();
    try {
      sim.run([this](double fraction) { progress_.store(fraction); });
    } catch (const BlockError& e) {
      blockFailed(e);
    }
    runCpuSeconds_ = ThreadCpuSeconds() - cpuBegin;
    runSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    stepsDone_ = sim.lastRun().stepsDone;
    lastTime_ = sim.lastRun().lastTime;
    if (status_ == "ok" && sim.lastRun().stopped) status_ = "stopped";
  }

  void blockFailed(const BlockError& e) {
    status_ = "block";
    message_ = e.what();
    block_ = e.block();
    sfunction_ = e.sfunction();
    blockMessage_ = e.message();
  }

  ModelSource source_;
  std::vector<Input> inputs_;
  std::thread thread_;
  std::atomic<int> stop_{0};
  std::atomic<double> progress_{0.0};
  std::atomic<std::size_t> steps_{0};

  std::mutex mutex_;  // done_, warnings_
  std::condition_variable done_cv_;
  bool done_ = false;
  std::vector<std::string> warnings_;

  // Written by the job's thread before done_, read after.
  std::string status_ = "ok";
  std::string message_, block_, sfunction_, blockMessage_;
  bool ran_ = false;
  double lastTime_ = 0, start_ = 0, stopTime_ = 0, step_ = 0, runSeconds_ = 0, runCpuSeconds_ = 0;
  std::size_t stepsDone_ = 0;
  std::vector<mx::TakenVariable> taken_;
};

ModelSource SourceOf(const std::string& path, const std::string& text, const std::string& name,
                     const std::vector<std::string>& sets, std::optional<double> stop,
                     const std::vector<std::string>& pluginDirs) {
  ModelSource m{path, text, name, {}, pluginDirs};
  m.load.sets = sets;
  m.load.stop = stop;
  return m;
}

// `inputs`: (name, time or None, values) with time 1-D float64 and values 2-D float64 or
// complex128, one row per sample (the package checks and converts them).
std::unique_ptr<Job> MakeJob(const std::string& path, const std::string& text,
                             const std::string& name, const std::vector<std::string>& sets,
                             std::optional<double> stop, const std::vector<std::string>& pluginDirs,
                             const py::list& inputs) {
  std::vector<Input> in;
  for (const py::handle item : inputs) {
    const auto t = item.cast<py::tuple>();
    Input x;
    x.name = t[0].cast<std::string>();
    const auto values = t[2].cast<py::array>();
    x.complex = values.dtype().kind() == 'c';
    if (values.ndim() != 2 || values.dtype().kind() != (x.complex ? 'c' : 'f') ||
        values.itemsize() != static_cast<py::ssize_t>(x.complex ? 16 : 8))
      throw py::type_error("input '" + x.name + "': values must be 2-D float64 or complex128");
    x.rows = static_cast<std::size_t>(values.shape(0));
    x.cols = static_cast<std::size_t>(values.shape(1));
    x.rowStride = values.strides(0);
    x.colStride = values.strides(1);
    x.values = static_cast<const char*>(values.data());
    x.keepValues = values;
    if (!t[1].is_none()) {
      const auto time = t[1].cast<py::array>();
      if (time.ndim() != 1 || time.dtype().kind() != 'f' || time.itemsize() != 8 ||
          time.shape(0) != values.shape(0) || time.strides(0) != sizeof(double))
        throw py::type_error("input '" + x.name +
                             "': time must be contiguous float64, one per row");
      x.time = static_cast<const double*>(time.data());
      x.keepTime = time;
    }
    in.push_back(std::move(x));
  }
  return std::make_unique<Job>(SourceOf(path, text, name, sets, stop, pluginDirs), std::move(in));
}

// ---- Compiling only

py::dict PortDict(const PortReport& p, bool input) {
  py::dict d;
  d["port"] = p.port;
  d["type"] = p.dataType;
  d["complex"] = p.complex;
  d["width"] = p.width;
  d["connected"] = p.connected;
  if (input) d["direct_feedthrough"] = p.directFeedThrough;
  return d;
}

// The compile's description, or the error as ("model", message): every fault of the
// compile is a ModelError, a block's own included.
py::dict Check(const std::string& path, const std::string& text, const std::string& name,
               const std::vector<std::string>& sets, std::optional<double> stop,
               const std::vector<std::string>& pluginDirs) {
  const ModelSource source = SourceOf(path, text, name, sets, stop, pluginDirs);
  std::vector<BlockReport> blocks;
  py::dict d;
  std::string status = "ok", message;
  std::vector<std::string> warnings;
  double numbers[3] = {0, 0, 0};
  std::size_t steps = 0;
  std::string file;
  {
    py::gil_scoped_release release;
    std::lock_guard<std::recursive_mutex> runtime(RuntimeMutex());
    DestroyPending();
    // A block's own warnings (mexWarnMsgTxt) join the compile's, for the warnings module.
    mx::SetWarningSink(
        [](void* to, const char* text) {
          static_cast<std::vector<std::string>*>(to)->push_back(text);
        },
        &warnings);
    mx::BeginRun();
    try {
      SimOptions options = OptionsFor(source);
      options.warn = [&warnings](const std::string& w) { warnings.push_back(w); };
      Simulation sim(Load(source), std::move(options));
      sim.compile();
      for (const std::string& w : cli::ModelWarnings(sim)) warnings.push_back(w);
      blocks = sim.report();
      numbers[0] = sim.startTime();
      numbers[1] = sim.stopTime();
      numbers[2] = sim.baseStep();
      steps = sim.numSteps();
      file = sim.model().file;
    } catch (const std::exception& e) {  // a ModelError, or no memory
      status = "model";
      message = e.what();
    }
    mx::EndRun();
    mx::SetWarningSink(nullptr, nullptr);
    mx::ClearWorkspace();
  }
  d["status"] = status;
  d["message"] = message;
  d["warnings"] = warnings;
  if (status != "ok") return d;
  d["file"] = file;
  d["start"] = numbers[0];
  d["stop"] = numbers[1];
  d["step"] = numbers[2];
  d["steps"] = steps;
  py::list list;
  std::vector<std::pair<int, std::string>> order;
  for (const BlockReport& b : blocks) {
    py::dict e;
    e["name"] = b.name;
    e[b.builtin ? "block" : "sfunction"] = b.sfunction;
    e["line"] = b.line;
    e["order"] = b.order;
    e["sample_time"] = b.sampleTime;
    e["offset"] = b.offset;
    e["inherited"] = b.inheritsSampleTime;
    py::list ins, outs;
    for (const PortReport& p : b.inputs) ins.append(PortDict(p, true));
    for (const PortReport& p : b.outputs) outs.append(PortDict(p, false));
    e["inputs"] = ins;
    e["outputs"] = outs;
    list.append(e);
    order.emplace_back(b.order, b.name);
  }
  std::sort(order.begin(), order.end());
  py::list names;
  for (const auto& o : order) names.append(o.second);
  d["blocks"] = list;
  d["order"] = names;
  return d;
}

// ---- The blocks' reference

// The plug-ins found in `pluginDirs` (the package's own first), each asked for its sizes.
std::vector<PluginInfo> ListPlugins(const std::vector<std::string>& pluginDirs) {
  py::gil_scoped_release release;
  std::lock_guard<std::recursive_mutex> runtime(RuntimeMutex());
  DestroyPending();
  mx::BeginRun();
  std::vector<PluginInfo> plugins = listPlugins(pluginDirs, RuntimeHooks());
  mx::EndRun();
  mx::ClearWorkspace();
  return plugins;
}

py::list Blocks(const std::vector<std::string>& pluginDirs) {
  const std::vector<PluginInfo> plugins = ListPlugins(pluginDirs);
  py::list out;
  for (const PluginInfo& p : plugins) {
    const reference::Block* known = reference::FindBlock(p.name);
    py::dict d;
    d["name"] = p.name;
    d["kind"] = "sfunction";
    d["summary"] = known != nullptr ? known->summary : "(not one of the block set)";
    py::list params;
    if (known != nullptr) {
      for (const auto& param : known->params) params.append(param.name);
    }
    d["parameters"] = params;
    d["path"] = p.path;
    out.append(d);
  }
  for (const builtins::BuiltinSpec& b : builtins::AllBuiltins()) {
    py::dict d;
    d["name"] = b.name;
    d["kind"] = "block";
    d["summary"] = b.summary;
    py::list keys;
    for (const builtins::KeySpec& k : b.keys) keys.append(k.name);
    d["parameters"] = keys;
    out.append(d);
  }
  return out;
}

// The text of `sfsim blocks NAME`; raises ValueError naming the closest names.
std::string BlockHelp(const std::string& name, const std::vector<std::string>& pluginDirs) {
  const std::vector<PluginInfo> plugins = ListPlugins(pluginDirs);
  std::ostringstream out;
  std::string error;
  if (!reference::PrintHelp(name, plugins, out, error)) throw py::value_error(error);
  return out.str();
}

// ---- Frequency responses

template <typename Filter>
py::array_t<std::complex<double>> ResponseOf(const Filter& filter,
                                             const py::array_t<double, py::array::forcecast>& f) {
  py::array_t<std::complex<double>> out(f.size());
  const double* in = f.data();
  std::complex<double>* to = out.mutable_data();
  for (py::ssize_t k = 0; k < f.size(); ++k) to[k] = response::ResponseAt(filter, in[k]);
  return out;
}

std::vector<std::complex<double>> ComplexVector(const py::array& a) {
  const auto c = py::array_t<std::complex<double>, py::array::forcecast>::ensure(a);
  if (!c) throw py::type_error("expected numbers");
  return {c.data(), c.data() + c.size()};
}

// Makes the array runtime's mx* functions visible to the plug-ins loaded later: Python
// loads this module and its libraries privately (RTLD_LOCAL), and a plug-in leaves its
// mx* symbols for the process to provide.
void ShareArrayRuntime() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&mxCreateDoubleMatrix), &info) == 0 ||
      info.dli_fname == nullptr ||
      dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL) == nullptr) {
    throw std::runtime_error("sfsim: cannot share the array runtime with the block plug-ins");
  }
}

// glibc raises its mmap threshold after a large block is freed, and then serves the next
// large blocks from the heap: in 4 KiB pages that every run faults in again, where
// mmapped blocks get the huge pages the array runtime asks for. In a Python session (numpy,
// scipy) that halved the speed of a long run's setting up and logging. A fixed threshold
// keeps large blocks mmapped, unless the user set one (MALLOC_MMAP_THRESHOLD_).
void ServeLargeBlocksFromMmap() {
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") == nullptr) mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace
}  // namespace sfsim::python

PYBIND11_MODULE(_core, m) {
  using namespace sfsim::python;
  m.doc() = "The sfsim engine; use the sfsim package, not this module.";
  ShareArrayRuntime();
  ServeLargeBlocksFromMmap();

  py::class_<Job>(m, "Job")
      .def("start", &Job::start)
      .def("wait", &Job::wait, py::arg("seconds"))
      .def("stop", &Job::stop)
      .def("progress", &Job::progress)
      .def("steps", &Job::steps)
      .def("take_warnings", &Job::takeWarnings)
      .def("outcome", &Job::outcome)
      .def("results", &Job::results);
  m.def("job", &MakeJob, py::arg("path"), py::arg("text"), py::arg("name"), py::arg("sets"),
        py::arg("stop"), py::arg("plugin_dirs"), py::arg("inputs"));
  m.def("check", &Check, py::arg("path"), py::arg("text"), py::arg("name"), py::arg("sets"),
        py::arg("stop"), py::arg("plugin_dirs"));
  m.def("blocks", &Blocks, py::arg("plugin_dirs"));
  m.def("block_help", &BlockHelp, py::arg("name"), py::arg("plugin_dirs"));
  m.def(
      "response_tf",
      [](std::vector<double> num, std::vector<double> den,
         const py::array_t<double, py::array::forcecast>& f) {
        return ResponseOf(sfsim::response::TransferFunction{std::move(num), std::move(den)}, f);
      },
      py::arg("num"), py::arg("den"), py::arg("freqs"));
  m.def(
      "response_bank",
      [](const py::array& z, const py::array& w, std::vector<double> r, double d, bool feedback,
         const py::array_t<double, py::array::forcecast>& f) {
        sfsim::response::ResonatorBank bank{ComplexVector(z), ComplexVector(w), std::move(r), d,
                                            feedback};
        return ResponseOf(bank, f);
      },
      py::arg("z"), py::arg("w"), py::arg("r"), py::arg("d"), py::arg("feedback"),
      py::arg("freqs"));
  m.def("progress_line", &sfsim::cli::ProgressLine, py::arg("fraction"), py::arg("elapsed"),
        py::arg("steps"));
}
