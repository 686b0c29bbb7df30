// MAT-files: version 5 written here, streamed, every write checked; a workspace with a
// variable too large for version 5 (its 32-bit sizes; 2 GiB is the documented limit)
// goes to a MAT 7.3 file (HDF5) through matio instead.
//
// A version 5 file is a 128-byte header and one data element per variable. An element is
// an 8-byte tag (type, byte count) and its data padded to 8 bytes; a variable is an
// miMATRIX element holding its array flags, dimensions, name and then its data: the real
// and imaginary parts of a numeric array, the elements of a cell, the field name length
// and names of a struct followed by every element's fields, each an miMATRIX without name.
#include "engine/results/mat_file.h"

#include <fcntl.h>
#include <matio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/matfile/mat5_format.h"
#include "engine/results/fd_output.h"
#include "engine/results/results.h"

namespace sfsim::results {
namespace {

using namespace mat5;

// A data element of n bytes: its tag and its padded data.
constexpr std::uint64_t ElementBytes(std::uint64_t n) {
  return 8 + Padded(n);
}
// Array flags and two dimensions, each an element of 8 bytes of data.
constexpr std::uint64_t kFlagsAndDims = 16 + 16;

// The class and element type of an array with plain data (numeric, logical, char).
struct Plain {
  std::uint32_t cls;
  DataType type;
  std::size_t bytes;  // of one element
  std::uint32_t flags;
};

bool PlainOf(const mxArray* a, Plain& out) {
  switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS:
      out = {kDoubleClass, kDouble, 8, 0};
      break;
    case mxSINGLE_CLASS:
      out = {kSingleClass, kSingle, 4, 0};
      break;
    case mxINT8_CLASS:
      out = {kInt8Class, kInt8, 1, 0};
      break;
    case mxUINT8_CLASS:
      out = {kUint8Class, kUint8, 1, 0};
      break;
    case mxINT16_CLASS:
      out = {kInt16Class, kInt16, 2, 0};
      break;
    case mxUINT16_CLASS:
      out = {kUint16Class, kUint16, 2, 0};
      break;
    case mxINT32_CLASS:
      out = {kInt32Class, kInt32, 4, 0};
      break;
    case mxUINT32_CLASS:
      out = {kUint32Class, kUint32, 4, 0};
      break;
    case mxINT64_CLASS:
      out = {kInt64Class, kInt64, 8, 0};
      break;
    case mxUINT64_CLASS:
      out = {kUint64Class, kUint64, 8, 0};
      break;
    case mxLOGICAL_CLASS:
      static_assert(sizeof(mxLogical) == 1);
      out = {kUint8Class, kUint8, 1, kLogicalFlag};
      break;
    case mxCHAR_CLASS:
      static_assert(sizeof(mxChar) == 2);
      out = {kCharClass, kUint16, 2, 0};
      break;
    default:
      return false;
  }
  if (mxIsComplex(a)) out.flags |= kComplexFlag;
  return true;
}

[[noreturn]] void Unwritable(const mxArray* a) {
  throw std::runtime_error(std::string("variable of class '") + mxGetClassName(a) +
                           "' cannot be written to a MAT-file");
}

// The longest field name of a struct, plus its terminating zero: the width of the slots
// the names are written in.
std::uint64_t FieldNameWidth(const mxArray* a) {
  std::size_t longest = 0;
  for (int f = 0; f < mxGetNumberOfFields(a); ++f) {
    longest = std::max(longest, std::strlen(mxGetFieldNameByNumber(a, f)));
  }
  return longest + 1;
}

// The byte counts of the miMATRIX elements of a variable, in the order they are written
// (each array before its contents), so that writing needs no second walk of a subtree.
class Sizes {
 public:
  // The data bytes of the miMATRIX element of `a` (null stands for []), named `name`.
  std::uint64_t measure(const mxArray* a, std::size_t nameLength) {
    const std::size_t slot = bytes_.size();
    bytes_.push_back(0);
    std::uint64_t n = kFlagsAndDims + ElementBytes(nameLength);
    if (a == nullptr) {
      n += ElementBytes(0);
    } else if (Plain p{}; PlainOf(a, p)) {
      const std::uint64_t data = std::uint64_t{mxGetNumberOfElements(a)} * p.bytes;
      n += ElementBytes(data) * ((p.flags & kComplexFlag) ? 2 : 1);
      if (mxGetM(a) > INT32_MAX || mxGetN(a) > INT32_MAX) tooLarge_ = true;
    } else if (mxIsCell(a)) {
      for (std::size_t k = 0; k < mxGetNumberOfElements(a); ++k) {
        n += 8 + measure(mxGetCell(a, k), 0);
      }
    } else if (mxIsStruct(a)) {
      const int nf = mxGetNumberOfFields(a);
      n += 8 + ElementBytes(FieldNameWidth(a) * static_cast<std::uint64_t>(nf));
      for (std::size_t k = 0; k < mxGetNumberOfElements(a); ++k) {
        for (int f = 0; f < nf; ++f) n += 8 + measure(mxGetFieldByNumber(a, k, f), 0);
      }
    } else {
      Unwritable(a);
    }
    if (n > UINT32_MAX) tooLarge_ = true;
    bytes_[slot] = n;
    return n;
  }
  // True when some element of the variable does not fit a 32-bit size.
  bool tooLarge() const { return tooLarge_; }
  std::uint64_t next() { return bytes_[next_++]; }

