/*
 * Converts a MATLAB/Octave struct into JSON text and remembers which field each line of that text
 * came from. Convert walks the value recursively, building the JSON tree and filling a map from
 * JSON pointer to field path. ModelStructToJson then wraps a lone block or line in a list and
 * moves its pointers to match, which must happen before Writer looks them up. Writer starts a line
 * for each mapped value and records its path, and placesAsFields uses those records to replace
 * line numbers in messages.
 */
#include "tools/octave/model_struct.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace sfsim {
namespace {

using nlohmann::json;

// JSON has no literal for NaN or the infinities, and the library would dump them as null, so they
// travel as strings.
json Number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  return x;
}

// Column-major elements as the dialog syntax has them: scalar, row, or rows.
json Numbers(const double* data, std::size_t m, std::size_t n) {
  // A zero extent in either direction gives [], and data is not read.
  if (m * n == 0) return json::array();
  if (m == 1 && n == 1) return Number(data[0]);
  auto row = [&](std::size_t i) {
    json r = json::array();
    // In a 2x3 matrix, row 1 and column 2 (from 0) is data[2 * 2 + 1], the sixth element.
    for (std::size_t j = 0; j < n; ++j) r.push_back(Number(data[j * m + i]));
    return r;
  };
  // A row becomes a flat list, but a 3x1 column becomes three lists of one number each.
  if (m == 1) return row(0);
  json rows = json::array();
  for (std::size_t i = 0; i < m; ++i) rows.push_back(row(i));
  return rows;
}

std::string Where(const std::string& path) {
  return path.empty() ? "the model" : path;
}

// The field path of every converted value, by its JSON pointer.
using FieldNames = std::map<std::string, std::string>;

json Convert(const mxArray* a, const std::string& path, const std::string& pointer,
             FieldNames& names);

// Only a null or an empty double counts; an empty text, cell or struct does not.
bool EmptyDouble(const mxArray* a) {
  return a == nullptr || (mxIsDouble(a) && mxGetNumberOfElements(a) == 0);
}

json StructElement(const mxArray* a, std::size_t index, const std::string& path,
                   const std::string& pointer, FieldNames& names) {
  json object = json::object();
  const bool array = mxGetNumberOfElements(a) > 1;
  const int fields = mxGetNumberOfFields(a);
  for (int f = 0; f < fields; ++f) {
    const std::string name = mxGetFieldNameByNumber(a, f);
    const mxArray* value = mxGetFieldByNumber(a, index, f);
    // Skipped before names is filled, so an omitted key leaves no path behind. A 1x1 struct keeps
    // its empty fields as [].
    if (array && EmptyDouble(value)) continue;
    const std::string where = path.empty() ? name : path + "." + name;
    const std::string at = pointer + "/" + name;
    names[at] = where;
    object[name] = value != nullptr ? Convert(value, where, at, names) : json::array();
  }
  return object;
}

