// Classes, shapes, data access, containers and text of the array runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/mx.h"
#include "tests/mx/mx_fixture.h"

namespace sfsim::mx::testing {
namespace {

using ArrayTest = RunTest;

// `elementSize` is in bytes. `numeric` is the answer wanted from mxIsNumeric, which is false for
// logical and char although both store plain values.
struct ClassCase {
  mxClassID cls;
  const char* name;
  std::size_t elementSize;
  bool numeric;
};

// Puts one 2-by-3 array of each listed class through the queries, then writes a 1 into its first
// element and reads it back with mxGetScalar. Two rows, three columns and six elements are all
// different numbers, so a query that answers with the wrong one shows.
TEST_F(ArrayTest, NumericClassesReportClassSizeAndFirstElement) {
  const ClassCase cases[] = {
      {mxDOUBLE_CLASS, "double", 8, true},    {mxSINGLE_CLASS, "single", 4, true},
      {mxINT8_CLASS, "int8", 1, true},        {mxUINT8_CLASS, "uint8", 1, true},
      {mxINT16_CLASS, "int16", 2, true},      {mxUINT16_CLASS, "uint16", 2, true},
      {mxINT32_CLASS, "int32", 4, true},      {mxUINT32_CLASS, "uint32", 4, true},
      {mxINT64_CLASS, "int64", 8, true},      {mxUINT64_CLASS, "uint64", 8, true},
      {mxLOGICAL_CLASS, "logical", 1, false}, {mxCHAR_CLASS, "char", 2, false},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    mxArray* a = mxCreateNumericMatrix(2, 3, c.cls, mxREAL);
    EXPECT_EQ(mxGetClassID(a), c.cls);
    EXPECT_STREQ(mxGetClassName(a), c.name);
    EXPECT_EQ(mxGetElementSize(a), c.elementSize);
    EXPECT_EQ(mxIsNumeric(a), c.numeric);
    EXPECT_EQ(mxIsDouble(a), c.cls == mxDOUBLE_CLASS);
    EXPECT_EQ(mxIsSingle(a), c.cls == mxSINGLE_CLASS);
    EXPECT_EQ(mxIsLogical(a), c.cls == mxLOGICAL_CLASS);
    EXPECT_EQ(mxIsChar(a), c.cls == mxCHAR_CLASS);
    EXPECT_FALSE(mxIsComplex(a));
    EXPECT_EQ(mxGetM(a), 2u);
    EXPECT_EQ(mxGetN(a), 3u);
    EXPECT_EQ(mxGetNumberOfElements(a), 6u);
    EXPECT_EQ(mxGetNumberOfDimensions(a), 2u);
    EXPECT_EQ(mxGetDimensions(a)[1], 3u);
    // Fresh storage is zero; the first element converts to double.
    auto* bytes = static_cast<unsigned char*>(mxGetData(a));
    // Looks at bytes so that one loop serves each class: 6 elements of int16 are 12 bytes. ASSERT
    // stops at the first nonzero byte instead of reporting up to 48 of them.
    for (std::size_t k = 0; k < 6 * c.elementSize; ++k) ASSERT_EQ(bytes[k], 0) << k;
    EXPECT_EQ(mxGetScalar(a), 0.0);
    bytes[0] = 1;  // the value 1 in the first element (little endian; true for logical)
    // A low byte of 1 is the value 1 for the integer classes, logical and char, but in a
    // floating-point element it is only a tiny denormal. These two classes therefore get a real
    // 1.0 written over it.
    if (c.cls == mxDOUBLE_CLASS) *mxGetPr(a) = 1.0;
    if (c.cls == mxSINGLE_CLASS) *static_cast<float*>(mxGetData(a)) = 1.0f;
    EXPECT_EQ(mxGetScalar(a), 1.0);
    EXPECT_EQ(mxGetPr(a) != nullptr, c.cls == mxDOUBLE_CLASS) << "mxGetPr only for double";
  }
}

// The values are chosen so that a wrong read shows: -7 taken as unsigned would be 249, and
// 4000000000 is above 2^31 - 1, so a signed 32-bit read would give -294967296.
TEST_F(ArrayTest, ScalarOfSignedAndWideClassesConvertsExactly) {
  mxArray* i8 = mxCreateNumericMatrix(1, 1, mxINT8_CLASS, mxREAL);
  *static_cast<std::int8_t*>(mxGetData(i8)) = -7;
  EXPECT_EQ(mxGetScalar(i8), -7.0);
  mxArray* u32 = mxCreateNumericMatrix(1, 1, mxUINT32_CLASS, mxREAL);
  *static_cast<std::uint32_t*>(mxGetData(u32)) = 4000000000u;
  EXPECT_EQ(mxGetScalar(u32), 4000000000.0);
  mxArray* text = mxCreateString("A");
  EXPECT_EQ(mxGetScalar(text), 65.0);
  // An empty array and a cell have no number to give and answer 0.0, so a zero from mxGetScalar
  // does not prove that the array holds one.
  EXPECT_EQ(mxGetScalar(mxCreateDoubleMatrix(0, 0, mxREAL)), 0.0);
  EXPECT_EQ(mxGetScalar(mxCreateCellMatrix(1, 1)), 0.0);
}

// The parts are two arrays of doubles, each indexed by element, not interleaved pairs.
// mxGetImagData and mxGetPi name the same storage, and a real array has a null imaginary part.
TEST_F(ArrayTest, ComplexDoubleKeepsSeparatePartArrays) {
  mxArray* a = mxCreateDoubleMatrix(2, 2, mxCOMPLEX);
  ASSERT_TRUE(mxIsComplex(a));
  double* re = mxGetPr(a);
  double* im = mxGetPi(a);
  ASSERT_NE(im, nullptr);
  for (int k = 0; k < 4; ++k) {
    re[k] = k;
    im[k] = -k;
  }
  EXPECT_EQ(mxGetImagData(a), im);
  EXPECT_EQ(mxGetScalar(a), 0.0);
  re[0] = 2.5;
  EXPECT_EQ(mxGetScalar(a), 2.5) << "the first real element";
  EXPECT_EQ(mxGetPi(mxCreateDoubleScalar(1.0)), nullptr);
  EXPECT_EQ(mxGetScalar(mxCreateDoubleScalar(-3.25)), -3.25);
}

// A cell is refused here even as real, since it has a creator of its own. The throw does not use
// up the error: it also stays with the runtime until EndCallback hands it over.
TEST_F(ArrayTest, NonNumericClassesCannotBeComplex) {
  EXPECT_THROW(mxCreateNumericMatrix(1, 1, mxLOGICAL_CLASS, mxCOMPLEX), MexError);
  EXPECT_THROW(mxCreateNumericMatrix(1, 1, mxCELL_CLASS, mxREAL), MexError);
  EXPECT_NE(EndCallback(), nullptr);
}

// `buflen` counts bytes with the terminator, `status` is 0 when the whole text fits and 1 when it
// is cut, and `copied` is what the buffer must hold afterwards.
struct StringCase {
  const char* text;
  std::size_t buflen;
  int status;
  const char* copied;
};

// "hello" needs 5 bytes and a terminator, so 6 is the smallest buffer with status 0, and 5 leaves
// "hell". In the last two rows the second character takes two bytes: a buffer of 4 holds h, that
// character and the terminator, while 3 has room for only one of its bytes and drops it whole.
TEST_F(ArrayTest, GetStringReportsWhetherTextAndTerminatorFit) {
  const StringCase cases[] = {
      {"hello", 80, 0, "hello"},
      {"hello", 6, 0, "hello"},
      {"hello", 5, 1, "hell"},
      {"hello", 1, 1, ""},
      {"", 1, 0, ""},
      {"h\xc3\xa9llo", 4, 1, "h\xc3\xa9"},
      {"h\xc3\xa9llo", 3, 1, "h"} /* never half a character */,
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.buflen));
    mxArray* s = mxCreateString(c.text);
    char buf[96];
    // The filling makes a missing terminator visible, because the comparison would then run on
    // into the x's.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(mxGetString(s, buf, c.buflen), c.status);
    EXPECT_STREQ(buf, c.copied);
  }
  char buf[8] = "xxxxxxx";
  // An array that is not text fails the call but still leaves a terminated, empty buffer. With a
  // length of 0 there is no room even for the terminator, so only the status is checked.
  EXPECT_NE(mxGetString(mxCreateDoubleScalar(1.0), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_NE(mxGetString(mxCreateString("abc"), buf, 0), 0);
}

TEST_F(ArrayTest, TextRoundTripsThroughUtf16) {
  const char* text =
      "Gr\xc3\xbc\xc3\x9f"
      "e \xf0\x9f\x98\x80!";  // two 2-byte chars and a surrogate pair
  mxArray* s = mxCreateString(text);
  EXPECT_EQ(mxGetN(s), 9u);  // G r ü ß e, a space, two units for the emoji, !
  // Index 2 is the ü, one UTF-16 unit although it takes two bytes in UTF-8.
  EXPECT_EQ(mxGetChars(s)[2], 0xFC);
  // The text comes back in a new block from the runtime's memory, which the caller gives back with
  // mxFree.
  char* back = mxArrayToString(s);
  EXPECT_STREQ(back, text);
  mxFree(back);
  EXPECT_EQ(mxArrayToString(mxCreateDoubleScalar(1)), nullptr);
  // Empty text has no rows at all; it is not a 1-by-0 array.
  EXPECT_EQ(mxGetM(mxCreateString("")), 0u);
}

TEST_F(ArrayTest, CallocZeroesAndReallocKeepsWhatFits) {
  auto* p = static_cast<double*>(mxCalloc(4, sizeof(double)));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(p[k], 0.0);
  for (int k = 0; k < 4; ++k) p[k] = k + 1;
  // Growing may move the block, so the old pointer must be replaced by the result.
  p = static_cast<double*>(mxRealloc(p, 1000 * sizeof(double)));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(p[k], k + 1);
  EXPECT_EQ(p[999], 0.0) << "grown part reads as zero";
  p = static_cast<double*>(mxRealloc(p, 2 * sizeof(double)));
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(p[1], 2.0);
  mxFree(p);
  // Each mxRealloc replaces the block instead of adding one, so a single mxFree brings the count
  // back to zero.
  EXPECT_EQ(LiveBlocks(), 0u);
}

// Storage of 2 MiB or more starts on a 2 MiB boundary, so huge pages can hold all of it.
bool OnHugePageBoundary(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) % (std::size_t{2} << 20) == 0;
}

// 2,097,152 bytes / 8 = 262,144 doubles, the smallest count of doubles that reaches the huge-page
// size.
constexpr std::size_t kHugePageDoubles = (std::size_t{2} << 20) / sizeof(double);

TEST_F(ArrayTest, LargeStorageStartsOnAHugePageBoundaryAndReadsAsZeros) {
  const std::size_t rows = kHugePageDoubles + 1000;
  mxArray* a = mxCreateDoubleMatrix(rows, 1, mxCOMPLEX);
  // Each part has storage of its own, so each must be aligned and zeroed by itself. The write to
  // the last element checks that the storage reaches that far.
  for (double* part : {mxGetPr(a), mxGetPi(a)}) {
    EXPECT_TRUE(OnHugePageBoundary(part));
    EXPECT_EQ(part[0], 0.0);
    EXPECT_EQ(part[rows - 1], 0.0);
    part[rows - 1] = 1.0;
  }
  mxDestroyArray(a);
  EXPECT_EQ(LiveBlocks(), 0u);
}

// A block that crosses the huge-page size, or stays above it, moves into storage made for
// its new size; it keeps its contents and its place among the temporaries, which the end
// of the callback then reclaims.
TEST_F(ArrayTest, ReallocAcrossTheHugePageSizeKeepsContentsAndPlace) {
  struct Case {
    std::size_t from, to;  // doubles
  };
  // In order: growth across the size, growth above it, shrinking while still above it, and
  // shrinking back below it, where no boundary is required.
  const Case cases[] = {
      {1000, kHugePageDoubles + 5},
      {kHugePageDoubles, 2 * kHugePageDoubles + 3},
      {2 * kHugePageDoubles, kHugePageDoubles + 1},
      {kHugePageDoubles + 7, 1000},
  };
  for (const Case& c : cases) {
    mxMalloc(16);  // neighbours on both sides in the list of temporaries
    auto* p = static_cast<double*>(mxMalloc(c.from * sizeof(double)));
    mxMalloc(16);
    // Element k holds k + 1, so no stored value is zero and a part that was not copied cannot pass
    // for one that was.
    for (std::size_t k = 0; k < c.from; ++k) p[k] = static_cast<double>(k + 1);
    p = static_cast<double*>(mxRealloc(p, c.to * sizeof(double)));
    // Only the smaller of the two sizes carries over. Going up from 1000, p[999] must still be
    // 1000.
    const std::size_t kept = std::min(c.from, c.to);
    EXPECT_EQ(p[0], 1.0) << c.from << " -> " << c.to;
    EXPECT_EQ(p[kept - 1], static_cast<double>(kept)) << c.from << " -> " << c.to;
    if (c.to > c.from) {
      EXPECT_EQ(p[c.to - 1], 0.0) << "grown part reads as zero";
    }
    if (c.to >= kHugePageDoubles) {
      EXPECT_TRUE(OnHugePageBoundary(p)) << c.from << " -> " << c.to;
    }
    // These are the block and its two neighbours; a fourth would mean that the old storage was
    // still counted after the move.
    EXPECT_EQ(LiveBlocks(), 3u);
    EXPECT_EQ(EndCallback(), nullptr);
    EXPECT_EQ(LiveBlocks(), 0u) << "the moved block and its neighbours are reclaimed";
  }
}

// Here the array enlarges its own data: mxSetM takes it from 3 rows to 262,154 with no mxRealloc
// by the caller. The new storage must belong to the persistent array, not to the callback's
// temporaries, so the pointer has to be the same after EndCallback.
TEST_F(ArrayTest, ArrayDataGrownPastTheHugePageSizeStaysWithItsArray) {
  mxArray* a = mxCreateDoubleMatrix(3, 1, mxREAL);
  mexMakeArrayPersistent(a);
  mxGetPr(a)[2] = 7.0;
  mxSetM(a, kHugePageDoubles + 10);
  // Fetched only after mxSetM, because the resize can move the data.
  double* pr = mxGetPr(a);
  EXPECT_TRUE(OnHugePageBoundary(pr));
  EXPECT_EQ(pr[2], 7.0);
  EXPECT_EQ(pr[kHugePageDoubles + 9], 0.0);
  EXPECT_EQ(EndCallback(), nullptr);
  EXPECT_EQ(mxGetPr(a), pr);
  mxDestroyArray(a);
}

// The two blocks start as temporaries of the callback and become the array's through mxSetPr and
// mxSetPi. A non-null imaginary part is what makes the array complex.
TEST_F(ArrayTest, ArrayAdoptsStorageAndReallocMovesItWithTheArray) {
  mxArray* a = mxCreateDoubleMatrix(0, 0, mxREAL);
  mexMakeArrayPersistent(a);
  auto* pr = static_cast<double*>(mxMalloc(3 * sizeof(double)));
  auto* pi = static_cast<double*>(mxMalloc(3 * sizeof(double)));
  for (int k = 0; k < 3; ++k) {
    pr[k] = k;
    pi[k] = 10 + k;
  }
  mxSetPr(a, pr);
  mxSetPi(a, pi);
  mxSetN(a, 3);
  mxSetM(a, 1);
  EXPECT_TRUE(mxIsComplex(a));
  EXPECT_EQ(mxGetPr(a), pr);
  // Grow the way the matrix conversions resize an array: realloc, set, then reshape.
  pr = static_cast<double*>(mxRealloc(mxGetPr(a), 100 * sizeof(double)));
  mxSetPr(a, pr);
  // Between these two calls the shape is 100 by 3, or 300 elements, more than the 100 doubles just
  // allocated. The array has to get through that passing shape without losing the values already
  // stored.
  mxSetM(a, 100);
  mxSetN(a, 1);
  EXPECT_EQ(mxGetPr(a)[2], 2.0);
  EXPECT_EQ(mxGetPi(a)[2], 12.0);
  EXPECT_EQ(mxGetPi(a)[99], 0.0) << "the imaginary part grows with the shape";
  EXPECT_EQ(EndCallback(), nullptr);
  // The adopted storage survived the callback's end with its array.
  EXPECT_EQ(mxGetPr(a)[1], 1.0);
  mxSetPi(a, nullptr);
  EXPECT_FALSE(mxIsComplex(a));
  mxDestroyArray(a);
}

// Only the shape is set, from 2 by 1 to 3 by 4; the storage has to follow by itself, with the old
// values in front and zeros behind.
TEST_F(ArrayTest, SetMAndSetNNeverExposeStoragePastTheEnd) {
  mxArray* a = mxCreateDoubleMatrix(2, 1, mxREAL);
  mxGetPr(a)[0] = 5;
  mxGetPr(a)[1] = 6;
  mxSetM(a, 3);
  mxSetN(a, 4);
  double* p = mxGetPr(a);  // 12 elements readable and writable (checked by ASan)
  EXPECT_EQ(p[0], 5);
  EXPECT_EQ(p[1], 6);
  EXPECT_EQ(p[11], 0);
  p[11] = 1;
  // A copy of the grown array must take all 12 elements, so the value just written to the last one
  // has to show in it.
  mxArray* copy = mxDuplicateArray(a);
  EXPECT_EQ(mxGetPr(copy)[11], 1);
  mxArray* c = mxCreateCellMatrix(1, 1);
  // Slots of a cell grow the same way, and a new slot is null until something is stored in it:
  // slot 2 takes a value while slot 1 stays null.
  mxSetN(c, 3);
  mxSetCell(c, 2, mxCreateDoubleScalar(2));
  EXPECT_EQ(mxGetScalar(mxGetCell(c, 2)), 2.0);
  EXPECT_EQ(mxGetCell(c, 1), nullptr);
}

// Fields and elements count from 0. With two fields, number 2 has a null name, and names are
// matched by case, so "time" gives -1.
TEST_F(ArrayTest, StructArrayHoldsOneArrayPerFieldAndElement) {
  const char* names[] = {"Time", "Value"};
  mxArray* s = mxCreateStructMatrix(3, 1, 2, names);
  EXPECT_TRUE(mxIsStruct(s));
  EXPECT_EQ(mxGetNumberOfFields(s), 2);
  EXPECT_STREQ(mxGetFieldNameByNumber(s, 1), "Value");
  EXPECT_EQ(mxGetFieldNameByNumber(s, 2), nullptr);
  EXPECT_EQ(mxGetFieldNumber(s, "Time"), 0);
  EXPECT_EQ(mxGetFieldNumber(s, "time"), -1);
  for (std::size_t i = 0; i < 3; ++i) {
    // A new struct's fields are null, not empty arrays, so a reader has to check before using one.
    EXPECT_EQ(mxGetFieldByNumber(s, i, 0), nullptr);
    mxSetFieldByNumber(s, i, 0, mxCreateDoubleScalar(static_cast<double>(i)));
    mxSetFieldByNumber(s, i, 1, mxCreateString("v"));
  }
  EXPECT_EQ(mxGetScalar(mxGetField(s, 2, "Time")), 2.0);
  EXPECT_TRUE(mxIsChar(mxGetField(s, 1, "Value")));
  EXPECT_EQ(mxGetField(s, 3, "Time"), nullptr);
  EXPECT_EQ(mxGetField(s, 0, "nope"), nullptr);
  // Field names must differ from each other and may not begin with a digit.
  EXPECT_THROW(mxCreateStructMatrix(1, 1, 2, std::array<const char*, 2>{"a", "a"}.data()),
               MexError);
  EXPECT_THROW(mxCreateStructMatrix(1, 1, 1, std::array<const char*, 1>{"1x"}.data()), MexError);
}

TEST_F(ArrayTest, SettingAContainerSlotDestroysTheOldValueOnce) {
  mxArray* c = mxCreateCellMatrix(2, 1);
  mexMakeArrayPersistent(c);
  mxArray* first = mxCreateDoubleScalar(1);
  mxSetCell(c, 0, first);
  // Two arrays at this point, the cell and `first`; the counts below are measured against it.
  const std::size_t live = LiveArrays();
  mxSetCell(c, 0, first);  // the same array again: kept, not destroyed
  EXPECT_EQ(mxGetCell(c, 0), first);
  EXPECT_EQ(LiveArrays(), live);
  mxSetCell(c, 0, mxCreateDoubleScalar(2));
  EXPECT_EQ(LiveArrays(), live) << "the old value was destroyed";
  mxSetCell(c, 0, nullptr);
  EXPECT_EQ(LiveArrays(), live - 1);
  // Moving a value between slots leaves the old slot empty.
  mxArray* moved = mxCreateDoubleScalar(3);
  mxSetCell(c, 0, moved);
  // An array has one owner at a time. If slot 0 kept it as well, destroying the cell would destroy
  // it twice.
  mxSetCell(c, 1, moved);
  EXPECT_EQ(mxGetCell(c, 0), nullptr);
  EXPECT_EQ(mxGetCell(c, 1), moved);
  // A value nested in the old one survives being stored over it.
  mxArray* inner = mxCreateCellMatrix(1, 1);
  mxArray* leaf = mxCreateDoubleScalar(4);
  mxSetCell(inner, 0, leaf);
  mxSetCell(c, 1, inner);
  // The leaf sits inside the value being replaced. It has to be taken out before `inner` is
  // destroyed, or the slot would point to a freed array.
  mxSetCell(c, 1, leaf);
  EXPECT_EQ(mxGetScalar(mxGetCell(c, 1)), 4.0);
  EXPECT_EQ(EndCallback(), nullptr);
  EXPECT_EQ(LiveArrays(), 2u) << "the cell and the leaf";
  mxDestroyArray(c);
}

TEST_F(ArrayTest, MisusedContainersReportInsteadOfCorrupting) {
  mxArray* c = mxCreateCellMatrix(1, 2);
  mxArray* inner = mxCreateCellMatrix(1, 1);
  mxSetCell(c, 0, inner);
  // `inner` already lies in `c`, so this store is refused and the slot stays null. The call itself
  // does not throw; the message waits for EndCallback.
  mxSetCell(inner, 0, c);  // a cycle
  EXPECT_EQ(mxGetCell(inner, 0), nullptr);
  const char* error = EndCallback();
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("inside itself"), std::string::npos) << error;

