#include "engine/builtins/timed_samples.h"

#include <matio.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/matfile/mat_check.h"

namespace sfsim::builtins::detail {
namespace {

// The class of a variable, as MATLAB names it, for messages.
std::string ClassOf(const matvar_t* v) {
  if (v->isLogical) return "logical";
  static constexpr std::pair<matio_classes, const char*> kNames[] = {
      {MAT_C_DOUBLE, "double"}, {MAT_C_SINGLE, "single"},
      {MAT_C_STRUCT, "struct"}, {MAT_C_CELL, "cell"},
      {MAT_C_CHAR, "char"},     {MAT_C_SPARSE, "sparse"},
      {MAT_C_OBJECT, "object"}, {MAT_C_FUNCTION, "function handle"}};
  for (const auto& [id, name] : kNames) {
    if (v->class_type == id) return name;
  }
  return "an integer class";
}

// Reads one variable and checks it; every message names the file and the variable.
class Reader {
 public:
  Reader(const std::string& file, const std::string& variable)
      : place_("'" + file + "', variable '" + variable + "': ") {}

  [[noreturn]] void fail(const std::string& what) const {
    throw SampleFileError(false, place_ + what);
  }

  // A real or complex double matrix: rows x cols, column-major re and im (im empty
  // when real).
  struct Matrix {
    std::size_t rows = 0, cols = 0;
    const double* re = nullptr;
    const double* im = nullptr;
  };

  Matrix matrix(const matvar_t* v, const std::string& what) const {
    if (v == nullptr) fail("has no " + what);
    if (v->class_type != MAT_C_DOUBLE || v->isLogical)
      fail(what + " is " + ClassOf(v) + ", not a double matrix");
    if (v->rank != 2) fail(what + " has " + std::to_string(v->rank) + " dimensions, not 2");
    Matrix m{v->dims[0], v->dims[1]};
    if (m.rows * m.cols == 0) fail(what + " is empty");
    if (v->isComplex) {
      const auto* split = static_cast<const mat_complex_split_t*>(v->data);
      m.re = static_cast<const double*>(split->Re);
      m.im = static_cast<const double*>(split->Im);
    } else {
      m.re = static_cast<const double*>(v->data);
    }
    if (m.re == nullptr) fail(what + " could not be read");
    return m;
  }

  void times(const double* t, std::size_t n, TimedSamples& out) const {
    out.time.assign(t, t + n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(t[i])) fail("time " + std::to_string(i + 1) + " is not finite");
      if (i > 0 && t[i] < t[i - 1])
        fail("times must not decrease, but time " + std::to_string(i + 1) + " comes before time " +
             std::to_string(i));
    }
  }

  // Columns [first, first + width) of `m` as the samples, row by row.
  static void samples(const Matrix& m, std::size_t first, TimedSamples& out) {
    out.width = m.cols - first;
    out.complex = m.im != nullptr;
    // Column by column: the file's order is read straight through, a recording of a
    // million samples in a few milliseconds.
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

  TimedSamples fromStruct(matvar_t* v) const {
    if (v->rank != 2 || v->dims[0] * v->dims[1] != 1) fail("is a struct array, not one struct");
    const Matrix time = matrix(Mat_VarGetStructFieldByName(v, "time", 0), "field 'time'");
    if (time.rows != 1 && time.cols != 1) fail("field 'time' is not a vector");
    if (time.im != nullptr) fail("field 'time' is complex");
    matvar_t* signals = Mat_VarGetStructFieldByName(v, "signals", 0);
    if (signals == nullptr || signals->class_type != MAT_C_STRUCT)
      fail("has no struct field 'signals' (a structure with time has time and signals.values)");
    const Matrix values =
        matrix(Mat_VarGetStructFieldByName(signals, "values", 0), "field 'signals.values'");
    const std::size_t n = time.rows * time.cols;
    if (values.rows != n)
      fail("signals.values has " + std::to_string(values.rows) + " rows but time has " +
           std::to_string(n) + " elements");
    TimedSamples out;
    times(time.re, n, out);
    samples(values, 0, out);
    return out;
  }

  TimedSamples fromMatrix(matvar_t* v) const {
    const Matrix m = matrix(v, "value");
    if (m.cols < 2)
      fail("has " + std::to_string(m.cols) +
           " column; expected a first column of times and a column per element");
    if (m.im != nullptr) {
      for (std::size_t r = 0; r < m.rows; ++r) {
        if (m.im[r] != 0.0) fail("time " + std::to_string(r + 1) + " (column 1) is complex");
      }
    }
    TimedSamples out;
    times(m.re, m.rows, out);
    samples(m, 1, out);
    return out;
  }

  TimedSamples read(const std::string& file, const std::string& variable) const {
    // matio trusts the sizes a file claims: a damaged file is refused before it reads.
    matfile::MatCheck check;
    try {
      check = matfile::CheckMatFile(file);
    } catch (const std::runtime_error&) {
      throw SampleFileError(true, "cannot open '" + file + "' as a MAT-file");
    }
    if (check.fault)
      throw SampleFileError(true, "'" + file + "' is not a readable MAT-file: " + *check.fault);
    std::unique_ptr<mat_t, int (*)(mat_t*)> mat(Mat_Open(file.c_str(), MAT_ACC_RDONLY), Mat_Close);
    if (!mat) throw SampleFileError(true, "cannot open '" + file + "' as a MAT-file");
    std::unique_ptr<matvar_t, void (*)(matvar_t*)> v(Mat_VarRead(mat.get(), variable.c_str()),
                                                     Mat_VarFree);
    if (!v) throw SampleFileError(false, "'" + file + "' has no variable '" + variable + "'");
    if (v->class_type == MAT_C_STRUCT) return fromStruct(v.get());
    if (v->class_type != MAT_C_DOUBLE || v->isLogical)
      fail("is " + ClassOf(v.get()) +
           "; expected a structure with time or a double matrix [time, values...]");
    return fromMatrix(v.get());
  }

 private:
  std::string place_;
};

// What tells one state of a file from another without reading it.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

bool StampOf(const std::string& file, FileStamp& stamp) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  stamp = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  return true;
}

struct LastRead {
  std::string file, variable;
  FileStamp stamp;
  std::shared_ptr<const TimedSamples> samples;
};

std::mutex lastReadMutex;
LastRead lastRead;

}  // namespace

std::shared_ptr<const TimedSamples> ReadTimedSamples(const std::string& file,
                                                     const std::string& variable) {
  FileStamp before;
  const bool stamped = StampOf(file, before);
  {
    std::lock_guard<std::mutex> lock(lastReadMutex);
    if (stamped && lastRead.samples && lastRead.file == file && lastRead.variable == variable &&
        lastRead.stamp == before) {
      return lastRead.samples;
    }
  }
  auto samples = std::make_shared<const TimedSamples>(Reader(file, variable).read(file, variable));
  // A file written while it was read is not kept: its stamp no longer tells what was read.
  FileStamp after;
  if (stamped && StampOf(file, after) && after == before) {
    std::lock_guard<std::mutex> lock(lastReadMutex);
    lastRead = {file, variable, before, samples};
  }
  return samples;
}

void ForgetTimedSamples(const std::shared_ptr<const TimedSamples>& samples) {
  std::lock_guard<std::mutex> lock(lastReadMutex);
  if (samples != nullptr && lastRead.samples == samples) lastRead = LastRead{};
}

}  // namespace sfsim::builtins::detail
