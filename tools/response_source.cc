/*
 * Turns a plot value into a filter, the kind chosen by the fields its struct has, and finds the
 * last record of a log. For a result file the two work in sequence: LastRecord returns a pointer
 * into the caller's log, and FilterFromValue copies the numbers out of that record. Values that do
 * not fit end in a SourceError that names the source.
 */
#include "tools/response_source.h"

namespace sfsim::response {
namespace {

using plot::Value;

const Value& NumericField(const Value& v, const char* name, const std::string& what) {
  const Value* f = v.field(name);
  if (f == nullptr || !f->isNumeric())
    throw SourceError(what + ": field '" + name + "' is not a numeric array");
  return *f;
}

std::vector<Cpx> ComplexElements(const Value& v) {
  std::vector<Cpx> out;
  // The imaginary parts are read only when the value is complex; a real one gets zeros.
  for (std::size_t k = 0; k < v.re.size(); ++k)
    out.emplace_back(v.re[k], v.complex ? v.im[k] : 0.0);
  return out;
}

// Only a missing value or a numeric array without elements is empty; a struct always counts as a
// record.
bool Empty(const Value* v) {
  return v == nullptr || (v->isNumeric() && v->numel() == 0);
}

}  // namespace

Filter FilterFromValue(const Value& value, const std::string& what) {
  if (value.kind == Value::Kind::kStruct && value.numel() == 1) {
    // Tested first, so a struct with both sets of fields becomes a bank.
    if (value.field("z") && value.field("w") && value.field("r") && value.field("d")) {
      ResonatorBank bank;
      bank.z = ComplexElements(NumericField(value, "z", what));
      bank.w = ComplexElements(NumericField(value, "w", what));
      bank.r = NumericField(value, "r", what).re;
      const Value& d = NumericField(value, "d", what);
      if (bank.z.empty() || bank.w.size() != bank.z.size() || bank.r.size() != bank.z.size())
        throw SourceError(what + ": a ResParam needs z, w and r of one nonzero length");
      if (d.numel() != 1) throw SourceError(what + ": the ResParam's d is not one number");
      bank.d = d.re[0];
      return bank;
    }
    if (value.field("num") && value.field("den")) {
      TransferFunction tf{NumericField(value, "num", what).re, NumericField(value, "den", what).re};
      if (tf.num.empty() || tf.den.empty())
        throw SourceError(what + ": a TransferFn needs a numerator and a denominator");
      // Only real parts were copied above, so complex coefficients are refused here instead of
      // losing their imaginary parts.
      if (NumericField(value, "num", what).complex || NumericField(value, "den", what).complex)
        throw SourceError(what + ": a TransferFn has real coefficients");
      return tf;
    }
  }
  throw SourceError(what + " is neither a ResParam (z, w, r, d) nor a TransferFn (num, den)");
}

const Value* LastRecord(const Value& log) {
  const Value* values = nullptr;  // the records, in order
  std::size_t count = 0;
  auto at = [&](std::size_t k) -> const Value* {
    if (values) return &values->elements[k];
    return log.field("Value", k);
  };
  if (log.kind == Value::Kind::kCell) {  // format 3
    values = &log;
    count = log.numel();
  } else if (const Value* v = log.field("Value"); v && log.field("Time")) {
    if (v->kind == Value::Kind::kCell && log.numel() == 1) {  // format 1
      values = v;
      count = v->numel();
    } else {  // format 2
      count = log.numel();
    }
  } else {
    return &log;
  }
  // Trailing empty records are skipped: with five records, the last two empty, k stops at 3 and
  // record 2 is returned. k is one above the index, as an unsigned count cannot pass below 0.
  for (std::size_t k = count; k > 0; --k) {
    if (!Empty(at(k - 1))) return at(k - 1);
  }
  return nullptr;
}

}  // namespace sfsim::response
