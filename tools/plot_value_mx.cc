// The workspace of a run as plot values, read through the public mx* functions only.
#include <cstdint>

#include "host/mx.h"
#include "tools/plot_value.h"

namespace sfsim::plot {
namespace {

// False for classes that are not numbers.
bool AppendNumbers(const void* data, mxClassID id, std::size_t n, std::vector<double>& out) {
  // AppendAll reads `data` as an array of the type named, so each class must be paired with its
  // own storage type. For any other class nothing is appended to `out`.
  switch (id) {
    case mxDOUBLE_CLASS:
      detail::AppendAll<double>(data, n, out);
      return true;
    case mxSINGLE_CLASS:
      detail::AppendAll<float>(data, n, out);
      return true;
    case mxLOGICAL_CLASS:
      detail::AppendAll<mxLogical>(data, n, out);
      return true;
    case mxINT8_CLASS:
      detail::AppendAll<std::int8_t>(data, n, out);
      return true;
    case mxUINT8_CLASS:
      detail::AppendAll<std::uint8_t>(data, n, out);
      return true;
    case mxINT16_CLASS:
      detail::AppendAll<std::int16_t>(data, n, out);
      return true;
    case mxUINT16_CLASS:
      detail::AppendAll<std::uint16_t>(data, n, out);
      return true;
    case mxINT32_CLASS:
      detail::AppendAll<std::int32_t>(data, n, out);
      return true;
    case mxUINT32_CLASS:
      detail::AppendAll<std::uint32_t>(data, n, out);
      return true;
    case mxINT64_CLASS:
      detail::AppendAll<std::int64_t>(data, n, out);
      return true;
    case mxUINT64_CLASS:
      detail::AppendAll<std::uint64_t>(data, n, out);
      return true;
    default:
      return false;
  }
}

}  // namespace

Value FromMxArray(const mxArray* a) {
  Value out;
  // A 0x0 numeric value, unlike kOther, is what AddRecord drops as a record not written yet.
  if (a == nullptr) {  // an empty cell or field
    out.kind = Value::Kind::kNumeric;
    return out;
  }
  out.rows = mxGetM(a);
  out.cols = mxGetN(a);
  const std::size_t n = mxGetNumberOfElements(a);
  if (mxIsStruct(a)) {
    out.kind = Value::Kind::kStruct;
    const int nf = mxGetNumberOfFields(a);
    for (int f = 0; f < nf; ++f) out.fields.emplace_back(mxGetFieldNameByNumber(a, f));
    for (std::size_t i = 0; i < n; ++i) {
      // The inner loop runs over the fields, giving the layout that Value::field() indexes: with 2
      // fields the order is element 0 field 0, element 0 field 1, element 1 field 0.
      for (int f = 0; f < nf; ++f) out.elements.push_back(FromMxArray(mxGetFieldByNumber(a, i, f)));
    }
  } else if (mxIsCell(a)) {
    out.kind = Value::Kind::kCell;
    for (std::size_t i = 0; i < n; ++i) out.elements.push_back(FromMxArray(mxGetCell(a, i)));
  } else if (mxIsChar(a)) {
    out.kind = Value::Kind::kChar;
  } else {
    const mxClassID id = mxGetClassID(a);
    // The kind is set only after the conversion succeeds, so an unsupported class returns as
    // kOther. An empty array has nothing to convert and counts as numeric whatever its class.
    if (n > 0 && !AppendNumbers(mxGetData(a), id, n, out.re)) return out;  // kOther
    out.kind = Value::Kind::kNumeric;
    out.complex = mxIsComplex(a);
    // The result needs no check, because the same class was already accepted for the real part.
    if (out.complex && n > 0) AppendNumbers(mxGetImagData(a), id, n, out.im);
  }
  return out;
}

}  // namespace sfsim::plot
