// specpicker through the harness: every message of the parameter check, the fields it
// writes, its ports and its sample time.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/block_harness.h"
#include "typedsignal/typedsignal.h"

namespace filterdesign_test {
namespace {

using namespace block_test;

// The eight dialog parameters, valid as they stand.
struct Dialog {
  // Type 1 leaves w2 out of the check, yet w1 < w2 holds already, so a case can switch to a type
  // with two frequencies without touching either of them.
  double fclass = 1, type = 1, order = 4, w1 = 0.1, w2 = 0.2, ripple = 1, attenuation = 40;
  double sampleTime = 0.5;
};

// The order of this list is the block's parameter order, and ScalarCase::odd indexes into it: 2 is
// the order, 3 and 4 the frequencies, 6 the attenuation.
std::vector<mxArray*> Params(const Dialog& d) {
  return {Num(d.fclass), Num(d.type),   Num(d.order),       Num(d.w1),
          Num(d.w2),     Num(d.ripple), Num(d.attenuation), Num(d.sampleTime)};
}

// ---- Messages

struct MessageCase {
  // Used as the suffix of the test name, so it must be unique within the table and made of
  // letters, digits and underscores only.
  const char* name;
  Dialog dialog;
  const char* message;  // "" when the dialog is accepted
};

// googletest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.name;
}

// Starts from the valid dialog, so a case states only what it changes. The plain function pointer
// accepts lambdas without captures only.
Dialog With(void (*edit)(Dialog&)) {
  Dialog d;
  edit(d);
  return d;
}

// Each rejected row keeps the other values valid, so the expected message can come from one rule
// alone. For instance, order 5 with type 4 still has 0.1 < 0.2 and fails on evenness only, and
// ripple 3 with attenuation 1 passes both "greater than 0" rules before the pair is refused. The
// NaN row matters because NaN compares false with everything: a check of the form w <= 0 || w >=
// 0.5 would let it through.
const MessageCase kMessages[] = {
    {"accepted", Dialog{}, ""},
    {"class_zero", With([](Dialog& d) { d.fclass = 0; }),
     "'class' must be within the interval of [0, 4]"},
    {"class_six", With([](Dialog& d) { d.fclass = 6; }),
     "'class' must be within the interval of [0, 4]"},
    {"class_five_accepted", With([](Dialog& d) { d.fclass = 5; }), ""},
    {"type_zero", With([](Dialog& d) { d.type = 0; }),
     "'type' must be within the interval of [0, 3]"},
    {"type_five", With([](Dialog& d) { d.type = 5; }),
     "'type' must be within the interval of [0, 3]"},
    {"order_zero", With([](Dialog& d) { d.order = 0.9; }), "'order' must be at least 1"},
    {"frequency_zero", With([](Dialog& d) { d.w1 = 0; }),
     "Cutoff frequencies must be within the interval of (0, 0.5)"},
    {"frequency_half", With([](Dialog& d) { d.w1 = 0.5; }),
     "Cutoff frequencies must be within the interval of (0, 0.5)"},
    {"frequency_nan", With([](Dialog& d) { d.w1 = std::nan(""); }),
     "Cutoff frequencies must be within the interval of (0, 0.5)"},
    {"second_frequency_ignored_for_lowpass", With([](Dialog& d) { d.w2 = 0.7; }), ""},
    {"second_frequency_out_of_band", With([](Dialog& d) { d.type = 3, d.w2 = 0.7; }),
     "Cutoff frequencies must be within the interval of (0, 0.5)"},
    {"frequencies_reversed", With([](Dialog& d) { d.type = 3, d.w1 = 0.3, d.w2 = 0.2; }),
     "Cutoff frequency 1. must be less than frequency 2."},
    {"odd_band_order", With([](Dialog& d) { d.type = 4, d.order = 5; }), "'order' must be even"},
    {"ripple_zero", With([](Dialog& d) { d.fclass = 3, d.ripple = 0; }),
     "Peak-to-peak ripple must be greater than 0"},
    {"ripple_unused_by_class_two", With([](Dialog& d) { d.fclass = 2, d.ripple = 0; }), ""},
    {"attenuation_zero", With([](Dialog& d) { d.fclass = 5, d.attenuation = 0; }),
     "Minimum stopband attenuation must be greater than 0"},
    {"ripple_above_attenuation",
     With([](Dialog& d) { d.fclass = 5, d.ripple = 3, d.attenuation = 1; }),
     "Invalid Rp and Rs values"},
};

class SpecpickerMessage : public ::testing::TestWithParam<MessageCase> {};

// An accepted dialog must leave the status empty and a refused one must make set-up return false,
// so message and return value are tested against each other.
TEST_P(SpecpickerMessage, CheckReportsTheFirstFailingRule) {
  const MessageCase& c = GetParam();
  auto h = Open("specpicker", Params(c.dialog));
  const bool accepted = h->initializeSizes();
  EXPECT_EQ(h->errorStatus(), c.message);
  EXPECT_EQ(accepted, std::string(c.message).empty());
  // The check runs a second time on the same instance and must reach the same verdict and leave
  // the same text.
  EXPECT_EQ(h->checkParameters(), accepted);
  EXPECT_EQ(h->errorStatus(), c.message);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, SpecpickerMessage, ::testing::ValuesIn(kMessages),
                         [](const auto& info) { return std::string(info.param.name); });

// Parameters that are not real double scalars, checked in the order 3, 4, 5, 6, 7.
struct ScalarCase {
  const char* name;
  std::vector<int> odd;  // 0-based parameters replaced by `make`
  // A maker function and not a ready array, because every replaced position needs an array of its
  // own: {2, 3} calls it twice.
  mxArray* (*make)();
  const char* message;
};

void PrintTo(const ScalarCase& c, std::ostream* os) {
  *os << c.name;
}

mxArray* TwoElements() {
  return Row({2, 4});
}
// The real part 0.1 would be a valid cutoff frequency, so only the imaginary part can cause the
// refusal.
mxArray* ComplexScalar() {
  return CpxNum(0.1, 0.1);
}
mxArray* Empty() {
  return mxCreateDoubleMatrix(0, 0, mxREAL);
}
// Has the size of a scalar and is real, so the class alone sets it apart from a valid parameter.
mxArray* Int8Scalar() {
  return mxCreateNumericMatrix(1, 1, mxINT8_CLASS, mxREAL);
}

// The two rows with a pair of odd parameters pin the order of the checks. {6, 4} replaces the
// attenuation first but still expects the message for frequency 2, so the position in the
// parameter list decides, not the order of replacement.
const ScalarCase kScalars[] = {
    {"order_row", {2}, TwoElements, "Invalid 'order' parameter!"},
    {"frequency1_complex", {3}, ComplexScalar, "Invalid cutoff frequency / frequency 1.!"},
    {"order_before_frequency1", {2, 3}, ComplexScalar, "Invalid 'order' parameter!"},
    {"frequency2_empty", {4}, Empty, "Invalid frequency 2.!"},
    {"ripple_int8", {5}, Int8Scalar, "Invalid 'Peak-to-peak ripple' parameter!"},
    {"attenuation_row", {6}, TwoElements, "Invalid 'Minimum stopband attenuation' parameter!"},
    {"frequency2_before_attenuation", {6, 4}, Empty, "Invalid frequency 2.!"},
};

class SpecpickerScalar : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(SpecpickerScalar, NonScalarParametersAreNamed) {
  const ScalarCase& c = GetParam();
  std::vector<mxArray*> params = Params(Dialog{});
  for (int k : c.odd) {
    // The valid array is freed before its slot is overwritten, since the vector holds plain
    // pointers and would leak it.
    mxDestroyArray(params[k]);
    params[k] = c.make();
  }
  auto h = Open("specpicker", std::move(params));
  EXPECT_FALSE(h->initializeSizes());
  EXPECT_EQ(h->errorStatus(), c.message);
  // Set-up goes on regardless: the output is declared.
  EXPECT_EQ(ssGetNumOutputPorts(h->S()), 1);
}

INSTANTIATE_TEST_SUITE_P(Params, SpecpickerScalar, ::testing::ValuesIn(kScalars),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Fields and ports

struct FieldCase {
  const char* name;
  Dialog dialog;
  std::vector<double> fields;  // fclass, type, order, w0, w1, R0, R1
};

void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << c.name;
}

// Class and type are stored one lower than the dialog gives them, and fractions are dropped: class
// 5.7 becomes 4, type 2.2 becomes 1 and order 4.9 becomes 4. Values that the chosen class and type
// do not use are neither checked nor replaced, so a ripple of -3 arrives as -3.
const FieldCase kFields[] = {
    {"plain", Dialog{}, {0, 0, 4, 0.1, 0.2, 1, 40}},
    {"truncated",
     With([](Dialog& d) { d.fclass = 5.7, d.type = 2.2, d.order = 4.9; }),
     {4, 1, 4, 0.1, 0.2, 1, 40}},
    {"unused_values_kept",
     With([](Dialog& d) { d.w2 = 0.7, d.ripple = -3, d.attenuation = 0; }),
     {0, 0, 4, 0.1, 0.7, -3, 0}},
};

class SpecpickerFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(SpecpickerFields, OutputsCarryTheDialog) {
  const FieldCase& c = GetParam();
  auto h = Open("specpicker", Params(c.dialog));
  ASSERT_TRUE(Ready(*h));
  ASSERT_TRUE(h->outputs());
  const auto* value = static_cast<const CompositeValue*>(h->outputHandle(0, 0));
  ASSERT_NE(value, nullptr);
  // The items may be read as filter parameter fields only once the type code is confirmed, so this
  // check stops the test on a mismatch.
  ASSERT_EQ(value->typeCode, TypeCode::FilterParam);
  // Pairs of item and element offset, in the order of FieldCase::fields. Both lists must keep
  // seven entries in step, as the loop below indexes them together.
  const std::vector<std::pair<std::int32_t, std::int32_t>> at = {
      {FilterParamField::fclass, 0}, {FilterParamField::type, 0}, {FilterParamField::order, 0},
      {FilterParamField::w, 0},      {FilterParamField::w, 1},    {FilterParamField::R, 0},
      {FilterParamField::R, 1}};
  for (std::size_t k = 0; k < at.size(); ++k) {
    // Exact comparison is right here: the values are passed through or truncated to small
    // integers, with no rounding to allow for.
    EXPECT_EQ(value->realItem(at[k].first)->data[at[k].second], c.fields[k]) << "field " << k;
  }
  // The same value, rewritten, at the next step.
  ASSERT_TRUE(h->outputs());
  EXPECT_EQ(h->outputHandle(0, 0), value);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, SpecpickerFields, ::testing::ValuesIn(kFields),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Specpicker, SourceOfOneFilterParamAtTheDialogRate) {
  Dialog dialog;
  // Differs from the 0.5 of the default dialog, so the sample time read back must have come from
  // this parameter.
  dialog.sampleTime = 0.25;
  auto h = Open("specpicker", Params(dialog));
  ASSERT_TRUE(h->initializeSizes());
  // Sizes come before sample times, the order in which Simulink itself calls an S-function.
  ASSERT_TRUE(h->initializeSampleTimes());
  SimStruct* S = h->S();
  EXPECT_EQ(ssGetNumInputPorts(S), 0);
  ASSERT_EQ(ssGetNumOutputPorts(S), 1);
  EXPECT_EQ(ssGetOutputPortDataType(S, 0), h->typeId("FilterParam"));
  EXPECT_EQ(ssGetOutputPortWidth(S, 0), 1);
  EXPECT_EQ(ssGetOutputPortComplexSignal(S, 0), 0);
  EXPECT_EQ(ssGetSampleTime(S, 0), 0.25);
  EXPECT_EQ(ssGetOffsetTime(S, 0), 0.0);
}

// Three parameters where the block takes eight. The return value of the set-up is left unchecked;
// the test fixes only that no output port is declared.
TEST(Specpicker, WrongParameterCountDeclaresNoPorts) {
  auto h = Open("specpicker", {Num(1), Num(1), Num(4)});
  h->initializeSizes();
  EXPECT_EQ(ssGetNumOutputPorts(h->S()), 0);
}

}  // namespace
}  // namespace filterdesign_test