json Convert(const mxArray* a, const std::string& path, const std::string& pointer,
             FieldNames& names) {
  if (mxGetNumberOfDimensions(a) > 2) {
    throw std::invalid_argument(Where(path) +
                                ": arrays of more than two dimensions have no "
                                "place in a model");
  }
  const std::size_t m = mxGetM(a);
  const std::size_t n = mxGetN(a);
  if (mxIsChar(a)) {
    // The returned buffer belongs to the caller, so it is copied and then freed. A null result
    // becomes an empty string, which the length test rejects unless the array itself is empty.
    char* text = mxArrayToString(a);
    std::string s = text != nullptr ? text : "";
    mxFree(text);
    // The C string ends at a NUL of the array: the rest would be dropped without a word.
    if (s.size() < m * n) {
      throw std::invalid_argument(Where(path) + ": a text cannot hold a NUL character");
    }
    return s;
  }
  if (mxIsStruct(a)) {
    if (m * n == 1) return StructElement(a, 0, path, pointer, names);
    json list = json::array();
    for (std::size_t i = 0; i < m * n; ++i) {
      // Field paths count from 1 and JSON pointers from 0: the first element of blocks is
      // blocks(1) at /blocks/0.
      const std::string where = path + "(" + std::to_string(i + 1) + ")";
      const std::string at = pointer + "/" + std::to_string(i);
      names[at] = where;
      list.push_back(StructElement(a, i, where, at, names));
    }
    return list;
  }
  if (mxIsCell(a)) {
    json list = json::array();
    for (std::size_t i = 0; i < m * n; ++i) {
      const mxArray* cell = mxGetCell(a, i);
      const std::string where = path + "{" + std::to_string(i + 1) + "}";
      const std::string at = pointer + "/" + std::to_string(i);
      names[at] = where;
      // A cell that was never set reads as null and becomes [], as an unset struct field does.
      list.push_back(cell != nullptr ? Convert(cell, where, at, names) : json::array());
    }
    return list;
  }
  if (mxIsDouble(a)) {
    json re = Numbers(mxGetPr(a), m, n);
    if (!mxIsComplex(a)) return re;
    return json{{"re", re}, {"im", Numbers(mxGetPi(a), m, n)}};
  }
  if ((mxIsNumeric(a) || mxIsLogical(a)) && !mxIsComplex(a)) {
    // Other classes go through double: every class the model accepts fits in one.
    mxArray* doubles = mxCreateDoubleMatrix(m, n, mxREAL);
    double* out = mxGetPr(doubles);
    const std::size_t size = mxGetElementSize(a);
    const auto* bytes = static_cast<const unsigned char*>(mxGetData(a));
    for (std::size_t k = 0; k < m * n; ++k) {
      const void* element = bytes + k * size;
      switch (mxGetClassID(a)) {
        case mxLOGICAL_CLASS:
          out[k] = *static_cast<const mxLogical*>(element) ? 1 : 0;
          break;
        case mxSINGLE_CLASS:
          out[k] = *static_cast<const float*>(element);
          break;
        case mxINT8_CLASS:
          out[k] = *static_cast<const signed char*>(element);
          break;
        case mxUINT8_CLASS:
          out[k] = *static_cast<const unsigned char*>(element);
          break;
        case mxINT16_CLASS:
          out[k] = *static_cast<const short*>(element);
          break;
        case mxUINT16_CLASS:
          out[k] = *static_cast<const unsigned short*>(element);
          break;
        case mxINT32_CLASS:
          out[k] = *static_cast<const int*>(element);
          break;
        case mxUINT32_CLASS:
          out[k] = *static_cast<const unsigned int*>(element);
          break;
        default:
          // The throw bypasses the mxDestroyArray after the loop, so the temporary is released
          // here. The 64-bit integer classes end up in this branch.
          mxDestroyArray(doubles);
          throw std::invalid_argument(Where(path) + ": values of class " + mxGetClassName(a) +
                                      " have no place in a model");
      }
    }
    json value = Numbers(out, m, n);
    mxDestroyArray(doubles);
    return json{{"class", mxGetClassName(a)}, {"value", value}};
  }
  throw std::invalid_argument(Where(path) + ": values of class " + std::string(mxGetClassName(a)) +
                              " have no place in a model");
}

// Pretty JSON in which every value with a field path of its own starts a line, and
// values without one (numbers of a matrix, the parts of a complex value) stay inline.
class Writer {
 public:
  explicit Writer(const FieldNames& names) : names_(names) {}

  ModelText write(const json& doc) {
    text_.json.clear();
    text_.lineFields.assign(1, "");
    value(doc, "", 0);
    return std::move(text_);
  }

 private:
  // Looking at direct children is enough, because Convert maps each level on the way down to a
  // mapped value.
  bool ownLines(const json& node, const std::string& pointer) const {
    if (!node.is_structured()) return false;
    if (node.is_object()) {
      for (const auto& item : node.items()) {
        if (names_.count(pointer + "/" + item.key())) return true;
      }
      return false;
    }
    for (std::size_t i = 0; i < node.size(); ++i) {
      if (names_.count(pointer + "/" + std::to_string(i))) return true;
    }
    return false;
  }

  // Each line break adds exactly one lineFields entry. Compact dump() output contains no raw line
  // breaks, so the two stay in step.
  void newline(int indent, const std::string& pointer) {
    text_.json += '\n';
    text_.json.append(static_cast<std::size_t>(indent), ' ');
    auto it = names_.find(pointer);
    text_.lineFields.push_back(it != names_.end() ? it->second : "");
  }

