/*
 * Walks the element structure of a MAT-file and reports the first fault found, or how many
 * variables it holds, or that the header marks it as HDF5. CheckMatFile maps the file and hands
 * its bytes to CheckMatBytes, which takes byte order and version from the header and then lets one
 * Walker consume the rest. Elements is the cursor of that walk: it cuts views out of the parent's
 * bytes, so just the inflated variables are copied. A broken structure is thrown as a Fault and
 * becomes text in the result, while a failed system call leaves CheckMatFile as a
 * std::runtime_error.
 */
#include "engine/matfile/mat_check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/matfile/mat5_format.h"

namespace sfsim::matfile {
namespace {

using namespace mat5;

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kTagSize = 8;

// Bytes per element of a numeric data type; 0 for the others.
std::size_t SizeOf(std::uint32_t type) {
  // Callers use the 0 as a refusal and test it before they take a remainder by the size.
  switch (type) {
    case kInt8:
    case kUint8:
    case kUtf8:
      return 1;
    case kInt16:
    case kUint16:
    case kUtf16:
      return 2;
    case kInt32:
    case kUint32:
    case kSingle:
    case kUtf32:
      return 4;
    case kDouble:
    case kInt64:
    case kUint64:
      return 8;
    default:
      return 0;
  }
}

// Thrown from any depth of the walk and caught in CheckMatBytes, which puts the variable's number
// in front. It does not derive from std::exception, so a handler for that would miss it.
struct Fault {
  std::string reason;
};

// A view without tag or padding. It points into the mapped file or an inflated buffer and must not
// outlive either.
struct Element {
  std::uint32_t type = 0;
  std::span<const unsigned char> data;
};

// Reads data elements one after another out of the bytes of their parent.
class Elements {
 public:
  Elements(std::span<const unsigned char> bytes, bool swap) : bytes_(bytes), swap_(swap) {}

  bool done() const { return bytes_.empty(); }

  // The next element, with the padding after it (to 8 bytes, but a compressed
  // variable's) skipped.
  Element next(const char* what) {
    // Four bytes are enough to tell the two tag forms apart; each form then checks for the full 8
    // itself.
    if (bytes_.size() < 4) throw Fault{std::string("the file ends inside ") + what};
    const std::uint32_t first = U32(bytes_.data());
    Element e;
    // A regular tag has a type below 65536, so its upper half is zero. With first = 0x00040001 the
    // size is 4 and the type 1 (kInt8), and the data are the four bytes right after this word.
    if ((first >> 16) != 0) {  // small element: type, size and up to 4 bytes in 8
      e.type = first & 0xffff;
      const std::size_t n = first >> 16;
      if (n > 4) throw Fault{std::string("bad small element in ") + what};
      if (bytes_.size() < kTagSize) throw Fault{std::string("the file ends inside ") + what};
      e.data = bytes_.subspan(4, n);
      // The whole 8 bytes are used up, however few of the four data bytes count.
      bytes_ = bytes_.subspan(kTagSize);
      return e;
    }
    if (bytes_.size() < kTagSize) throw Fault{std::string("the file ends inside ") + what};
    e.type = first;
    const std::size_t n = U32(bytes_.data() + 4);
    // Compared by subtraction, which cannot wrap because at least 8 bytes are known to be there.
    if (n > bytes_.size() - kTagSize) {
      throw Fault{std::string(what) + " claims " + std::to_string(n) + " bytes where " +
                  std::to_string(bytes_.size() - kTagSize) + " are left"};
    }
    e.data = bytes_.subspan(kTagSize, n);
    // Padding to a multiple of 8 bytes, where the parent leaves room for it.
    const std::size_t padded = e.type == kCompressed ? n : static_cast<std::size_t>(Padded(n));
    // The last element of a parent may lack its padding. With n = 5 and 13 bytes left, padded is 8
    // but only 5 remain after the tag, so the cursor ends exactly at the end.
    bytes_ = bytes_.subspan(kTagSize + std::min(padded, bytes_.size() - kTagSize));
    return e;
  }

  std::uint32_t U32(const unsigned char* p) const {
    std::uint32_t v;
    // Copied rather than cast, since p may be unaligned: a compressed element is followed by no
    // padding. The caller guarantees four bytes at p.
    std::memcpy(&v, p, 4);
    return swap_ ? __builtin_bswap32(v) : v;
  }
  std::int32_t I32(const unsigned char* p) const { return static_cast<std::int32_t>(U32(p)); }

