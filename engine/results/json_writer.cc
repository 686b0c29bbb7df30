#include <cmath>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/results/atomic_file.h"
#include "engine/results/results.h"

namespace sfsim::results {
namespace {

using Json = nlohmann::ordered_json;

Json Number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  return x;
}

// Element k of a numeric or logical array as JSON (integers stay exact).
Json Element(const mxArray* a, std::size_t k) {
  const void* re = mxGetData(a);
  const void* im = mxGetImagData(a);
  auto value = [&](const void* p) -> Json {
    switch (mxGetClassID(a)) {
      case mxDOUBLE_CLASS:
        return Number(static_cast<const double*>(p)[k]);
      case mxSINGLE_CLASS:
        return Number(static_cast<const float*>(p)[k]);
      case mxINT8_CLASS:
        return static_cast<const std::int8_t*>(p)[k];
      case mxUINT8_CLASS:
        return static_cast<const std::uint8_t*>(p)[k];
      case mxINT16_CLASS:
        return static_cast<const std::int16_t*>(p)[k];
      case mxUINT16_CLASS:
        return static_cast<const std::uint16_t*>(p)[k];
      case mxINT32_CLASS:
        return static_cast<const std::int32_t*>(p)[k];
      case mxUINT32_CLASS:
        return static_cast<const std::uint32_t*>(p)[k];
      case mxINT64_CLASS:
        return static_cast<const std::int64_t*>(p)[k];
      case mxUINT64_CLASS:
        return static_cast<const std::uint64_t*>(p)[k];
      case mxLOGICAL_CLASS:
        return static_cast<const mxLogical*>(p)[k] != 0;
      default:
        return nullptr;
    }
  };
  if (im == nullptr) return value(re);
  Json c = Json::object();
  c["re"] = value(re);
  c["im"] = value(im);
  return c;
}

// The shape rule shared by numeric arrays, cells and struct arrays.
template <typename ElementFn>
Json Shaped(const mxArray* a, ElementFn element, bool scalarUnwrapped) {
  const std::size_t m = mxGetM(a);
  const std::size_t n = mxGetN(a);
  const std::size_t count = mxGetNumberOfElements(a);
  if (count == 1 && scalarUnwrapped) return element(0);
  Json out = Json::array();
  if (m == 1 || n == 1) {
    for (std::size_t k = 0; k < count; ++k) out.push_back(element(k));
    return out;
  }
  for (std::size_t i = 0; i < m; ++i) {
    Json row = Json::array();
    for (std::size_t j = 0; j < n; ++j) row.push_back(element(j * m + i));
    out.push_back(std::move(row));
  }
  return out;
}

std::string Utf8(const mxChar* c, std::size_t count, std::size_t stride) {
  std::string out;
  for (std::size_t k = 0; k < count; ++k) {
    std::uint32_t cp = c[k * stride];
    if (cp >= 0xD800 && cp < 0xDC00 && k + 1 < count && c[(k + 1) * stride] >= 0xDC00 &&
        c[(k + 1) * stride] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (c[(k + 1) * stride] - 0xDC00);
      ++k;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

Json ToJson(const mxArray* a) {
  if (a == nullptr) return Json::array();
  switch (mxGetClassID(a)) {
    case mxCHAR_CLASS: {
      const std::size_t m = mxGetM(a);
      const std::size_t n = mxGetN(a);
      const mxChar* c = mxGetChars(a);
      if (m <= 1) return m == 0 || n == 0 ? "" : Utf8(c, n, 1);
      Json rows = Json::array();
      for (std::size_t i = 0; i < m; ++i) rows.push_back(Utf8(c + i, n, m));
      return rows;
    }
    case mxCELL_CLASS:
      return Shaped(
          a, [a](std::size_t k) { return ToJson(mxGetCell(a, k)); }, false);
    case mxSTRUCT_CLASS: {
      auto element = [a](std::size_t k) {
        Json o = Json::object();
        for (int f = 0; f < mxGetNumberOfFields(a); ++f) {
          o[mxGetFieldNameByNumber(a, f)] = ToJson(mxGetFieldByNumber(a, k, f));
        }
        return o;
      };
      return Shaped(a, element, mxGetM(a) == 1 && mxGetN(a) == 1);
    }
    default:
      if (!mxIsNumeric(a) && !mxIsLogical(a)) {
        throw std::runtime_error(std::string("variable of class '") + mxGetClassName(a) +
                                 "' cannot be written as JSON");
      }
      return Shaped(
          a, [a](std::size_t k) { return Element(a, k); }, true);
  }
}

}  // namespace

std::string JsonText(std::span<const Variable> variables) {
  Json doc = Json::object();
  for (const Variable& v : variables) doc[v.name] = ToJson(v.value);
  return doc.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

void WriteJsonFile(const std::string& path, std::span<const Variable> variables) {
  const std::string text = JsonText(variables);
  detail::WriteAtomically(path, [&](const std::string& temp) {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("write failed");
  });
}

void WriteFile(const std::string& path, std::span<const Variable> variables) {
  const std::string ext = ".json";
  if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0) {
    WriteJsonFile(path, variables);
  } else {
    WriteMatFile(path, variables);
  }
}

}  // namespace sfsim::results
