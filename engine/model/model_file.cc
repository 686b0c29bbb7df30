/*
 * Turns the JSON text of a model into a ModelDesc and reports faults as a ModelError that starts
 * with their place. The text is parsed twice: a SAX pass records where each element stands and
 * refuses bad syntax, then a DOM is built from it. Loader checks the block names, writes the --set
 * options into the DOM, converts the values to mxArrays, and last looks at sinks and lines; the
 * order matters, since later steps index what earlier ones checked. Value code throws a ValueError
 * holding a JSON pointer, which Loader turns into a file line or the option that wrote the value.
 */
#include "engine/model/model_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <unordered_map>
#include <utility>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/builtins/builtins.h"
#include "engine/builtins/keys.h"
#include "engine/builtins/numeric_class.h"
#include "engine/sim/simulation.h"
#include "engine/sim/suggest.h"

namespace sfsim {
namespace {

using json = nlohmann::json;
using builtins::BuiltinSpec;
using builtins::KeyKind;

// ---------------------------------------------------------------------------------
// Places. nlohmann's DOM keeps no positions, so a SAX pass over the same text records
// the byte offset of every element, found again by its JSON pointer
// ("/blocks/2/parameters/0"). Each element is kept as a link to its parent and its own
// key or index, never as its whole pointer, so the index grows with the text however deep
// it nests; and nesting is bounded, so a hostile file cannot make the loader recurse
// without end.

constexpr std::size_t kMaxNesting = 64;

// Reads the text like a plain pointer, remembering how far the parser has read.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // The parser works on its own copies of the iterator. The copies share one `furthest`, so their
  // progress still reaches the variable that PositionIndex reads.
  CountingIterator(const char* p, const char** furthest) : p_(p), furthest_(furthest) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    // The mark moves forward only, so a copy that lags behind cannot pull it back.
    if (p_ > *furthest_) *furthest_ = p_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& other) const { return p_ == other.p_; }
  bool operator!=(const CountingIterator& other) const { return p_ != other.p_; }

 private:
  const char* p_;
  const char** furthest_;
};

// Escapes a key as JSON pointers require, so that a '/' inside it is not taken for a separator:
// "a/b~" becomes "a~1b~0". Paths built from keys of the file must go through here, or offsetOf
// splits them in the wrong place.
std::string EscapePointer(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// The reverse of EscapePointer, done in one pass from the left so that nothing is unescaped twice:
// "~01" gives "~1", not "/". A '~' that starts no escape is kept as it is.
std::string UnescapePointer(std::string_view segment) {
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '~' && i + 1 < segment.size() &&
        (segment[i + 1] == '0' || segment[i + 1] == '1')) {
      out += segment[++i] == '0' ? '~' : '/';
    } else {
      out += segment[i];
    }
  }
  return out;
}

// A fault found by the SAX pass. The offset counts bytes from 0; indexPositions turns it into a
// line and a column.
struct SyntaxError {
  std::size_t offset = 0;
  std::string message;
  bool syntax = true;  // false: the text is well formed but refused
};

// The offsets of a text's elements, each found by its parent and its key or index.
class ElementPlaces {
 public:
  static constexpr std::size_t kRoot = 0;

  // Adds an element under `parent` (kNone for the root); its id.
  std::size_t add(std::size_t parent, std::string segment, std::size_t offset) {
    // Ids count up from 0 in the order of adding, so the root must be added first to get the id
    // kRoot, where offsetOf starts.
    const std::size_t id = offsets_.size();
    offsets_.push_back(offset);
    if (parent != kNone) children_.emplace(Child{parent, std::move(segment)}, id);
    return id;
  }

  // The offset of the element at `pointer`; when the text has no such element, the
  // offset of its nearest ancestor if `nearest`, else nothing.
  std::optional<std::size_t> offsetOf(std::string_view pointer, bool nearest) const {
    // Nothing has been recorded yet, so there is not even a root to fall back on.
    if (offsets_.empty()) return std::nullopt;
    std::size_t id = kRoot;
    while (!pointer.empty()) {
      if (pointer[0] != '/') return std::nullopt;
      pointer.remove_prefix(1);
      // The last segment has no '/' after it; find then gives npos and min cuts that to the rest.
      // For "/blocks/2" the first round takes "blocks" (end is 6) and leaves "/2" for the next.
      const std::size_t end = std::min(pointer.find('/'), pointer.size());
      auto it = children_.find(Child{id, UnescapePointer(pointer.substr(0, end))});
      if (it == children_.end()) {
        if (!nearest) return std::nullopt;
        // Keeps the id reached so far: asked for "/blocks/2/priority" in a block without that key,
        // the answer is the offset of block 2.
        break;
      }
      id = it->second;
      pointer.remove_prefix(end);
    }
    return offsets_[id];
  }

  // The largest size_t, which no id reaches, since ids are indexes into offsets_.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

 private:
  // A list index is stored as its decimal text. It cannot clash with a key such as "0", because
  // one parent is either a list or an object.
  struct Child {
    std::size_t parent;
    std::string segment;
    bool operator==(const Child&) const = default;
  };
  struct ChildHash {
    std::size_t operator()(const Child& c) const {
      // The parent takes part in the hash because the same segment, such as "name", comes back
      // under every block.
      return std::hash<std::string>()(c.segment) * 31 + c.parent;
    }
  };
  std::vector<std::size_t> offsets_;  // by id
  std::unordered_map<Child, std::size_t, ChildHash> children_;
};

// Receives the parser's events. Each value, whether scalar, list or object, is recorded once
// through next(); a key is only remembered until its value arrives. Returning false stops the
// parser, and each handler that does so has set `error` first.
class PositionIndex : public nlohmann::json_sax<json> {
 public:
  PositionIndex(std::string_view text, const char* const* read) : text_(text), read_(read) {}

  ElementPlaces places;
  std::optional<SyntaxError> error;

