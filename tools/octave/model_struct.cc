#include "tools/octave/model_struct.h"

#include <cmath>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace sfsim {
namespace {

using nlohmann::json;

json Number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  return x;
}

// Column-major elements as the dialog syntax has them: scalar, row, or rows.
json Numbers(const double* data, std::size_t m, std::size_t n) {
  if (m * n == 0) return json::array();
  if (m == 1 && n == 1) return Number(data[0]);
  auto row = [&](std::size_t i) {
    json r = json::array();
    for (std::size_t j = 0; j < n; ++j) r.push_back(Number(data[j * m + i]));
    return r;
  };
  if (m == 1) return row(0);
  json rows = json::array();
  for (std::size_t i = 0; i < m; ++i) rows.push_back(row(i));
  return rows;
}

std::string Where(const std::string& path) {
  return path.empty() ? "the model" : path;
}

json Convert(const mxArray* a, const std::string& path);

json StructElement(const mxArray* a, std::size_t index, const std::string& path) {
  json object = json::object();
  const int fields = mxGetNumberOfFields(a);
  for (int f = 0; f < fields; ++f) {
    const std::string name = mxGetFieldNameByNumber(a, f);
    const mxArray* value = mxGetFieldByNumber(a, index, f);
    const std::string where = path.empty() ? name : path + "." + name;
    object[name] = value != nullptr ? Convert(value, where) : json::array();
  }
  return object;
}

json Convert(const mxArray* a, const std::string& path) {
  if (mxGetNumberOfDimensions(a) > 2) {
    throw std::invalid_argument(Where(path) +
                                ": arrays of more than two dimensions have no "
                                "place in a model");
  }
  const std::size_t m = mxGetM(a);
  const std::size_t n = mxGetN(a);
  if (mxIsChar(a)) {
    char* text = mxArrayToString(a);
    std::string s = text != nullptr ? text : "";
    mxFree(text);
    return s;
  }
  if (mxIsStruct(a)) {
    if (m * n == 1) return StructElement(a, 0, path);
    json list = json::array();
    for (std::size_t i = 0; i < m * n; ++i) list.push_back(StructElement(a, i, path));
    return list;
  }
  if (mxIsCell(a)) {
    json list = json::array();
    for (std::size_t i = 0; i < m * n; ++i) {
      const mxArray* cell = mxGetCell(a, i);
      const std::string where = path + "{" + std::to_string(i + 1) + "}";
      list.push_back(cell != nullptr ? Convert(cell, where) : json::array());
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

}  // namespace

std::string ModelStructToJson(const mxArray* model) {
  if (!mxIsStruct(model) || mxGetNumberOfElements(model) != 1) {
    throw std::invalid_argument(
        "a model is a file name or a 1x1 struct with the fields "
        "simulation, blocks and lines");
  }
  json doc = Convert(model, "");
  // One block or line given as a 1x1 struct still forms a list.
  for (const char* list : {"blocks", "lines"}) {
    if (doc.contains(list) && doc[list].is_object()) doc[list] = json::array({doc[list]});
  }
  return doc.dump(2);
}

}  // namespace sfsim