 private:
  std::vector<std::uint64_t> bytes_;
  std::size_t next_ = 0;
  bool tooLarge_ = false;
};

class Mat5Writer {
 public:
  explicit Mat5Writer(FdBuffer& out) : out_(out) {}

  void header() {
    char text[116];
    std::memset(text, ' ', sizeof text);
    const std::time_t now = std::time(nullptr);
    char when[32] = "";
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) {
      std::strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y", &local);
    }
    const std::string line =
        std::string("MATLAB 5.0 MAT-file, written by sfsim, Created on: ") + when;
    std::memcpy(text, line.data(), std::min(line.size(), sizeof text));
    out_.put(text, sizeof text);
    const char subsystem[8] = {};
    out_.put(subsystem, sizeof subsystem);
    const std::uint16_t version = 0x0100;
    const std::uint16_t endian = ('M' << 8) | 'I';  // reads "IM" in this machine's order
    out_.put(&version, 2);
    out_.put(&endian, 2);
  }

  // The miMATRIX element of `a`, its size the next one of `sizes`.
  void matrix(const mxArray* a, const char* name, Sizes& sizes) {
    tag(kMatrix, sizes.next());
    const std::size_t nameLength = std::strlen(name);
    if (a == nullptr) {
      flagsAndDims(kDoubleClass, 0, 0);
      data(kInt8, name, nameLength);
      data(kDouble, nullptr, 0);
      return;
    }
    const std::size_t m = mxGetM(a);
    const std::size_t n = mxGetN(a);
    const std::size_t count = mxGetNumberOfElements(a);
    if (Plain p{}; PlainOf(a, p)) {
      flagsAndDims(p.cls | p.flags, m, n);
      data(kInt8, name, nameLength);
      data(p.type, count ? mxGetData(a) : nullptr, count * p.bytes);
      if (p.flags & kComplexFlag) data(p.type, count ? mxGetImagData(a) : nullptr, count * p.bytes);
    } else if (mxIsCell(a)) {
      flagsAndDims(kCellClass, m, n);
      data(kInt8, name, nameLength);
      for (std::size_t k = 0; k < count; ++k) matrix(mxGetCell(a, k), "", sizes);
    } else if (mxIsStruct(a)) {
      flagsAndDims(kStructClass, m, n);
      data(kInt8, name, nameLength);
      const int nf = mxGetNumberOfFields(a);
      const std::uint64_t width = FieldNameWidth(a);
      // The width of the name slots, as a small element (its 4 bytes inside the tag).
      const std::uint32_t small[2] = {(4u << 16) | kInt32, static_cast<std::uint32_t>(width)};
      out_.put(small, sizeof small);
      tag(kInt8, width * static_cast<std::uint64_t>(nf));
      std::vector<char> slot(width);
      for (int f = 0; f < nf; ++f) {
        std::fill(slot.begin(), slot.end(), '\0');
        const char* field = mxGetFieldNameByNumber(a, f);
        std::memcpy(slot.data(), field, std::strlen(field));
        out_.put(slot.data(), slot.size());
      }
      pad(width * static_cast<std::uint64_t>(nf));
      for (std::size_t k = 0; k < count; ++k) {
        for (int f = 0; f < nf; ++f) matrix(mxGetFieldByNumber(a, k, f), "", sizes);
      }
    } else {
      Unwritable(a);
    }
  }

