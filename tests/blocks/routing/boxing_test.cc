// The Boxer and Unboxer element kernels against plain references, over random inputs
// with a fixed seed.
#include "blocks/routing/boxing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace {

// Compares the boxing and unboxing kernels, element by element, with short reference versions
// written for clarity. The boxing side takes an array of pointers to elements, counts those the
// NaN policy keeps and copies them, either in two calls (CountPublished, then CopyPublished into
// storage of that size) or in one call bounded by a capacity. The unboxing side spreads a
// column-major matrix with gaps over an output of given width and fills the rest. Most output
// buffers have one extra slot with a known value, which shows a write past the end. Cpx is the
// complex element type used for both sides.
struct Cpx {
  double re;
  double im;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Doubles compare bit for bit through their values, NaN equal to NaN.
bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}
bool Same(const Cpx& a, const Cpx& b) {
  return Same(a.re, b.re) && Same(a.im, b.im);
}

// The result points into v, so v has to outlive it and must not be resized while the pointers are
// in use.
template <class T>
std::vector<const void*> PointersTo(const std::vector<T>& v) {
  std::vector<const void*> p;
  for (const T& x : v) p.push_back(&x);
  return p;
}

// The reference: keep an element unless the policy drops it and its real part is NaN.
std::vector<double> KeptReference(const std::vector<double>& in, bool keepAll) {
  std::vector<double> out;
  for (double x : in)
    if (keepAll || !std::isnan(x)) out.push_back(x);
  return out;
}
std::vector<Cpx> KeptReference(const std::vector<Cpx>& in, bool keepAll) {
  std::vector<Cpx> out;
  for (const Cpx& z : in)
    if (keepAll || !std::isnan(z.re)) out.push_back(z);
  return out;
}

// About three in ten parts are NaN, so most of the wider inputs mix kept and dropped elements.
double RandomPart(std::mt19937& rng) {
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  std::bernoulli_distribution missing(0.3);
  return missing(rng) ? kNaN : value(rng);
}

// A value no kernel writes, placed after the published elements.
template <class T>
T Sentinel() {
  if constexpr (std::is_same_v<T, double>) {
    return -1.0;
  } else {
    return T{-1.0, -1.0};
  }
}

template <class T>
void ExpectBoxingMatchesReference(std::vector<T> (*make)(std::mt19937&, std::size_t)) {
  // The fixed seed repeats the same 200 inputs in each run, so a failure can be reproduced.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> widths(1, 40);
  for (int trial = 0; trial < 200; ++trial) {
    const std::vector<T> in = make(rng, widths(rng));
    const std::vector<const void*> ptrs = PointersTo(in);
    for (bool keepAll : {false, true}) {
      const std::vector<T> want = KeptReference(in, keepAll);
      // CopyPublished is given no capacity, so its storage must be sized from the count taken with
      // the same inputs and policy.
      const std::size_t n = routing::CountPublished<T>(ptrs.data(), in.size(), keepAll);
      ASSERT_EQ(n, want.size());
      // One slot more than needed: got[n] must still hold the sentinel after the copy.
      std::vector<T> got(n + 1, Sentinel<T>());
      routing::CopyPublished<T>(ptrs.data(), in.size(), keepAll, got.data());
      for (std::size_t k = 0; k < n; ++k) ASSERT_TRUE(Same(got[k], want[k])) << "element " << k;
      ASSERT_TRUE(Same(got[n], Sentinel<T>())) << "wrote past the published elements";

      // The one-pass form over storage shorter than, as long as and longer than the
      // result: the count always, the elements whenever they fit, nothing past capacity.
      for (std::size_t capacity : {std::size_t{0}, n / 2, n, n + 3}) {
        std::vector<T> within(capacity + 1, Sentinel<T>());
        ASSERT_EQ(routing::CopyPublishedWithin<T>(ptrs.data(), in.size(), keepAll, within.data(),
                                                  capacity),
                  n)
            << "capacity " << capacity;
        // When the result does not fit, only the returned count and the guard slot are checked;
        // the contents of the storage are left open.
        if (n <= capacity) {
          for (std::size_t k = 0; k < n; ++k) ASSERT_TRUE(Same(within[k], want[k])) << k;
        }
        ASSERT_TRUE(Same(within[capacity], Sentinel<T>())) << "wrote past capacity " << capacity;
      }
    }
  }
}

std::vector<double> RandomReals(std::mt19937& rng, std::size_t n) {
  std::vector<double> v(n);
  for (double& x : v) x = RandomPart(rng);
  return v;
}
std::vector<Cpx> RandomComplex(std::mt19937& rng, std::size_t n) {
  std::vector<Cpx> v(n);
  // The two parts are drawn independently, so a NaN can appear in either one alone or in both.
  for (Cpx& z : v) z = {RandomPart(rng), RandomPart(rng)};
  return v;
}