 private:
  std::span<const unsigned char> bytes_;
  bool swap_;
};

// n * m, or a fault when it does not fit in a size.
std::size_t Times(std::size_t n, std::size_t m) {
  // Dimensions are non-negative 32-bit values, so three large ones are enough to exceed 64 bits; a
  // wrapped product would make a later size comparison meaningless.
  std::size_t out;
  if (__builtin_mul_overflow(n, m, &out)) throw Fault{"an array size overflows"};
  return out;
}

// Holds nothing but the byte order. The position lives in the Elements passed by reference, so a
// nested array gets its own cursor and the parent's stays just behind it.
class Walker {
 public:
  explicit Walker(bool swap) : swap_(swap) {}

  // A variable at the top level: a matrix or a compressed matrix.
  void variable(Elements& top) {
    const Element e = top.next("a variable");
    if (e.type == kCompressed) {
      // Has to live until matrix returns, because every element below is a view into it.
      const std::vector<unsigned char> inflated = Inflate(e.data);
      Elements inner(inflated, swap_);
      // The type needs no test here: Inflate has already refused any tag but kMatrix.
      matrix(inner.next("a compressed variable").data, 0);
      return;
    }
    if (e.type != kMatrix) {
      throw Fault{"an element of type " + std::to_string(e.type) + " where a variable belongs"};
    }
    // Only a nested element may be empty; see nested.
    if (e.data.empty()) throw Fault{"a variable without a header"};
    matrix(e.data, 0);
  }

 private:
  // The inflated bytes of a compressed variable: its tag, then as many bytes as the tag
  // says, inflated no further (a small file may inflate to far more than it claims).
  std::vector<unsigned char> Inflate(std::span<const unsigned char> in) const {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw Fault{"cannot start inflating"};
    // zlib counts in unsigned ints: feed and take a bounded amount at a time.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::vector<unsigned char> out;
    // First just the tag is wanted, then the tag and its data: a tag that says 56 raises this from
    // 8 to 64. The buffer grows by at most kChunk a round, so a huge claim alone allocates little.
    std::size_t want = kTagSize;
    bool sized = false;
    std::size_t consumed = 0;
    int status = Z_OK;
    while (out.size() < want) {
      const std::size_t before = out.size();
      const std::size_t take = std::min(want - before, kChunk);
      // Becomes 0 once the input is used up; zlib may still have output pending, and otherwise its
      // status ends the loop.
      const std::size_t feed = std::min(in.size() - consumed, kChunk);
      out.resize(before + take);
      z.next_in = const_cast<unsigned char*>(in.data() + consumed);
      z.avail_in = static_cast<unsigned>(feed);
      z.next_out = out.data() + before;
      z.avail_out = static_cast<unsigned>(take);
      status = inflate(&z, Z_NO_FLUSH);
      consumed += feed - z.avail_in;
      // Cut back to what was really produced, so that out.size() can be compared with want.
      out.resize(before + take - z.avail_out);
      if (!sized && out.size() >= kTagSize) {
        sized = true;
        Elements tag(out, swap_);
        if (tag.U32(out.data()) != kMatrix) {
          // z_stream has no destructor, and the throw skips the call after the loop.
          inflateEnd(&z);
          throw Fault{"a compressed element holds no array"};
        }
        want = kTagSize + tag.U32(out.data() + 4);
      }
      if (status != Z_OK) break;  // the end, a fault, or no progress possible
    }
    inflateEnd(&z);
    // The size decides, not the status: a stream that ends in the very round that fills the buffer
    // is complete. Z_BUF_ERROR means the input ran out, so it counts as ending early rather than
    // as corrupt.
    if (out.size() < want) {
      throw Fault{status == Z_STREAM_END || status == Z_OK || status == Z_BUF_ERROR
                      ? "a compressed variable ends early"
                      : "a compressed variable is corrupt"};
    }
    return out;
  }