 private:
  void tag(std::uint32_t type, std::uint64_t bytes) {
    const std::uint32_t t[2] = {type, static_cast<std::uint32_t>(bytes)};
    out_.put(t, sizeof t);
  }

  void pad(std::uint64_t bytes) {
    static constexpr char kZeros[8] = {};
    out_.put(kZeros, Padded(bytes) - bytes);
  }

  void data(std::uint32_t type, const void* p, std::uint64_t bytes) {
    tag(type, bytes);
    if (bytes > 0) out_.put(p, bytes);
    pad(bytes);
  }

  void flagsAndDims(std::uint32_t flags, std::size_t m, std::size_t n) {
    const std::uint32_t f[2] = {flags, 0};
    data(kUint32, f, sizeof f);
    const std::int32_t dims[2] = {static_cast<std::int32_t>(m), static_cast<std::int32_t>(n)};
    data(kInt32, dims, sizeof dims);
  }

  FdBuffer& out_;
};

// The most bytes a variable takes in a version 5 file; SFSIM_TEST_MAT5_LIMIT lowers it
// so that tests reach the MAT 7.3 path with small variables.
std::uint64_t Mat5Limit() {
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
  const char* text = std::getenv("SFSIM_TEST_MAT5_LIMIT");
  if (text == nullptr || *text == '\0') return kLimit;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text, &end, 10);
  return *end == '\0' && n < kLimit ? n : kLimit;
}

struct MatVarDeleter {
  void operator()(matvar_t* v) const { Mat_VarFree(v); }
};
using MatVarPtr = std::unique_ptr<matvar_t, MatVarDeleter>;

struct MatClass {
  matio_classes cls;
  matio_types type;
};

bool NumericClass(mxClassID id, MatClass& out) {
  switch (id) {
    case mxDOUBLE_CLASS:
      out = {MAT_C_DOUBLE, MAT_T_DOUBLE};
      return true;
    case mxSINGLE_CLASS:
      out = {MAT_C_SINGLE, MAT_T_SINGLE};
      return true;
    case mxINT8_CLASS:
      out = {MAT_C_INT8, MAT_T_INT8};
      return true;
    case mxUINT8_CLASS:
      out = {MAT_C_UINT8, MAT_T_UINT8};
      return true;
    case mxINT16_CLASS:
      out = {MAT_C_INT16, MAT_T_INT16};
      return true;
    case mxUINT16_CLASS:
      out = {MAT_C_UINT16, MAT_T_UINT16};
      return true;
    case mxINT32_CLASS:
      out = {MAT_C_INT32, MAT_T_INT32};
      return true;
    case mxUINT32_CLASS:
      out = {MAT_C_UINT32, MAT_T_UINT32};
      return true;
    case mxINT64_CLASS:
      out = {MAT_C_INT64, MAT_T_INT64};
      return true;
    case mxUINT64_CLASS:
      out = {MAT_C_UINT64, MAT_T_UINT64};
      return true;
    default:
      return false;
  }
}