  bool null() override { return mark(); }
  bool boolean(bool) override { return mark(); }
  bool number_integer(number_integer_t) override { return mark(); }
  bool number_unsigned(number_unsigned_t) override { return mark(); }
  bool number_float(number_float_t, const string_t&) override { return mark(); }
  bool string(string_t&) override { return mark(); }
  bool binary(binary_t&) override { return mark(); }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& key) override {
    // Keys come only inside an object, whose frame open() has pushed, so the stack is not empty
    // here.
    Frame& top = stack_.back();
    if (!top.keys.insert(key).second) {
      // The DOM parser would accept both keys and silently keep a single value, so this pass is
      // where the repeat has to be caught.
      error = SyntaxError{here(), "duplicate key \"" + key + "\""};
      return false;
    }
    top.pendingKey = key;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // nlohmann's text: "[json.exception.parse_error.101] parse error at line 1,
    // column 2: syntax error while parsing value - ...". Keep what follows the place.
    std::string message = ex.what();
    const std::size_t column = message.find("column ");
    const std::size_t colon = column == std::string::npos ? column : message.find(": ", column);
    if (colon != std::string::npos) message = message.substr(colon + 2);
    // nlohmann counts the characters read, the faulty one included, so the offset is one less; 0
    // stays 0 instead of wrapping round.
    error = SyntaxError{position > 0 ? position - 1 : 0, message};
    return false;
  }

 private:
  // One open list or object. `id` is the parent given to the elements inside it; `nextIndex`
  // serves lists, while `pendingKey` and `keys` serve objects.
  struct Frame {
    bool object;
    std::size_t id;
    std::size_t nextIndex;
    std::string pendingKey;
    std::set<std::string> keys;
  };

  // The offset of the last character of the token just read. A number is only known
  // to end when the character after it has been read, so step back over that one.
  std::size_t here() const {
    // *read_ stands one past the last character read. In {"a": 12, "b": 3} the parser has read the
    // comma at offset 8 before it reports 12, so pos starts at 8 and steps back to 7, the digit 2.
    std::size_t pos = static_cast<std::size_t>(*read_ - text_.data());
    if (pos > 0) --pos;
    while (pos > 0 && std::strchr(" \t\r\n,]}:", text_[pos]) != nullptr) --pos;
    return pos;
  }

  // Records the element that starts now; its id.
  std::size_t next() {
    // No frame is open only for the outermost value, so this is the root, and it gets id 0.
    if (stack_.empty()) return places.add(ElementPlaces::kNone, {}, here());
    Frame& top = stack_.back();
    // The key may be moved out, since the next key event fills pendingKey again. In a list the
    // third element gets the segment "2".
    return places.add(
        top.id, top.object ? std::move(top.pendingKey) : std::to_string(top.nextIndex++), here());
  }

  bool open(bool object) {
    // stack_ holds the containers that are open now, so a 64th level still opens and a 65th is
    // refused.
    if (stack_.size() == kMaxNesting) {
      error = SyntaxError{
          here(), "lists and objects nest deeper than " + std::to_string(kMaxNesting) + " levels",
          false};
      return false;
    }
    // The id has to be taken before the push: next() reads the parent from the top of the stack,
    // and afterwards the new frame would be its own parent.
    const std::size_t id = next();
    stack_.push_back(Frame{object, id, 0, {}, {}});
    return true;
  }

  // A scalar has no children, so it gets a place but no frame.
  bool mark() {
    next();
    return true;
  }

  std::string_view text_;
  const char* const* read_;
  std::vector<Frame> stack_;
};

// ---------------------------------------------------------------------------------
// Dialog values.

struct MxDeleter {
  void operator()(mxArray* a) const {
    if (a) mxDestroyArray(a);
  }
};
using MxPtr = std::unique_ptr<mxArray, MxDeleter>;

// A fault inside a value: the pointer of the element at fault and what is wrong.
struct ValueError {
  // A full pointer from the document's root that begins with the path the value was read under;
  // addParam cuts that beginning off to name the part.
  std::string path;
  std::string message;
};

// Names a value for the "got ..." end of a message. A text is quoted whole; line breaks in it are
// blanked later, by Loader::fail.
std::string Describe(const json& v) {
  if (v.is_string()) return "the text \"" + v.get<std::string>() + "\"";
  if (v.is_object()) return "an object";
  if (v.is_array()) return "a list";
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_null()) return "null";
  return "a number";
}

// A real matrix read from JSON, column-major.
struct Numbers {
  // Both stay 0 for an empty list, which becomes a 0x0 matrix.
  std::size_t rows = 0;
  std::size_t cols = 0;
  // Element (i, j), counted from 0, is data[j * rows + i], the order in which mxArrays store it.
  std::vector<double> data;
  bool plainList = false;  // written as [a, b, c] (or a lone number)
};

// JSON has no literals for NaN and the infinities, so three texts stand for them, matched exactly:
// "nan" or "+Inf" is not a number here. When the result is false, *out is left untouched.
bool NumberOf(const json& v, bool allowBool, double* out) {
  if (v.is_number()) {
    *out = v.get<double>();
    return true;
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (s == "NaN") {
      *out = std::numeric_limits<double>::quiet_NaN();
    } else if (s == "Inf") {
      *out = std::numeric_limits<double>::infinity();
    } else if (s == "-Inf") {
      *out = -std::numeric_limits<double>::infinity();
    } else {
      return false;
    }
    return true;
  }
  // Callers allow booleans only where the target class is logical; elsewhere true is refused
  // rather than quietly becoming 1.
  if (allowBool && v.is_boolean()) {
    *out = v.get<bool>() ? 1.0 : 0.0;
    return true;
  }
  return false;
}

// The hint about the special texts appears only when a text was given, so "nan" is answered with
// the spellings that work.
double ElementOf(const json& v, const std::string& path, bool allowBool) {
  double x = 0.0;
  if (NumberOf(v, allowBool, &x)) return x;
  throw ValueError{path, std::string("expected a number") +
                             (v.is_string() ? " (or \"NaN\", \"Inf\", \"-Inf\")" : "") + ", got " +
                             Describe(v)};
}