  // The contents of an array element: flags, dimensions, name, then by class.
  void matrix(std::span<const unsigned char> bytes, int depth) {
    // Top-level arrays have depth 0, and depth kMaxMatNesting itself is still accepted. This
    // bounds the recursion through nested and thus the stack.
    if (depth > kMaxMatNesting) {
      throw Fault{"cells or structs nested deeper than " + std::to_string(kMaxMatNesting)};
    }
    Elements parts(bytes, swap_);
    const Element flags = parts.next("an array's flags");
    if (flags.type != kUint32 || flags.data.size() != 8) throw Fault{"bad array flags"};
    // Class and complex flag share the first of the two words.
    const std::uint32_t klass = parts.U32(flags.data.data()) & 0xff;
    const bool complex = (parts.U32(flags.data.data()) & kComplexFlag) != 0;

    const Element dims = parts.next("an array's dimensions");
    // An array has at least two dimensions, hence 8 bytes.
    if (dims.type != kInt32 || dims.data.size() % 4 != 0 || dims.data.size() < 8)
      throw Fault{"bad array dimensions"};
    std::size_t numel = 1;
    std::size_t cols = 0;
    for (std::size_t k = 0; k < dims.data.size(); k += 4) {
      const std::int32_t d = parts.I32(dims.data.data() + k);
      if (d < 0) throw Fault{"a negative array dimension"};
      // The second dimension, needed only for the column starts of a sparse array.
      if (k == 4) cols = static_cast<std::size_t>(d);
      numel = Times(numel, static_cast<std::size_t>(d));
    }
    const Element name = parts.next("an array's name");
    if (name.type != kInt8 && name.type != kUint8) throw Fault{"bad array name"};

    if (klass == kCellClass) {
      // A huge numel does not make this run long: each element uses up at least 8 bytes, and next
      // throws when they run out.
      for (std::size_t i = 0; i < numel; ++i) nested(parts, depth, "a cell element");
    } else if (klass == kStructClass) {
      structure(parts, numel, depth);
    } else if (klass == kCharClass || (klass >= kFirstNumericClass && klass <= kLastNumericClass)) {
      if (klass == kCharClass && complex) throw Fault{"a complex char array"};
      numbers(parts, numel, klass == kCharClass);
      // The imaginary part is a second element of the same count, right after the real one.
      if (complex) numbers(parts, numel, false);
    } else if (klass == kSparseClass) {
      sparse(parts, cols, complex);
    } else {
      throw Fault{"arrays of class " + std::to_string(klass) + " are not supported"};
    }
  }

  // A field or cell element: an array element, possibly empty.
  void nested(Elements& parts, int depth, const char* what) {
    const Element e = parts.next(what);
    if (e.type != kMatrix) throw Fault{std::string(what) + " that is not an array"};
    // An empty matrix element stands for an empty array and has no flags or dimensions to walk.
    if (!e.data.empty()) matrix(e.data, depth + 1);
  }

  // Names lie in slots of equal length, followed by the values. With len = 32 and 64 bytes of
  // names there are 2 fields, so 3 struct elements need 6 nested arrays.
  void structure(Elements& parts, std::size_t numel, int depth) {
    const Element length = parts.next("a struct's field name length");
    if (length.type != kInt32 || length.data.size() != 4) throw Fault{"bad field name length"};
    const std::int32_t len = parts.I32(length.data.data());
    const Element names = parts.next("a struct's field names");
    if (names.type != kInt8 && names.type != kUint8) throw Fault{"bad field names"};
    // A length of 0 or less is accepted only without names, as a struct with no fields; this also
    // keeps the remainder from dividing by zero.
    if (len <= 0 ? !names.data.empty() : names.data.size() % static_cast<std::size_t>(len) != 0)
      throw Fault{"field names do not match their length"};
    const std::size_t fields = len <= 0 ? 0 : names.data.size() / static_cast<std::size_t>(len);
    for (std::size_t f = 0; f < fields; ++f) {
      const auto* name = names.data.data() + f * static_cast<std::size_t>(len);
      // Each slot needs a zero byte, or a name read as a C string would run on into the next slot.
      if (std::memchr(name, 0, static_cast<std::size_t>(len)) == nullptr)
        throw Fault{"a field name without its end"};
    }
    const std::size_t count = Times(numel, fields);
    for (std::size_t i = 0; i < count; ++i) nested(parts, depth, "a struct field");
  }