  void value(const json& node, const std::string& pointer, int indent) {
    if (!ownLines(node, pointer)) {
      text_.json += node.dump();
      return;
    }
    const bool object = node.is_object();
    text_.json += object ? '{' : '[';
    std::size_t i = 0;
    for (const auto& item : node.items()) {
      // The pointer must be built before i is incremented, and in the same form as Convert builds
      // it, or the lookup finds nothing.
      const std::string at = pointer + "/" + (object ? item.key() : std::to_string(i));
      if (i++ > 0) text_.json += ',';
      newline(indent + 2, at);
      if (object) text_.json += json(item.key()).dump() + ": ";
      value(item.value(), at, indent + 2);
    }
    // The root pointer is never mapped, so the line of a closing bracket records an empty path.
    newline(indent, "");
    text_.json += object ? '}' : ']';
  }

  const FieldNames& names_;
  ModelText text_;
};

}  // namespace

std::string ModelText::placesAsFields(const std::string& message,
                                      const std::string& fileName) const {
  const auto fieldOf = [this](const std::string& digits) {
    if (digits.size() > 9) return std::string();  // no line of ours: text of a name
    const std::size_t line = std::stoul(digits);
    return line >= 1 && line <= lineFields.size() ? lineFields[line - 1] : std::string();
  };
  // "FILE:LINE" -> "FILE, FIELD"; "at line LINE" (a place named inside a message) ->
  // "at FIELD".
  std::string out;
  std::size_t from = 0;
  const std::string prefix = fileName + ":";
  const std::string atLine = "at line ";
  for (;;) {
    const std::size_t file = message.find(prefix, from);
    const std::size_t inside = message.find(atLine, from);
    // npos is the largest value, so min picks whichever place comes first and yields npos only
    // when neither is left.
    const std::size_t at = std::min(file, inside);
    if (at == std::string::npos) break;
    const bool isFile = at == file;
    const std::size_t digits = at + (isFile ? prefix.size() : atLine.size());
    std::size_t end = digits;
    while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end]))) ++end;
    out += message.substr(from, at - from);
    // The search resumes after the digits in the original message, so inserted field paths are not
    // scanned again.
    from = end;
    const std::string field = end > digits ? fieldOf(message.substr(digits, end - digits)) : "";
    if (isFile) {
      // A line without a path leaves just the file name, dropping the number; a prefix with no
      // digits after it is kept unchanged.
      out += field.empty() ? (end > digits ? fileName : prefix) : fileName + ", " + field;
    } else {
      out += field.empty() ? message.substr(at, end - at) : "at " + field;
    }
  }
  return out + message.substr(from);
}

ModelText ModelStructToJson(const mxArray* model) {
  if (!mxIsStruct(model) || mxGetNumberOfElements(model) != 1) {
    throw std::invalid_argument(
        "a model is a file name or a 1x1 struct with the fields "
        "simulation, blocks and lines");
  }
  FieldNames names;
  json doc = Convert(model, "", "", names);
  // One block or line given as a 1x1 struct still forms a list.
  for (const char* list : {"blocks", "lines"}) {
    if (doc.contains(list) && doc[list].is_object()) {
      doc[list] = json::array({doc[list]});
      const std::string pointer = std::string("/") + list;
      // The new keys are gathered apart, since inserting them during the walk would put them in
      // the range being walked. For a lone block, /blocks/name becomes /blocks/0/name while its
      // path stays blocks.name.
      std::map<std::string, std::string> moved;
      for (auto it = names.lower_bound(pointer + "/");
           it != names.end() && it->first.rfind(pointer + "/", 0) == 0;) {
        moved[pointer + "/0" + it->first.substr(pointer.size())] = it->second;
        it = names.erase(it);
      }
      names.insert(moved.begin(), moved.end());
      // The wrapped element needs an entry of its own so that Writer starts a line for it.
      names[pointer + "/0"] = list;
    }
  }
  return Writer(names).write(doc);
}

}  // namespace sfsim