// The first element decides how a list is read: a list there means a matrix given row by row,
// anything else a plain 1xN list. Later elements must be of the same sort, so [1, [2]] and [[1],
// 2] are both refused.
Numbers NumbersOf(const json& v, const std::string& path, bool allowBool) {
  Numbers m;
  if (!v.is_array()) {
    m.rows = m.cols = 1;
    m.plainList = true;
    m.data.push_back(ElementOf(v, path, allowBool));
    return m;
  }
  if (v.empty()) return m;
  if (!v[0].is_array()) {
    m.rows = 1;
    m.cols = v.size();
    m.plainList = true;
    for (std::size_t j = 0; j < v.size(); ++j) {
      const std::string at = path + "/" + std::to_string(j);
      if (v[j].is_array()) throw ValueError{at, "a list mixes numbers and rows"};
      m.data.push_back(ElementOf(v[j], at, allowBool));
    }
    return m;
  }
  // The width comes from the first row. For [[]] it is 0, so data stays empty and the loop then
  // refuses row 1 as empty.
  m.rows = v.size();
  m.cols = v[0].size();
  m.data.resize(m.rows * m.cols);
  for (std::size_t i = 0; i < m.rows; ++i) {
    const json& row = v[i];
    const std::string at = path + "/" + std::to_string(i);
    if (!row.is_array()) throw ValueError{at, "a list mixes rows and numbers"};
    if (row.empty()) throw ValueError{at, "row " + std::to_string(i + 1) + " is empty"};
    // The fault is put on the whole matrix, not on the row, because the message compares two rows
    // by number.
    if (row.size() != m.cols) {
      throw ValueError{path, "row " + std::to_string(i + 1) + " has " + std::to_string(row.size()) +
                                 " elements, row 1 has " + std::to_string(m.cols)};
    }
    for (std::size_t j = 0; j < m.cols; ++j) {
      const std::string element = at + "/" + std::to_string(j);
      if (row[j].is_array()) throw ValueError{element, "a matrix has rows of numbers only"};
      // Turns the file's row order into column order: [[1, 2], [3, 4], [5, 6]] is 3x2, so the 5 (i
      // = 2, j = 0) goes to 2 and the 2 (i = 0, j = 1) goes to 3, which gives 1, 3, 5, 2, 4, 6.
      m.data[j * m.rows + i] = ElementOf(row[j], element, allowBool);
    }
  }
  return m;
}

std::string ShapeOf(const Numbers& m) {
  return std::to_string(m.rows) + "x" + std::to_string(m.cols);
}

// A plain list is a column where one element per row is meant.
void ListAsColumn(Numbers& m) {
  // Only the shape changes: a 1xN row and an Nx1 column hold their data in the same order.
  if (m.plainList) std::swap(m.rows, m.cols);
}

// With the sizes equal and each wanted key present there is no room for an extra one. This relies
// on `keys` naming no key twice.
bool HasExactly(const json& object, std::initializer_list<const char*> keys) {
  if (object.size() != keys.size()) return false;
  for (const char* k : keys) {
    if (!object.contains(k)) return false;
  }
  return true;
}

// {"re": x, "im": y}: both parts of one shape.
std::pair<Numbers, Numbers> ComplexParts(const json& v, const std::string& path, bool column) {
  // Both keys must be there, since reading a missing key of a const json is undefined; callers
  // test with HasExactly first.
  Numbers re = NumbersOf(v["re"], path + "/re", false);
  Numbers im = NumbersOf(v["im"], path + "/im", false);
  if (column) {
    // Turned before the shapes are compared, so with `column` a "re" of [1, 2] goes together with
    // an "im" of [[1], [2]]: both are 2x1.
    ListAsColumn(re);
    ListAsColumn(im);
  }
  if (re.rows != im.rows || re.cols != im.cols) {
    throw ValueError{path, "\"re\" is " + ShapeOf(re) + " but \"im\" is " + ShapeOf(im) +
                               "; both parts must have one shape"};
  }
  return {std::move(re), std::move(im)};
}

std::string ClassNames() {
  return "single, int8, uint8, int16, uint16, int32, uint32, logical (or double)";
}

// Builds an array of a named class from {"class": ..., "value": ...}, after the caller has checked
// that exactly these two keys are present. The value is read as doubles first and then stored
// element by element in the class's own type.
MxPtr ClassValue(const json& v, const std::string& path, bool column) {
  const json& name = v["class"];
  const NumericClass* cls =
      name.is_string() ? FindNumericClass(name.get_ref<const std::string&>()) : nullptr;
  if (!cls) {
    throw ValueError{path + "/class", "unknown class " +
                                          (name.is_string() ? "\"" + name.get<std::string>() + "\""
                                                            : Describe(name)) +
                                          "; one of " + ClassNames()};
  }
  const json& value = v["value"];
  const std::string at = path + "/value";
  // Logical is the special case throughout: it accepts true and false as elements, cannot be
  // complex and has its own create and access functions.
  const bool logical = cls->id == mxLOGICAL_CLASS;
  Numbers re;
  Numbers im;
  bool complex = false;
  if (value.is_object()) {
    if (logical || !HasExactly(value, {"re", "im"})) {
      throw ValueError{at, logical ? "a logical value cannot be complex"
                                   : "the value of a class is a number, a row, a matrix or "
                                     "{\"re\": ..., \"im\": ...}"};
    }
    std::tie(re, im) = ComplexParts(value, at, column);
    complex = true;
  } else {
    re = NumbersOf(value, at, logical);
    if (column) ListAsColumn(re);
  }
  // MATLAB refuses logical(NaN) too. The test runs before the array is made, and the fault names
  // the whole value, not the element.
  if (logical) {
    for (double x : re.data) {
      if (std::isnan(x)) throw ValueError{at, "NaN cannot be converted to logical"};
    }
  }
  MxPtr a(logical ? mxCreateLogicalMatrix(re.rows, re.cols)
                  : mxCreateNumericMatrix(re.rows, re.cols, cls->id, complex ? mxCOMPLEX : mxREAL));
  // Byte pointers, so that element i of any class lies at i * cls->size. Real and imaginary parts
  // are separate blocks of memory; `imag` stays null for a real array.
  auto* real = static_cast<unsigned char*>(logical ? static_cast<void*>(mxGetLogicals(a.get()))
                                                   : mxGetData(a.get()));
  auto* imag = static_cast<unsigned char*>(complex ? mxGetImagData(a.get()) : nullptr);
  for (std::size_t i = 0; i < re.data.size(); ++i) {
    StoreAs(cls->id, re.data[i], real + i * cls->size);
    // im has as many elements as re, because ComplexParts has refused unequal shapes.
    if (imag) StoreAs(cls->id, im.data[i], imag + i * cls->size);
  }
  return a;
}

// `im` is null for a real matrix; otherwise it must have the shape of `re`, since both are copied
// into one array without another check.
MxPtr DoubleArray(const Numbers& re, const Numbers* im) {
  MxPtr a(mxCreateDoubleMatrix(re.rows, re.cols, im ? mxCOMPLEX : mxREAL));
  // An empty matrix may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!re.data.empty()) {
    std::memcpy(mxGetPr(a.get()), re.data.data(), re.data.size() * sizeof(double));
    if (im) std::memcpy(mxGetPi(a.get()), im->data.data(), im->data.size() * sizeof(double));
  }
  return a;
}