  // The real or imaginary part of a numeric or char array: exactly numel elements.
  void numbers(Elements& parts, std::size_t numel, bool text) {
    if (numel == 0 && parts.done()) return;  // an empty array may leave its data out
    const Element e = parts.next("an array's data");
    const std::size_t size = SizeOf(e.type);
    // Numbers may be stored in another type than the array's class, so ten doubles kept as kUint8
    // take 10 bytes. The Unicode types, from kUtf8 up, are for text only.
    const bool fits = text ? size > 0 : size > 0 && e.type < kUtf8;
    if (!fits) throw Fault{"data of type " + std::to_string(e.type) + " in a numeric array"};
    if (e.data.size() != Times(numel, size)) {
      throw Fault{"an array of " + std::to_string(numel) + " elements holds " +
                  std::to_string(e.data.size()) + " bytes"};
    }
  }

  void sparse(Elements& parts, std::size_t cols, bool complex) {
    const Element ir = parts.next("a sparse array's row indices");
    const Element jc = parts.next("a sparse array's column starts");
    // Column starts have one entry more than there are columns: 3 columns need 16 bytes.
    if (ir.type != kInt32 || jc.type != kInt32 || ir.data.size() % 4 != 0 ||
        jc.data.size() != Times(cols + 1, 4)) {
      throw Fault{"bad sparse indices"};
    }
    for (int part = 0; part < (complex ? 2 : 1); ++part) {
      const Element e = parts.next("a sparse array's data");
      const std::size_t size = SizeOf(e.type);
      if (size == 0 || e.type >= kUtf8 || e.data.size() % size != 0) throw Fault{"bad sparse data"};
    }
  }

  bool swap_;
};

}  // namespace

MatCheck CheckMatBytes(std::span<const unsigned char> bytes) {
  MatCheck out;
  if (bytes.size() < kHeaderSize) {
    out.fault = "shorter than a MAT-file header";
    return out;
  }
  // The mark is a 16-bit "MI" in the writer's byte order, so it reads "IM" in a little-endian
  // file. It must be settled before the version, which may need swapping too.
  const unsigned char* endian = bytes.data() + 126;
  bool swap;
  if (endian[0] == 'I' && endian[1] == 'M') {
    swap = false;
  } else if (endian[0] == 'M' && endian[1] == 'I') {
    swap = true;
  } else {
    out.fault = "no MAT-file header (version 5 or 7.3)";
    return out;
  }
  std::uint16_t version;
  std::memcpy(&version, bytes.data() + 124, 2);
  if (swap) version = __builtin_bswap16(version);
  // The HDF5 form has no elements of the kind walked below, so only its header is judged.
  if (version == 0x0200) {
    out.layout.hdf5 = true;
    return out;
  }
  if (version != 0x0100) {
    out.fault = "unknown MAT-file version " + std::to_string(version);
    return out;
  }
  try {
    Elements top(bytes.subspan(kHeaderSize), swap);
    Walker walker(swap);
    while (!top.done()) {
      walker.variable(top);
      // Counted only after the variable has passed. If the third is broken this is still 2, and
      // the message below says "variable 3".
      ++out.layout.variables;
    }
  } catch (const Fault& f) {
    out.fault = "variable " + std::to_string(out.layout.variables + 1) + ": " + f.reason;
  }
  return out;
}

namespace {

// Lets a unique_ptr own the descriptor, so that each return and throw after the open closes it.
struct FileCloser {
  void operator()(const int* fd) const {
    close(*fd);
    delete fd;
  }
};

}  // namespace

MatCheck CheckMatFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the S_ISREG test then turns
  // it away.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(path + ": cannot be opened: " + std::strerror(errno));
  const std::unique_ptr<const int, FileCloser> closer(new int(fd));
  struct stat st {};
  if (fstat(fd, &st) != 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return MatCheck{"not a regular file", {}};
  const auto size = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file gets its verdict without a mapping.
  if (size == 0) return CheckMatBytes({});
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) throw std::runtime_error(path + ": " + std::strerror(errno));
  MatCheck check = CheckMatBytes({static_cast<const unsigned char*>(map), size});
  // Only after the walk, whose elements are views into the mapping.
  munmap(map, size);
  return check;
}

}  // namespace sfsim::matfile