TEST(BoxingKernel, RealElementsMatchTheReference) {
  ExpectBoxingMatchesReference<double>(RandomReals);
}

TEST(BoxingKernel, ComplexElementsMatchTheReference) {
  ExpectBoxingMatchesReference<Cpx>(RandomComplex);
}

TEST(BoxingKernel, OnlyTheRealPartDecidesWhetherAComplexElementIsDropped) {
  const std::vector<Cpx> in = {{kNaN, 1.0}, {1.0, kNaN}, {kNaN, kNaN}, {2.0, 3.0}};
  const std::vector<const void*> ptrs = PointersTo(in);
  ASSERT_EQ(routing::CountPublished<Cpx>(ptrs.data(), in.size(), false), 2u);
  // Exactly as long as the count of 2: the first and third inputs have a NaN real part and drop
  // out.
  Cpx out[2];
  routing::CopyPublished<Cpx>(ptrs.data(), in.size(), false, out);
  EXPECT_TRUE(Same(out[0], Cpx{1.0, kNaN}));
  EXPECT_TRUE(Same(out[1], Cpx{2.0, 3.0}));
}

// The reference for Unboxer: element i of the vector is (i mod rows, i div rows), read at
// column * ld + row; past n or past the output the fill.
template <class T>
std::vector<T> UnboxReference(const std::vector<T>& storage, std::int64_t n, std::int64_t rows,
                              std::int64_t ld, std::int64_t width, T fill) {
  // Starting from the fill leaves the loop to cover just the elements that exist. With rows = 2
  // and ld = 3, element 3 is column 1, row 1 and is read from storage[1 * 3 + 1], which is
  // storage[4].
  std::vector<T> y(static_cast<std::size_t>(width), fill);
  for (std::int64_t i = 0; i < n && i < width; ++i)
    y[static_cast<std::size_t>(i)] = storage[static_cast<std::size_t>((i / rows) * ld + i % rows)];
  return y;
}

TEST(UnboxKernel, MatchesTheReferenceForEveryShapeGapAndWidth) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int64_t> small(1, 6);
  std::uniform_int_distribution<std::int64_t> gaps(0, 3);
  std::uniform_real_distribution<double> value(-5.0, 5.0);
  for (int trial = 0; trial < 300; ++trial) {
    const std::int64_t rows = small(rng), cols = small(rng), gap = gaps(rng);
    // Widths run from 2 to 12 and element counts from 1 to 36, so some outputs cut the matrix
    // short and others need the fill.
    const std::int64_t ld = rows + gap, width = small(rng) * 2;
    // The gap cells get random values too, so a kernel that reads them by ignoring ld gives a
    // mismatch.
    std::vector<double> storage(static_cast<std::size_t>(ld * cols));
    for (double& x : storage) x = value(rng);
    for (double fill : {0.0, kNaN}) {
      const auto want = UnboxReference(storage, rows * cols, rows, ld, width, fill);
      // The guard -99 lies outside the range of the stored values and differs from both fills, so
      // a stray write to the last slot shows up.
      std::vector<double> y(static_cast<std::size_t>(width) + 1, -99.0);
      routing::Unbox(storage.data(), rows * cols, rows, ld, y.data(), width, fill);
      for (std::int64_t i = 0; i < width; ++i)
        ASSERT_TRUE(Same(y[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)]))
            << "rows " << rows << " cols " << cols << " gap " << gap << " element " << i;
      ASSERT_EQ(y.back(), -99.0) << "wrote past the output";
    }
  }
}

TEST(UnboxKernel, FillsBothPartsOfComplexElements) {
  const std::vector<Cpx> v = {{1.0, 2.0}};
  Cpx y[3];
  // One stored element for three outputs: y[0] is copied and the other two take the fill in both
  // parts.
  routing::Unbox(v.data(), 1, 1, 1, y, 3, Cpx{kNaN, kNaN});
  EXPECT_TRUE(Same(y[0], Cpx{1.0, 2.0}));
  EXPECT_TRUE(Same(y[1], Cpx{kNaN, kNaN}));
  EXPECT_TRUE(Same(y[2], Cpx{kNaN, kNaN}));
}

TEST(UnboxKernel, MissingStorageReadsAsNoElements) {
  // Starting at 5 proves that the zeros were written. The call claims 4 elements, yet with null
  // storage both outputs must take the fill.
  double y[2] = {5.0, 5.0};
  routing::Unbox<double>(nullptr, 4, 4, 4, y, 2, 0.0);
  EXPECT_EQ(y[0], 0.0);
  EXPECT_EQ(y[1], 0.0);
}

}  // namespace