// One dialog value. With `column`, a plain list [a, b, c] is a 3 x 1 column.
MxPtr DialogValue(const json& v, const std::string& path, bool column) {
  if (v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    // A MATLAB text ends at a NUL: the rest would be dropped without a word.
    if (text.find('\0') != std::string::npos) {
      throw ValueError{path, "a text cannot hold a NUL character (\\u0000)"};
    }
    return MxPtr(mxCreateString(text.c_str()));
  }
  if (v.is_number() || v.is_array()) {
    // Booleans are not allowed here: [1, true] is refused at its second element, and logical
    // values have to be written with a class.
    Numbers m = NumbersOf(v, path, false);
    if (column) ListAsColumn(m);
    return DoubleArray(m, nullptr);
  }
  if (v.is_object()) {
    // The key set must match exactly, so {"re": 1, "im": 2} plus any third key falls through to
    // the fault below.
    if (HasExactly(v, {"re", "im"})) {
      auto [re, im] = ComplexParts(v, path, column);
      return DoubleArray(re, &im);
    }
    if (HasExactly(v, {"class", "value"})) return ClassValue(v, path, column);
    throw ValueError{path,
                     "an object here is {\"re\": ..., \"im\": ...} (complex) or "
                     "{\"class\": ..., \"value\": ...} (another numeric class)"};
  }
  // Reached by true, false and null, which have no meaning as a bare dialog value.
  throw ValueError{path, Describe(v) +
                             " is not a value here; use a number, a text, a list, "
                             "{\"re\", \"im\"} or {\"class\", \"value\"}"};
}