class Converter {
 public:
  // A matio variable for `a` (null stands for []); `name` may be null inside containers.
  MatVarPtr convert(const char* name, const mxArray* a) {
    size_t dims[2] = {0, 0};
    if (a == nullptr) return create(name, MAT_C_DOUBLE, MAT_T_DOUBLE, dims, nullptr, 0);
    dims[0] = mxGetM(a);
    dims[1] = mxGetN(a);
    const size_t n = mxGetNumberOfElements(a);
    const mxClassID id = mxGetClassID(a);
    MatClass mc{};
    if (NumericClass(id, mc)) {
      void* re = n ? mxGetData(a) : nullptr;
      if (!mxIsComplex(a)) return create(name, mc.cls, mc.type, dims, re, MAT_F_DONT_COPY_DATA);
      mat_complex_split_t& split = splits_.emplace_back();
      split.Re = re;
      split.Im = n ? mxGetImagData(a) : nullptr;
      return create(name, mc.cls, mc.type, dims, &split, MAT_F_DONT_COPY_DATA | MAT_F_COMPLEX);
    }
    switch (id) {
      case mxLOGICAL_CLASS:
        static_assert(sizeof(mxLogical) == 1);
        return create(name, MAT_C_UINT8, MAT_T_UINT8, dims, n ? mxGetLogicals(a) : nullptr,
                      MAT_F_DONT_COPY_DATA | MAT_F_LOGICAL);
      case mxCHAR_CLASS:
        return create(name, MAT_C_CHAR, MAT_T_UINT16, dims, n ? mxGetChars(a) : nullptr,
                      MAT_F_DONT_COPY_DATA);
      case mxCELL_CLASS: {
        // matio copies this table of (null) element pointers; the copy is the cell's.
        std::vector<matvar_t*> none(n, nullptr);
        MatVarPtr v = create(name, MAT_C_CELL, MAT_T_CELL, dims, n ? none.data() : nullptr, 0);
        auto** elements = static_cast<matvar_t**>(v->data);
        if (n > 0 && elements == nullptr)
          throw std::runtime_error("matio cannot create a cell array");
        for (size_t i = 0; i < n; ++i) elements[i] = convert(nullptr, mxGetCell(a, i)).release();
        return v;
      }
      case mxSTRUCT_CLASS: {
        const int nf = mxGetNumberOfFields(a);
        std::vector<const char*> names(nf + 1, nullptr);  // null-terminated for matio
        for (int f = 0; f < nf; ++f) names[f] = mxGetFieldNameByNumber(a, f);
        matvar_t* raw = Mat_VarCreateStruct2(name, 2, dims, names.data());
        if (raw == nullptr)
          throw std::runtime_error(std::string("matio cannot create struct ") + (name ? name : ""));
        MatVarPtr v(raw);
        for (size_t i = 0; i < n; ++i) {
          for (int f = 0; f < nf; ++f) {
            MatVarPtr e = convert(names[f], mxGetFieldByNumber(a, i, f));
            matvar_t* old = Mat_VarSetStructFieldByIndex(v.get(), f, i, e.get());
            e.release();
            Mat_VarFree(old);
          }
        }
        return v;
      }
      default:
        throw std::runtime_error(std::string("variable of class '") + mxGetClassName(a) +
                                 "' cannot be written to a MAT-file");
    }
  }

 private:
  MatVarPtr create(const char* name, matio_classes cls, matio_types type, size_t* dims, void* data,
                   int opt) {
    matvar_t* v = Mat_VarCreate(name, cls, type, 2, dims, data, opt);
    if (v == nullptr)
      throw std::runtime_error(std::string("matio cannot create variable ") + (name ? name : ""));
    return MatVarPtr(v);
  }

