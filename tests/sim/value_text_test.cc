// Dialog values written back in the model file's syntax, as parameter errors show them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/sim/value_text.h"

namespace sfsim {
namespace {

// Builds a rows x cols matrix from values listed in column-major order. A non-empty `im` makes it
// complex. Each list must hold no more than rows * cols values, as the copies do not check. The
// caller owns the array.
mxArray* Doubles(std::size_t rows, std::size_t cols, std::initializer_list<double> re,
                 std::initializer_list<double> im = {}) {
  mxArray* a = mxCreateDoubleMatrix(rows, cols, im.size() ? mxCOMPLEX : mxREAL);
  std::copy(re.begin(), re.end(), mxGetPr(a));
  if (im.size()) std::copy(im.begin(), im.end(), mxGetPi(a));
  return a;
}

// `make` is a function, so the table, built before any test runs, holds no arrays; each test
// creates its own.
struct TextCase {
  const char* name;
  std::function<mxArray*()> make;
  const char* text;
};

// Without this, GoogleTest would print the parameter as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class ValueText : public testing::TestWithParam<TextCase> {};

TEST_P(ValueText, ReadsAsTheModelFileWritesIt) {
  mxArray* a = GetParam().make();
  EXPECT_EQ(dialogValueText(a), GetParam().text);
  // The "None" case passes a null array, which has nothing to destroy.
  if (a != nullptr) mxDestroyArray(a);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The numbers expect the shortest digits that read back as the same double: 0.1 stays "0.1", while
// 1.0 / 3 needs sixteen digits. NaN and infinity are expected in quotes, like text.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueText,
    testing::Values(
        TextCase{"Scalar", [] { return mxCreateDoubleScalar(0.5); }, "0.5"},
        TextCase{"Shortest", [] { return mxCreateDoubleScalar(0.1); }, "0.1"},
        TextCase{"PlainWhole", [] { return mxCreateDoubleScalar(40); }, "40"},
        TextCase{"Exponent", [] { return mxCreateDoubleScalar(1e-20); }, "1e-20"},
        TextCase{"Exact", [] { return mxCreateDoubleScalar(1.0 / 3); }, "0.3333333333333333"},
        TextCase{"NaN", [] { return mxCreateDoubleScalar(kNaN); }, "\"NaN\""},
        TextCase{"MinusInf", [] { return mxCreateDoubleScalar(-kInf); }, "\"-Inf\""},
        TextCase{"Text", [] { return mxCreateString("my log"); }, "\"my log\""},
        TextCase{"Empty", [] { return mxCreateDoubleMatrix(0, 0, mxREAL); }, "[]"},
        TextCase{"Row",
                 [] {
                   // A single row is written as one flat list, whereas the column below nests a
                   // list per row.
                   return Doubles(1, 3, {1, 2, 3});
                 },
                 "[1, 2, 3]"},
        TextCase{"Column",
                 [] {
                   return Doubles(2, 1, {1, 2});
                 },
                 "[[1], [2]]"},
        TextCase{"Matrix",
                 [] {
                   // Column-major input: 1 and 3 form the first column, 2 and 4 the second, so the
                   // rows read [1, 2] and [3, 4].
                   return Doubles(2, 2, {1, 3, 2, 4});
                 },
                 "[[1, 2], [3, 4]]"},
        TextCase{"Complex", [] { return Doubles(1, 1, {1}, {-2}); }, "{\"re\": 1, \"im\": -2}"},
        TextCase{"Large", [] { return mxCreateDoubleMatrix(20, 1, mxREAL); }, "a 20x1 double"},
        TextCase{"OtherClass", [] { return mxCreateNumericMatrix(1, 1, mxINT8_CLASS, mxREAL); },
                 "a 1x1 int8"},
        TextCase{"None", [] { return static_cast<mxArray*>(nullptr); }, "(none)"}));

}  // namespace
}  // namespace sfsim