  // The first cell was a temporary and went with the EndCallback above, so `c` needs a new array.
  c = mxCreateCellMatrix(1, 2);
  mxSetCell(c, 2, mxCreateDoubleScalar(1));  // one past the end
  error = EndCallback();
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("outside"), std::string::npos) << error;
  EXPECT_EQ(EndCallback(), nullptr) << "the error is reported once";

  const char* names[] = {"a"};
  mxArray* s = mxCreateStructMatrix(1, 1, 1, names);
  mxSetFieldByNumber(s, 0, 1, mxCreateDoubleScalar(1));
  EXPECT_NE(EndCallback(), nullptr);
}

// The element is taken out of its owner as it is destroyed, so the cell keeps no pointer to freed
// memory. The cell itself is left to the end of the run.
TEST_F(ArrayTest, DestroyingANestedArrayEmptiesItsSlot) {
  mxArray* c = mxCreateCellMatrix(1, 1);
  mxArray* v = mxCreateDoubleScalar(1);
  mxSetCell(c, 0, v);
  mxDestroyArray(v);
  EXPECT_EQ(mxGetCell(c, 0), nullptr);
  EXPECT_EQ(LiveArrays(), 1u);
}

// Two of the four field slots are filled, one with complex data and one with text inside a cell,
// and two stay null. The originals are changed after the copy, so whatever `d` shared with them
// would show.
TEST_F(ArrayTest, DuplicateIsDeep) {
  const char* names[] = {"x", "c"};
  mxArray* s = mxCreateStructMatrix(1, 2, 2, names);
  mxArray* x = mxCreateDoubleMatrix(1, 2, mxCOMPLEX);
  mxGetPr(x)[1] = 3;
  mxGetPi(x)[1] = -4;
  mxSetFieldByNumber(s, 1, 0, x);
  mxArray* cell = mxCreateCellMatrix(1, 1);
  mxSetCell(cell, 0, mxCreateString("deep"));
  mxSetFieldByNumber(s, 0, 1, cell);

  mxArray* d = mxDuplicateArray(s);
  mxGetPr(x)[1] = 99;
  // This destroys the original text two levels down; the copy must have its own.
  mxSetCell(cell, 0, nullptr);
  const mxArray* dx = mxGetField(d, 1, "x");
  ASSERT_NE(dx, x);
  EXPECT_EQ(mxGetPr(dx)[1], 3);
  EXPECT_EQ(mxGetPi(dx)[1], -4);
  char buf[8];
  EXPECT_EQ(mxGetString(mxGetCell(mxGetField(d, 0, "c"), 0), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "deep");
  EXPECT_EQ(mxGetField(d, 0, "x"), nullptr);
  EXPECT_EQ(mxGetNumberOfFields(d), 2);
}

}  // namespace
}  // namespace sfsim::mx::testing