// MATLAB's rule for a struct field name; the array runtime refuses any other.
bool IsFieldName(const std::string& name) {
  // The cast matters: isalpha is undefined for the negative values that a char above 0x7f can
  // have.
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  return !name.empty() && letter(name[0]) && std::all_of(name.begin(), name.end(), [&](char c) {
    return letter(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '_';
  });
}

// `kind` decides what shape is accepted: Text takes a string only, Rows turns [1, 2, 3] into a 3x1
// column, Fields makes a 1x1 struct, and Value takes any dialog value, with a plain list staying a
// 1xN row.
MxPtr KeyValue(const json& v, const std::string& path, KeyKind kind) {
  switch (kind) {
    case KeyKind::Text:
      if (!v.is_string()) throw ValueError{path, "expected a text, got " + Describe(v)};
      return DialogValue(v, path, false);
    case KeyKind::Rows:
      return DialogValue(v, path, true);
    case KeyKind::Fields: {
      if (!v.is_object()) {
        throw ValueError{path, "expected an object of field name -> value, got " + Describe(v)};
      }
      std::vector<std::string> names;
      for (const auto& item : v.items()) {
        // Names are checked before the struct is made, so the fault can point at the key in the
        // file.
        if (!IsFieldName(item.key())) {
          throw ValueError{path + "/" + EscapePointer(item.key()),
                           "a field name is a letter, then letters, digits or underscores"};
        }
        names.push_back(item.key());
      }
      // These pointers borrow from the strings in `names`, so they are collected only once `names`
      // is complete; growing it afterwards could move the strings and leave the pointers dangling.
      std::vector<const char*> cnames;
      for (const std::string& n : names) cnames.push_back(n.c_str());
      // json keeps an object's keys sorted, so the fields are in that order and not in the order
      // of the file. An empty object gives a struct without fields.
      MxPtr s(mxCreateStructMatrix(1, 1, static_cast<int>(cnames.size()), cnames.data()));
      for (std::size_t i = 0; i < names.size(); ++i) {
        MxPtr field = DialogValue(v[names[i]], path + "/" + EscapePointer(names[i]), false);
        // The struct owns the field from here on. If a later field throws, `s` is destroyed
        // together with the fields already set.
        mxSetFieldByNumber(s.get(), 0, static_cast<int>(i), field.release());
      }
      return s;
    }
    case KeyKind::Value:
      break;
  }
  return DialogValue(v, path, false);
}

// ---------------------------------------------------------------------------------
// The model.

bool IsDigits(std::string_view s) {
  // Nine digits at most: 999999999 fits an int, so the stoi and stol calls behind this test cannot
  // overflow and throw.
  return !s.empty() && s.size() <= 9 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A part of a value in MATLAB's notation: "2/0" -> "(3,1)", "re/1" -> "re(2)".
std::string ElementName(const std::string& pointer) {
  // Indexes are gathered until a name or the end closes the bracket. "value/re/1" gives "value",
  // then "value.re", then "value.re(2)".
  std::string out;
  std::string index;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = pointer.find('/', start);
    // For the last segment `slash` is npos; the count is then far too large and substr takes what
    // is left.
    const std::string segment = pointer.substr(start, slash - start);
    if (IsDigits(segment)) {
      // Pointers count from 0, MATLAB from 1.
      index += (index.empty() ? "" : ",") + std::to_string(std::stol(segment) + 1);
    } else {
      if (!index.empty()) out += "(" + index + ")";
      index.clear();
      out += (out.empty() ? "" : ".") + segment;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (!index.empty()) out += "(" + index + ")";
  return out;
}

std::vector<std::string> KeyNames(const BuiltinSpec& spec) {
  std::vector<std::string> names;
  for (const auto& key : spec.keys) names.emplace_back(key.name);
  return names;
}

std::vector<std::string> BuiltinNames() {
  std::vector<std::string> names;
  for (const auto& b : builtins::AllBuiltins()) names.emplace_back(b.name);
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

std::string KeyList(const BuiltinSpec& spec) {
  return Joined(KeyNames(spec));
}

std::string BuiltinList() {
  return Joined(BuiltinNames());
}

// Loads one model and is used once: load() moves the result out. It keeps a view of the text and a
// reference to the options, so both must outlive it.
class Loader {
 public:
  Loader(std::string_view text, std::string file, const LoadOptions& options)
      : text_(text), file_(std::move(file)), options_(options) {
    // The offset at which each line begins, in rising order: "ab\ncd" gives 0 and 3.
    lineStarts_.push_back(0);
    for (std::size_t i = 0; i < text_.size(); ++i) {
      if (text_[i] == '\n') lineStarts_.push_back(i + 1);
    }
  }

  ModelDesc load() {
    // Has to come first: it reports bad syntax with line and column, and it fills places_, which
    // the messages of the later steps look up.
    indexPositions();
    doc_ = json::parse(text_.begin(), text_.end());
    desc_.file = file_;
    if (!doc_.is_object()) fail("", "", "the model is an object with simulation, blocks, lines");
    checkKeys(doc_, "", "", {"simulation", "blocks", "lines"});
    readSimulation();
    readBlockNames();
    // After readBlockNames, which fills index_ and entries_, and before readBlocks, so that a
    // value from the command line goes through the same conversion and checks as one from the
    // file.
    for (const std::string& set : options_.sets) applySet(set);
    readBlocks();
    // Needs the converted parameters, since it compares the names the sinks hold after defaults
    // and --set are applied.
    checkSinks();
    readLines();
    // desc_ is a member, so a plain return would copy it.
    return std::move(desc_);
  }

 private:
  // Entry i belongs to element i of "blocks" in doc_ and to desc_.blocks[i]; the steps rely on the
  // three staying in step. `builtin` is null for a plug-in.
  struct BlockEntry {
    std::string name;
    std::string path;
    const BuiltinSpec* builtin = nullptr;
  };

  // ---- places and messages

  std::size_t lineOf(std::size_t offset) const {
    auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    return static_cast<std::size_t>(it - lineStarts_.begin());
  }

  std::string placeOf(const std::string& path) const {
    // A value written by --set is not in the text, so the option is named instead of a line. The
    // added "/" keeps ".../parameters/1" from also matching ".../parameters/10".
    for (const auto& [prefix, option] : setPlaces_) {
      if (path == prefix || path.rfind(prefix + "/", 0) == 0) return option;
    }
    // Falls back to the nearest ancestor, so a path below something the text lacks still gets a
    // line.
    const std::optional<std::size_t> offset = places_.offsetOf(path, true);
    return offset ? file_ + ":" + std::to_string(lineOf(*offset)) : file_;
  }

  // Unlike placeOf this wants the element itself; 0 means that the text does not have it.
  int lineNumber(const std::string& path) const {
    const std::optional<std::size_t> offset = places_.offsetOf(path, false);
    return offset ? static_cast<int>(lineOf(*offset)) : 0;
  }

  [[noreturn]] void fail(const std::string& path, const std::string& context,
                         const std::string& message) const {
    // A message is one line: texts quoted from the file may hold escaped line breaks.
    std::string text = placeOf(path) + ": " + context + message;
    // Bytes from 0x80 up are kept, so UTF-8 names come through whole.
    std::replace_if(
        text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }, ' ');
    throw ModelError(text);
  }

  // Refuses unknown keys only; a missing key is for the caller to notice.
  void checkKeys(const json& object, const std::string& path, const std::string& context,
                 std::initializer_list<const char*> allowed) const {
    for (const auto& item : object.items()) {
      if (std::none_of(allowed.begin(), allowed.end(),
                       [&](const char* k) { return item.key() == k; })) {
        std::string list;
        for (const char* k : allowed) list += (list.empty() ? "" : ", ") + std::string(k);
        fail(path + "/" + EscapePointer(item.key()), context,
             "unknown key \"" + item.key() + "\" (expected " + list + ")" +
                 didYouMean(item.key(), {allowed.begin(), allowed.end()}));
      }
    }
  }

  // ---- positions and syntax

  void indexPositions() {
    // One counter shared by both iterators and the index: the parser moves it and
    // PositionIndex::here() reads it during each event.
    const char* read = text_.data();
    PositionIndex index(text_, &read);
    const CountingIterator first(text_.data(), &read);
    const CountingIterator last(text_.data() + text_.size(), &read);
    // The result can be ignored, because a pass that stops early has left its reason in
    // index.error.
    json::sax_parse(first, last, &index);
    if (index.error) {
      // A text that breaks off is at fault at its end, one past the last character; lineOf puts
      // that on the last line.
      const std::size_t offset = std::min(index.error->offset, text_.size());
      const std::size_t line = lineOf(offset);
      // Counted in bytes from 1: offset 5 in a line that starts at 3 is column 3.
      const std::size_t column = offset - lineStarts_[line - 1] + 1;
      // nlohmann's messages mostly begin with "syntax error" already. A duplicate key does not and
      // gets the words added; text nested too deeply is well formed and goes without them.
      const bool prefixed =
          !index.error->syntax || index.error->message.rfind("syntax error", 0) == 0;
      throw ModelError(file_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                       (prefixed ? "" : "syntax error: ") + index.error->message);
    }
    places_ = std::move(index.places);
  }

  // ---- simulation

  double timeValue(const json& sim, const char* key) const {
    // The key must exist, so callers ask contains() first. The texts "NaN" and "Inf" that dialog
    // values accept are refused here.
    const json& v = sim[key];
    if (!v.is_number() || !std::isfinite(v.get<double>())) {
      fail(std::string("/simulation/") + key, "simulation: ",
           std::string("\"") + key + "\" must be a finite number, got " + Describe(v));
    }
    return v.get<double>();
  }

  void readSimulation() {
    if (!doc_.contains("simulation")) fail("", "", "missing key \"simulation\"");
    const json& sim = doc_["simulation"];
    if (!sim.is_object()) fail("/simulation", "", "\"simulation\" must be an object");
    checkKeys(sim, "/simulation", "simulation: ", {"start", "stop", "step"});
    if (sim.contains("start")) desc_.start = timeValue(sim, "start");
    // The option replaces the model's stop time altogether: "stop" in the file is then not looked
    // at and may even be missing.
    if (options_.stop) {
      if (!std::isfinite(*options_.stop)) throw ModelError("--stop: must be a finite number");
      desc_.stop = *options_.stop;
    } else if (sim.contains("stop")) {
      desc_.stop = timeValue(sim, "stop");
    } else {
      fail("/simulation", "simulation: ", "missing key \"stop\"");
    }
    // A stop equal to the start is allowed. The blame goes to --stop when it supplied the time,
    // otherwise to the file.
    if (desc_.stop < desc_.start) {
      const std::string message =
          "stop time " + Number(desc_.stop) + " is before the start time " + Number(desc_.start);
      if (options_.stop) throw ModelError("--stop: " + message);
      fail("/simulation/stop", "simulation: ", message);
    }
    if (sim.contains("step")) {
      const double step = timeValue(sim, "step");
      if (step <= 0.0) fail("/simulation/step", "simulation: ", "\"step\" must be greater than 0");
      desc_.step = step;
    }
  }

  // A stream writes 0.1 as "0.1", where std::to_string would give "0.100000".
  static std::string Number(double x) {
    std::ostringstream out;
    out << x;
    return out.str();
  }

  // ---- blocks

  void readBlockNames() {
    // This pass settles the name and kind of every block before any value is converted, so --set
    // can find a block by name and lines may refer to any of them.
    if (!doc_.contains("blocks")) fail("", "", "missing key \"blocks\"");
    const json& blocks = doc_["blocks"];
    if (!blocks.is_array()) fail("/blocks", "", "\"blocks\" must be a list of blocks");
    if (blocks.empty()) fail("/blocks", "", "the model has no blocks");
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const json& b = blocks[i];
      BlockEntry entry;
      entry.path = "/blocks/" + std::to_string(i);
      const std::string context = "block " + std::to_string(i + 1) + ": ";
      if (!b.is_object()) fail(entry.path, context, "a block is an object");
      if (!b.contains("name")) fail(entry.path, context, "missing key \"name\"");
      const json& name = b["name"];
      if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
        fail(entry.path + "/name", context, "\"name\" must be a non-empty text");
      }
      entry.name = name.get<std::string>();
      if (std::any_of(entry.name.begin(), entry.name.end(),
                      [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        fail(entry.path + "/name", context,
             "a block name cannot contain control characters such as line breaks");
      }
      // portRef cuts at the last ':', so with a block called "a:1" the text "a:1" could mean that
      // block or port 1 of "a".
      if (entry.name.find(':') != std::string::npos) {
        fail(entry.path + "/name", context,
             "a block name cannot contain ':' (lines write NAME:PORT)");
      }
      const std::string named = "block '" + entry.name + "': ";
      if (auto it = index_.find(entry.name); it != index_.end()) {
        fail(entry.path + "/name", named,
             "duplicate name; first used at line " +
                 std::to_string(lineNumber(entries_[it->second].path)));
      }
      const bool plugin = b.contains("sfunction");
      // Equal answers mean both keys or neither, so one comparison catches the two mistakes, and
      // `plugin` tells which it was.
      if (plugin == b.contains("block")) {
        fail(entry.path, named,
             "give either \"sfunction\" (a plug-in) or \"block\" (a built-in), not " +
                 std::string(plugin ? "both" : "neither"));
      }
      if (plugin) {
        checkKeys(b, entry.path, named, {"name", "sfunction", "parameters", "priority"});
        const json& sf = b["sfunction"];
        if (!sf.is_string() || !isPluginName(sf.get_ref<const std::string&>())) {
          fail(entry.path + "/sfunction", named,
               "\"sfunction\" must be an S-function name (letters, digits, underscores)");
        }
        // applySet counts and indexes the parameters without testing the type again, so a wrong
        // type must be stopped here.
        if (b.contains("parameters") && !b["parameters"].is_array()) {
          fail(entry.path + "/parameters", named, "\"parameters\" must be a list of dialog values");
        }
      } else {
        const json& kind = b["block"];
        entry.builtin =
            kind.is_string() ? builtins::FindBuiltin(kind.get_ref<const std::string&>()) : nullptr;
        if (!entry.builtin) {
          fail(entry.path + "/block", named,
               "unknown built-in " +
                   (kind.is_string() ? "\"" + kind.get<std::string>() + "\"" : Describe(kind)) +
                   " (built-ins: " + BuiltinList() + ")" +
                   (kind.is_string() ? didYouMean(kind.get<std::string>(), BuiltinNames()) : ""));
        }
        // The allowed keys depend on the built-in, so checkKeys with its fixed list does not serve
        // here.
        for (const auto& item : b.items()) {
          if (item.key() != "name" && item.key() != "block" && item.key() != "priority" &&
              builtins::FindKey(*entry.builtin, item.key()) < 0) {
            fail(entry.path + "/" + EscapePointer(item.key()), named,
                 "unknown key \"" + item.key() + "\" (a " + entry.builtin->name + " has keys " +
                     KeyList(*entry.builtin) + ")" +
                     didYouMean(item.key(), KeyNames(*entry.builtin)));
          }
        }
      }
      // The size before the push is the index the entry is about to get, and the name is copied
      // here before the entry is moved away.
      index_.emplace(entry.name, entries_.size());
      entries_.push_back(std::move(entry));
    }
  }

  // Writes one BLOCK.N=VALUE or BLOCK.key=VALUE into the DOM, as if the file had held it.
  void applySet(const std::string& set) {
    const std::string option = "--set " + set;
    const std::size_t eq = set.find('=');
    // The first '=' ends the selector and the last '.' before it ends the name, so names may
    // contain dots and values may contain both. In "a.b.gain=1.5" the '=' is at 8 and the dot at
    // 3, which gives block "a.b", key "gain" and value "1.5".
    const std::size_t dot = eq == std::string::npos ? eq : set.rfind('.', eq);
    if (eq == std::string::npos || dot == std::string::npos || dot == 0 || dot + 1 == eq) {
      throw ModelError(option + ": expected BLOCK.N=VALUE or BLOCK.key=VALUE");
    }
    const std::string name = set.substr(0, dot);
    const std::string selector = set.substr(dot + 1, eq - dot - 1);
    const std::string text = set.substr(eq + 1);
    auto it = index_.find(name);
    if (it == index_.end()) {
      throw ModelError(option + ": no block '" + name + "' in the model" +
                       didYouMean(name, blockNames()));
    }
    const BlockEntry& entry = entries_[it->second];
    json& block = doc_["blocks"][it->second];

    // Parsing without exceptions: 2.5 becomes a number, [1,2] a list, and hello, which is not
    // JSON, is discarded and taken as text.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) value = text;  // a bare word is a text

    std::string path;
    // Tested first because plug-ins and built-ins both take a priority.
    if (selector == "priority") {
      block["priority"] = std::move(value);
      path = entry.path + "/priority";
    } else if (!entry.builtin) {
      const std::size_t count = block.contains("parameters") ? block["parameters"].size() : 0;
      // A selector that is not a number becomes 0 and is refused together with numbers out of
      // range.
      const long n = IsDigits(selector) ? std::stol(selector) : 0;
      if (n < 1 || static_cast<std::size_t>(n) > count) {
        throw ModelError(option + ": block '" + name + "' has " + std::to_string(count) +
                         " dialog parameters; N counts them from 1");
      }
      // N counts from 1, the list from 0. Only a parameter the model already gives can be
      // replaced; the list is never extended.
      block["parameters"][n - 1] = std::move(value);
      path = entry.path + "/parameters/" + std::to_string(n - 1);
    } else {
      const int key = builtins::FindKey(*entry.builtin, selector);
      if (key < 0) {
        throw ModelError(option + ": block '" + name + "' is a " + entry.builtin->name +
                         "; its keys are " + KeyList(*entry.builtin) +
                         didYouMean(selector, KeyNames(*entry.builtin)));
      }
      // For a key that wants a text, 123 must stay the text "123" and not become a number that is
      // refused later.
      if (entry.builtin->keys[key].kind == KeyKind::Text && !value.is_string()) value = text;
      // The key need not be in the file: a built-in's defaulted key is added to the block here.
      block[selector] = std::move(value);
      path = entry.path + "/" + EscapePointer(selector);
    }
    // When two options write the same place the later value stands, so messages must name the
    // later option.
    setPlaces_.insert_or_assign(path, option);
  }

  void readBlocks() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const BlockEntry& entry = entries_[i];
      const json& b = doc_["blocks"][i];
      desc_.blocks.emplace_back();
      BlockDesc& block = desc_.blocks.back();
      block.name = entry.name;
      block.line = lineNumber(entry.path);
      if (b.contains("priority")) readPriority(entry, b["priority"], block);
      if (entry.builtin) {
        readBuiltin(entry, b, block);
      } else {
        block.sfunction = b["sfunction"].get<std::string>();
        if (!b.contains("parameters")) continue;
        const json& params = b["parameters"];
        for (std::size_t k = 0; k < params.size(); ++k) {
          addParam(block, entry, params[k], entry.path + "/parameters/" + std::to_string(k),
                   KeyKind::Value, "parameter " + std::to_string(k + 1) + ": ");
        }
      }
    }
  }

  // ---- sinks

  // What a sink writes: a workspace variable or a file, with the block and the place of
  // the key that names it.
  struct SinkTarget {
    std::string text;  // as the model gives it
    std::size_t block;
    std::string path;
  };

  // The place of built-in key `key` of block i: the key, or the block when defaulted.
  std::string keyPath(std::size_t i, const char* key) const {
    return doc_["blocks"][i].contains(key) ? entries_[i].path + "/" + EscapePointer(key)
                                           : entries_[i].path;
  }

  // A file as the system knows it: its device and inode when it exists, else its path
  // made absolute with the links of its existing folders followed.
  static std::string FileIdentity(const std::string& file) {
    // stat follows links, so a file and a symbolic or hard link to it have one identity.
    struct stat st {};
    if (stat(file.c_str(), &st) == 0)
      return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::error_code ec;
    // Covers a file that does not exist yet: "out/a.wav" and "out/../out/a.wav" come out the same.
    // If resolving fails, the path as written is the identity.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(file, ec);
    return ec ? file : resolved.string();
  }

  // Two sinks writing one variable or one file would lose one's data to the other.
  void checkSinks() const {
    // Variables and files are kept apart, so a variable and a file of the same name do not
    // collide.
    std::map<std::string, SinkTarget> variables;
    std::map<std::string, SinkTarget> files;
    for (std::size_t i = 0; i < desc_.blocks.size(); ++i) {
      const BlockDesc& b = desc_.blocks[i];
      if (b.builtin == "ToWorkspace") {
        // readBuiltin stores one parameter for each key of the spec, defaults included, so a fixed
        // index finds the variable even when the file leaves it out.
        const std::string name = builtins::TextOf(b.params[builtins::kToWorkspaceVariable]);
        claim(variables, name, {name, i, keyPath(i, "variable")}, "variable");
      } else if (b.sfunction == "varsink" && !b.params.empty() && mxIsChar(b.params[0])) {
        // Goes into the same map as ToWorkspace, so a plug-in and a built-in that write one
        // variable are caught as well.
        const std::string name = builtins::TextOf(b.params[0]);
        claim(variables, name, {name, i, entries_[i].path + "/parameters/0"}, "variable");
      } else if (b.builtin == "ToAudio") {
        const std::string file = builtins::TextOf(b.params[builtins::kToAudioFile]);
        claim(files, FileIdentity(file), {file, i, keyPath(i, "file")}, "file");
      }
    }
  }

  void claim(std::map<std::string, SinkTarget>& claimed, const std::string& key, SinkTarget target,
             const char* what) const {
    // When the key is taken, emplace leaves the first claim in place and `it` points to it.
    // `target` is passed as a copy because the message below still needs it.
    auto [it, fresh] = claimed.emplace(key, target);
    if (fresh) return;
    const SinkTarget& first = it->second;
    const BlockDesc& other = desc_.blocks[first.block];
    // The earlier spelling is added only when it differs, as with "a.wav" and "./a.wav", which are
    // one file under two texts.
    fail(target.path, "block '" + entries_[target.block].name + "': ",
         std::string(what) + " '" + target.text + "' is written also by block '" + other.name +
             "' (line " + std::to_string(other.line) + ")" +
             (first.text == target.text ? "" : " as '" + first.text + "'") +
             "; one would lose the other's data: give each its own " + what);
  }

  // Simulink's block priority: a whole number, the lower running first among blocks that
  // no data dependency orders.
  void readPriority(const BlockEntry& entry, const json& v, BlockDesc& block) {
    // Any fraction would do in place of a non-number: 0.5 fails the whole-number test, so both
    // mistakes get the same message.
    const double p = v.is_number() ? v.get<double>() : 0.5;
    // 3.0 counts as whole. The bound of 1e9 keeps the value within an int, so the cast below is
    // defined.
    if (!(std::floor(p) == p && std::fabs(p) <= 1e9)) {
      fail(entry.path + "/priority", "block '" + entry.name + "': ",
           "\"priority\" must be a whole number (the lower runs first), got " + Describe(v));
    }
    block.priority = static_cast<int>(p);
  }

  // Converts one value and appends it to the block's parameters, so the order of the calls is the
  // order of the parameters. A ValueError from the conversion is turned into a ModelError with the
  // block and the place.
  void addParam(BlockDesc& block, const BlockEntry& entry, const json& v, const std::string& path,
                KeyKind kind, const std::string& what) {
    try {
      MxPtr a = KeyValue(v, path, kind);
      // Arrays made through the MEX interface are otherwise freed when the running MEX function
      // ends, and these must last as long as the model.
      mexMakeArrayPersistent(a.get());
      // MxPtr lets go of the array here; from now on block.params holds the raw pointer.
      block.params.push_back(a.release());
    } catch (const ValueError& e) {
      std::string message = e.message;
      // A fault in a part of the value is named in MATLAB's notation. With path
      // "/blocks/0/parameters/1" and a fault at "/blocks/0/parameters/1/2/0", the rest "2/0" gives
      // "element (3,1): ...".
      if (e.path != path) {
        const std::string part = ElementName(e.path.substr(path.size() + 1));
        message = (part[0] == '(' ? "element " : "") + part + ": " + message;
      }
      fail(e.path, "block '" + entry.name + "': " + what, message);
    }
  }

  void readBuiltin(const BlockEntry& entry, const json& b, BlockDesc& block) {
    const BuiltinSpec& spec = *entry.builtin;
    block.builtin = spec.name;
    block.bind = spec.bind;
    // Walks the spec's keys, not the file's, so params[k] belongs to spec.keys[k] whatever order
    // the file uses.
    for (const auto& key : spec.keys) {
      const std::string what = std::string("key '") + key.name + "': ";
      if (b.contains(key.name)) {
        addParam(block, entry, b[key.name], entry.path + "/" + EscapePointer(key.name), key.kind,
                 what);
      } else if (key.defaultValue) {
        // A default is itself JSON text and takes the same way as a written value. It has no place
        // in the file, so the block's path is passed.
        addParam(block, entry, json::parse(key.defaultValue), entry.path, key.kind, what);
      } else {
        fail(entry.path, "block '" + entry.name + "': ",
             std::string("a ") + spec.name + " needs key \"" + key.name + "\"");
      }
    }
    // Runs once every key has its parameter, since the check is handed the whole array.
    // problem->key is an index into spec.keys.
    if (auto problem = spec.check(block.params.data())) {
      const char* key = spec.keys[problem->key].name;
      const std::string path = b.contains(key) ? entry.path + "/" + EscapePointer(key) : entry.path;
      fail(path, "block '" + entry.name + "': key '" + key + "': ", problem->message);
    }
  }

  // ---- lines

  PortRef portRef(const json& line, const std::string& path, const char* end,
                  const std::string& context) const {
    // Reads one end of a line, "NAME" or "NAME:K", and makes sure that the block exists. Whether
    // the block has a port K is not tested here.
    const std::string at = path + "/" + end;
    if (!line.contains(end)) fail(path, context, std::string("missing key \"") + end + "\"");
    const json& v = line[end];
    if (!v.is_string())
      fail(at, context, std::string("\"") + end + "\" must be \"NAME\" or \"NAME:K\"");
    const std::string& text = v.get_ref<const std::string&>();
    PortRef ref;
    ref.block = text;
    // "Gain:1" is split into block "Gain" and port 1. Without a ':' the port keeps the default of
    // PortRef.
    if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
      const std::string port = text.substr(colon + 1);
      // Refuses "Gain:" and "Gain:-1", and limits the length so that stoi below cannot throw.
      if (!IsDigits(port)) {
        fail(at, context,
             "bad port \"" + text + "\": write NAME for port 0 or NAME:K (K counted from 0)");
      }
      ref.block = text.substr(0, colon);
      ref.port = std::stoi(port);
    }
    if (!index_.count(ref.block)) {
      fail(at, context, "unknown block '" + ref.block + "'" + didYouMean(ref.block, blockNames()));
    }
    return ref;
  }

  void readLines() {
    // A model without lines is valid.
    if (!doc_.contains("lines")) return;
    const json& lines = doc_["lines"];
    if (!lines.is_array()) fail("/lines", "", "\"lines\" must be a list of lines");
    // Keyed by the receiving end only: an output may feed many inputs, but an input takes a single
    // line.
    std::map<std::pair<std::string, int>, int> driven;  // input -> line number
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string path = "/lines/" + std::to_string(i);
      // This number counts the entries of "lines"; the line of the text is put in front by fail().
      const std::string context = "line " + std::to_string(i + 1) + ": ";
      const json& l = lines[i];
      if (!l.is_object()) fail(path, context, "a line is an object with \"from\" and \"to\"");
      checkKeys(l, path, context, {"from", "to"});
      LineDesc line;
      line.from = portRef(l, path, "from", context);
      line.to = portRef(l, path, "to", context);
      line.line = lineNumber(path);
      // The parsed port is compared, not the text, so "Sum:1" and "Sum:01" are the same input.
      auto [it, fresh] = driven.emplace(std::make_pair(line.to.block, line.to.port), line.line);
      if (!fresh) {
        fail(path + "/to", context,
             "input " + line.to.block + ":" + std::to_string(line.to.port) +
                 " already has a line (at line " + std::to_string(it->second) + ")");
      }
      desc_.lines.push_back(std::move(line));
    }
  }

  // In model order.
  std::vector<std::string> blockNames() const {
    std::vector<std::string> names;
    for (const BlockEntry& e : entries_) names.push_back(e.name);
    return names;
  }

  std::string_view text_;
  std::string file_;
  const LoadOptions& options_;
  std::vector<std::size_t> lineStarts_;
  ElementPlaces places_;
  std::map<std::string, std::string> setPlaces_;  // pointer -> "--set ..." that wrote it
  // The parsed model, changed by --set; places_ still describes the text as it was, which is why
  // setPlaces_ is consulted first.
  json doc_;
  std::vector<BlockEntry> entries_;
  std::unordered_map<std::string, std::size_t> index_;  // name -> entries_
  ModelDesc desc_;
};

}  // namespace

// `fileName` is not opened; it serves messages and desc.file. The Loader lives only for this call,
// so its view of `text` stays valid.
ModelDesc loadModelText(std::string_view text, const std::string& fileName,
                        const LoadOptions& options) {
  return Loader(text, fileName, options).load();
}

ModelDesc loadModelFile(const std::string& path, const LoadOptions& options) {
  std::ifstream in(path, std::ios::binary);
  // errno still holds the reason of the failed open, so nothing may come between the two that
  // could change it.
  if (!in) throw ModelError(path + ": cannot open the model file: " + std::strerror(errno));
  std::ostringstream text;
  // An empty file is no read error: it leaves the text empty, and the JSON parser then refuses it.
  text << in.rdbuf();
  if (in.bad()) throw ModelError(path + ": cannot read the model file");
  // The temporary string lives until the call has returned, which is long enough for the view the
  // loader takes of it.
  return loadModelText(text.str(), path, options);
}

}  // namespace sfsim