  // Complex parts must outlive the matio variables that point at them.
  std::deque<mat_complex_split_t> splits_;
};

void CheckMat73(const std::string& file, std::span<const Variable> variables) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0 || st.st_size == 0) {
    throw std::runtime_error("write failed: matio left the MAT 7.3 file empty");
  }
  mat_t* mat = Mat_Open(file.c_str(), MAT_ACC_RDONLY);
  if (mat == nullptr)
    throw std::runtime_error("write failed: the MAT 7.3 file cannot be read back");
  std::vector<std::string> names;  // in the file's own order
  while (matvar_t* v = Mat_VarReadNextInfo(mat)) {
    if (v->name != nullptr) names.emplace_back(v->name);
    Mat_VarFree(v);
  }
  Mat_Close(mat);
  for (const Variable& v : variables) {
    if (std::find(names.begin(), names.end(), v.name) == names.end()) {
      throw std::runtime_error("write failed: variable '" + v.name +
                               "' is missing from the MAT 7.3 file read back");
    }
  }
}

// The MAT 7.3 file through matio in this process.
void WriteMat73Here(const std::string& file, std::span<const Variable> variables) {
  mat_t* mat = Mat_CreateVer(file.c_str(), nullptr, MAT_FT_MAT73);
  if (mat == nullptr) {
    throw std::runtime_error("this build's matio cannot write MAT 7.3 (HDF5) files");
  }
  try {
    for (const Variable& v : variables) {
      Converter converter;
      MatVarPtr var = converter.convert(v.name.c_str(), v.value);
      if (Mat_VarWrite(mat, var.get(), MAT_COMPRESSION_NONE) != 0) {
        throw std::runtime_error("write failed: matio cannot write variable '" + v.name + "'");
      }
    }
  } catch (...) {
    Mat_Close(mat);
    throw;
  }
  if (Mat_Close(mat) != 0) throw std::runtime_error("write failed: matio cannot close the file");
  CheckMat73(file, variables);
}

}  // namespace

std::string Mat5Oversized(std::span<const Variable> variables) {
  const std::uint64_t limit = Mat5Limit();
  for (const Variable& v : variables) {
    Sizes sizes;
    if (sizes.measure(v.value, v.name.size()) > limit || sizes.tooLarge()) return v.name;
  }
  return {};
}

void WriteMat5(FdBuffer& out, std::span<const Variable> variables) {
  Mat5Writer writer(out);
  writer.header();
  for (const Variable& v : variables) {
    Sizes sizes;
    sizes.measure(v.value, v.name.size());
    if (sizes.tooLarge()) {
      throw std::runtime_error("'" + v.name + "' is too large for a version 5 MAT-file");
    }
    writer.matrix(v.value, v.name.c_str(), sizes);
    if (out.error() != 0) break;  // the rest would fail the same way
  }
}

void WriteMat73(const std::string& file, std::span<const Variable> variables) {
  // In a process of its own: after a failed write the HDF5 library keeps a file it cannot
  // close and faults on it when the process ends; a child that leaves with _exit keeps
  // that (and HDF5's own messages) away from sfsim. The child tells why it failed.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    throw std::runtime_error(std::string("cannot start the MAT 7.3 writer: ") +
                             std::strerror(errno));
  }
  if (pid == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDERR_FILENO);
    std::string error;
    try {
      WriteMat73Here(file, variables);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!error.empty()) {
      // The exit status tells the parent it failed even when the reason is lost.
      const ssize_t sent = write(fds[1], error.data(), error.size());
      static_cast<void>(sent);
    }
    _exit(error.empty() ? 0 : 1);
  }
  close(fds[1]);
  std::string error;
  char chunk[512];
  for (;;) {
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    error.append(chunk, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  throw std::runtime_error(error.empty() ? "write failed: the MAT 7.3 writer ended abnormally"
                                         : error);
}

}  // namespace sfsim::results
