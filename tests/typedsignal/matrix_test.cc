/*
 * Exercises the real and complex matrices in their storage modes: MST and TMP own their elements,
 * REF looks at elements held elsewhere. Elements lie in column order, and a view may skip `gap`
 * elements after each column, so most checks fill a matrix by flat index and read it back through
 * `at`. Pointer comparisons on `data` tell whether storage was shared, taken over or replaced,
 * while the mode tells who owns it afterwards. Views with a gap are set up by hand: construct with
 * REF, then shrink `rows` and set `numel` and `gap` so that rows plus gap equals the row count of
 * the storage.
 */
#include "typedsignal/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// An owning rows x cols matrix holding `values` in column order.
RealMatrix Filled(std::int32_t rows, std::int32_t cols, const std::vector<double>& values,
                  StorageMode mode = StorageMode::MST) {
  // The values go in by flat index, which matches column order because a newly built matrix has
  // gap 0. The list must not be longer than rows * cols, and a shorter one leaves zeros at the
  // end. REF would give no storage to write to, so a nonempty list needs an owning mode.
  RealMatrix m(rows, cols, mode);
  for (size_t e = 0; e < values.size(); ++e) m.data[e] = values[e];
  return m;
}

// The elements in column order, skipping the gap.
std::vector<double> Elements(const RealMatrix& m) {
  // Going through `at` rather than `data` makes the result comparable between a gap-free owner and
  // a view with a gap. An empty matrix gives an empty vector.
  std::vector<double> out;
  for (std::int32_t j = 0; j < m.cols; ++j) {
    for (std::int32_t i = 0; i < m.rows; ++i) out.push_back(m.at(i, j));
  }
  return out;
}

// `numel` is compared separately because it is a stored field that tests also set by hand. It
// counts the visible elements and leaves out the gap, so a 2 x 2 view over a 3 x 2 storage has 4,
// not 6.
void ExpectShape(const RealMatrix& m, std::int32_t rows, std::int32_t cols) {
  EXPECT_EQ(m.rows, rows);
  EXPECT_EQ(m.cols, cols);
  EXPECT_EQ(m.numel, rows * cols);
}

TEST(MatrixTest, DefaultIsAnEmptyOwner) {
  const RealMatrix m;
  EXPECT_EQ(m.mode, StorageMode::MST);
  ExpectShape(m, 0, 0);
  EXPECT_EQ(m.gap, 0);
  EXPECT_EQ(m.data, nullptr);
}

TEST(MatrixTest, ConstructWithShape) {
  struct Case {
    std::int32_t rows, cols;
    StorageMode mode;
    std::int32_t expRows, expCols;
    bool storage;
  };
  // One extent of zero or less collapses both to 0, so 0 x 5 becomes 0 x 0 and not an empty matrix
  // that remembers 5 columns. A REF matrix keeps the requested 3 x 2 shape with null data, so a
  // positive `numel` does not imply storage.
  const Case cases[] = {
      {2, 3, StorageMode::MST, 2, 3, true},    {1, 1, StorageMode::TMP, 1, 1, true},
      {0, 5, StorageMode::MST, 0, 0, false},   {4, 0, StorageMode::TMP, 0, 0, false},
      {-2, -3, StorageMode::MST, 0, 0, false},  // no shape, although the product is 6
      {3, 2, StorageMode::REF, 3, 2, false},    // a view gets its storage later
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols);
    const RealMatrix m(c.rows, c.cols, c.mode);
    EXPECT_EQ(m.mode, c.mode);
    ExpectShape(m, c.expRows, c.expCols);
    EXPECT_EQ(m.data != nullptr, c.storage);
    EXPECT_EQ(m.gap, 0);
    if (c.storage) {
      for (std::int32_t e = 0; e < m.numel; ++e) EXPECT_EQ(m.data[e], 0.0);
    }
  }
}

TEST(MatrixTest, NewComplexStorageIsZero) {
  const ComplexMatrix m(2, 2);
  // A fatal assertion, since the loop below would dereference a null pointer if the test went on.
  ASSERT_NE(m.data, nullptr);
  for (std::int32_t e = 0; e < 4; ++e) EXPECT_EQ(m.data[e], Complex(0.0, 0.0));
}

TEST(MatrixTest, StorageModeNames) {
  EXPECT_STREQ(StorageModeName(StorageMode::MST), "MST");
  EXPECT_STREQ(StorageModeName(StorageMode::REF), "REF");
  EXPECT_STREQ(StorageModeName(StorageMode::TMP), "TMP");
}

TEST(MatrixTest, ResizeTakesFreshZeroedStorageUnlessTheShapeIsKept) {
  struct Case {
    std::int32_t rows, cols;
    std::int32_t expRows, expCols;
    bool keepsContents;
  };
  // Each case starts from a 2 x 2 matrix holding 1 to 4. The 4 x 1 case has the same four elements
  // in number and still loses its contents: what counts is the shape, not the element count.
  const Case cases[] = {
      {2, 2, 2, 2, true},
      {4, 1, 4, 1, false},
      {3, 3, 3, 3, false},
      {0, 5, 0, 0, false},
  };
  for (StorageMode mode : {StorageMode::MST, StorageMode::TMP}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " " << StorageModeName(mode));
      RealMatrix m = Filled(2, 2, {1, 2, 3, 4}, mode);
      const double* before = m.data;
      m.resize(c.rows, c.cols);
      EXPECT_EQ(m.mode, mode);
      ExpectShape(m, c.expRows, c.expCols);
      EXPECT_EQ(m.gap, 0);
      if (c.keepsContents) {
        EXPECT_EQ(m.data, before);
        EXPECT_EQ(Elements(m), (std::vector<double>{1, 2, 3, 4}));
      } else if (m.numel > 0) {
        // Zeros in place of 1 to 4 prove the storage is fresh. The address would prove nothing,
        // since an allocator may hand out a block that was just freed.
        EXPECT_EQ(Elements(m), std::vector<double>(static_cast<size_t>(m.numel), 0.0));
      } else {
        EXPECT_EQ(m.data, nullptr);
      }
    }
  }
}

TEST(MatrixTest, ResizingAViewThrowsErrorCodeTwoWhateverTheShape) {
  RealMatrix owner = Filled(3, 2, {1, 2, 3, 4, 5, 6});
  // The first pair is the view's own shape, which an owner would accept without change. A view
  // refuses even that one.
  for (auto [rows, cols] : {std::pair{3, 2}, std::pair{1, 1}, std::pair{0, 0}}) {
    RealMatrix view(owner, StorageMode::REF);
    // Catching by hand gives access to the code and the text. An exception of another type would
    // leave the test body and be reported by the framework as a failure.
    try {
      view.resize(rows, cols);
      ADD_FAILURE() << "no exception for " << rows << "x" << cols;
    } catch (const MatrixViewError& e) {
      EXPECT_EQ(e.code(), 2);
      EXPECT_EQ(std::string(e.what()), "a matrix view cannot change its shape");
    }
    // The failed call must leave the view as it was, with its old shape and still looking at the
    // owner's storage.
    ExpectShape(view, 3, 2);
    EXPECT_EQ(view.data, owner.data);
  }
}

TEST(MatrixTest, ConstructFromTmpTakesTheStorageOver) {
  RealMatrix tmp = Filled(2, 1, {7, 8}, StorageMode::TMP);
  // Kept before the call so that both sides can be compared with the original block. Afterwards
  // both point at it, but the source has become REF, so a single object is left to free it.
  double* storage = tmp.data;
  RealMatrix taker = RealMatrix::TakingOver(tmp);
  EXPECT_EQ(taker.mode, StorageMode::TMP);
  EXPECT_EQ(taker.data, storage);
  EXPECT_EQ(tmp.mode, StorageMode::REF);
  EXPECT_EQ(tmp.data, storage);

  RealMatrix tmp2 = Filled(2, 1, {7, 8}, StorageMode::TMP);
  // Asking for REF is overridden: the source turns into a view, and if the new matrix were one
  // too, nobody would own the block.
  RealMatrix viewRequest = RealMatrix::TakingOver(tmp2, StorageMode::REF);
  EXPECT_EQ(viewRequest.mode, StorageMode::TMP);  // the storage keeps one owner
  EXPECT_EQ(tmp2.mode, StorageMode::REF);

  RealMatrix tmp3 = Filled(2, 1, {7, 8}, StorageMode::TMP);
  // An owning mode that is asked for is honoured, so TMP storage can end up in an MST matrix
  // without a copy.
  RealMatrix owner = RealMatrix::TakingOver(tmp3, StorageMode::MST);
  EXPECT_EQ(owner.mode, StorageMode::MST);
  EXPECT_EQ(owner.data, tmp3.data);
}

TEST(MatrixTest, ConstructFromConstTmpCopies) {
  // A const source cannot have its mode switched to REF, so its storage cannot change hands. The
  // copy gets a block of its own and still takes on the TMP mode.
  const RealMatrix tmp = Filled(2, 1, {7, 8}, StorageMode::TMP);
  RealMatrix copy(tmp);
  EXPECT_EQ(tmp.mode, StorageMode::TMP);
  EXPECT_NE(copy.data, tmp.data);
  EXPECT_EQ(copy.mode, StorageMode::TMP);
  EXPECT_EQ(Elements(copy), (std::vector<double>{7, 8}));
}

TEST(MatrixTest, ConstructCopiesOwnersAndViews) {
  RealMatrix owner = Filled(3, 2, {1, 2, 3, 4, 5, 6});
  RealMatrix copy(owner);
  EXPECT_EQ(copy.mode, StorageMode::MST);
  EXPECT_NE(copy.data, owner.data);
  EXPECT_EQ(Elements(copy), Elements(owner));

  // A 2 x 2 view with gap 1 over the 3 x 2 storage: its owning copy is gap-free.
  RealMatrix view(owner, StorageMode::REF);
  // `cols` and `data` stay as taken from the owner. With 2 rows and gap 1 the second column starts
  // at index 3, so the view sees 1, 2 and 4, 5 and skips 3 and 6.
  view.rows = 2;
  view.numel = 4;
  view.gap = 1;
  RealMatrix fromView(view, StorageMode::MST);
  EXPECT_EQ(fromView.gap, 0);
  EXPECT_EQ(Elements(fromView), (std::vector<double>{1, 2, 4, 5}));
  // Without an explicit mode a view copies as a view: same storage and same gap, no new elements.
  // Passing MST, as above, is what makes the copy independent.
  RealMatrix viewOfView(view);
  EXPECT_EQ(viewOfView.mode, StorageMode::REF);
  EXPECT_EQ(viewOfView.gap, 1);
  EXPECT_EQ(viewOfView.data, owner.data);

  // A view that never received storage has a shape but no elements. An owning copy of it takes the
  // shape and stays without data, so its elements must not be read.
  const RealMatrix bare(3, 2, StorageMode::REF);
  RealMatrix shapeOnly(bare, StorageMode::MST);
  ExpectShape(shapeOnly, 3, 2);
  EXPECT_EQ(shapeOnly.data, nullptr);
}

TEST(MatrixTest, AssignmentThroughAViewChangesTheViewedMatrix) {
  RealMatrix owner = Filled(3, 2, {1, 2, 3, 4, 5, 6});
  RealMatrix view(owner, StorageMode::REF);
  EXPECT_EQ(view.gap, 0);
  // The shapes agree, so the elements land in the viewed storage. The view is not pointed at the
  // temporary, which is gone after this statement.
  view.assign(Filled(3, 2, {10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(Elements(owner), (std::vector<double>{10, 20, 30, 40, 50, 60}));
}

TEST(MatrixTest, AssignReshapesAnOwnerAndWritesThroughAViewWithGap) {
  RealMatrix dst = Filled(3, 1, {9, 9, 9});
  const RealMatrix src = Filled(2, 2, {1, 2, 3, 4});
  // The destination changes from 3 x 1 to 2 x 2, which an owner may do on assignment.
  dst = src;
  ExpectShape(dst, 2, 2);
  EXPECT_EQ(Elements(dst), (std::vector<double>{1, 2, 3, 4}));

  // The -1 entries mark the third row, which the view's gap covers. The four source elements must
  // land at indexes 0, 1, 3 and 4 and leave 2 and 5 as they are.
  RealMatrix storage = Filled(3, 2, {0, 0, -1, 0, 0, -1});
  RealMatrix view(storage, StorageMode::REF);
  view.rows = 2;
  view.numel = 4;
  view.gap = 1;
  view = src;
  EXPECT_EQ(Elements(storage), (std::vector<double>{1, 2, -1, 3, 4, -1}));
  ExpectShape(view, 2, 2);
}

TEST(MatrixTest, AssignFromTmpTakesOverUnlessTheDestinationIsAView) {
  RealMatrix dst = Filled(3, 1, {9, 9, 9});
  RealMatrix tmp = Filled(1, 2, {1, 2}, StorageMode::TMP);
  double* storage = tmp.data;
  // The destination keeps its own mode MST although the block came from a TMP matrix. The source
  // is left as a view of it.
  dst.takeOver(tmp);  // the old storage is freed: the leak checker would see it otherwise
  EXPECT_EQ(dst.mode, StorageMode::MST);
  EXPECT_EQ(dst.data, storage);
  ExpectShape(dst, 1, 2);
  EXPECT_EQ(tmp.mode, StorageMode::REF);

  RealMatrix owner = Filled(1, 2, {0, 0});
  RealMatrix view(owner, StorageMode::REF);
  RealMatrix tmp2 = Filled(1, 2, {5, 6}, StorageMode::TMP);
  // A view cannot own what it receives, so the call falls back to copying the elements into the
  // viewed storage. The source therefore stays TMP and keeps its block.
  view.takeOver(tmp2);
  EXPECT_EQ(tmp2.mode, StorageMode::TMP);
  EXPECT_NE(view.data, tmp2.data);
  EXPECT_EQ(Elements(owner), (std::vector<double>{5, 6}));
}

TEST(MatrixTest, AssignFromATemporaryResultTakesItOver) {
  const RealMatrix a = Filled(2, 1, {1, 2});
  const RealMatrix b = Filled(1, 2, {3, 4});
  RealMatrix dst;
  // A 2 x 1 by 1 x 2 product gives the rows [3 4] and [6 8], which read 3, 6, 4, 8 in column
  // order. The product comes back as TMP, while the destination stays MST.
  dst = a.product(b);
  EXPECT_EQ(dst.mode, StorageMode::MST);
  EXPECT_EQ(Elements(dst), (std::vector<double>{3, 6, 4, 8}));
}

TEST(MatrixTest, SelfAssignmentKeepsTheElements) {
  RealMatrix tmp = Filled(1, 2, {1, 2}, StorageMode::TMP);
  RealMatrix& alias = tmp;
  // Source and destination are one object. Without a check for this the matrix could free the
  // block it is about to take, or end up as a view of storage that nobody owns.
  tmp.takeOver(alias);
  EXPECT_EQ(tmp.mode, StorageMode::TMP);
  EXPECT_EQ(Elements(tmp), (std::vector<double>{1, 2}));
  tmp = alias;
  // A move normally leaves an owner empty; moving onto itself must not, or the elements would be
  // lost.
  tmp = std::move(alias);
  EXPECT_EQ(tmp.mode, StorageMode::TMP);
  EXPECT_EQ(Elements(tmp), (std::vector<double>{1, 2}));
}

// `b = a` and `b(a)` copy and never change `a`, whatever its mode and constness; a move
// takes an owner's storage and leaves it empty, and only copies a view.
TEST(MatrixTest, CopyAndMoveAreOrdinaryInEveryMode) {
  for (StorageMode mode : {StorageMode::MST, StorageMode::TMP, StorageMode::REF}) {
    SCOPED_TRACE(StorageModeName(mode));
    // Used in the REF pass, where `a` looks at it. It is declared before `a`, so it outlives each
    // view made of it.
    RealMatrix storage = Filled(2, 1, {7, 8});
    RealMatrix a =
        mode == StorageMode::REF ? RealMatrix(storage, mode) : Filled(2, 1, {7, 8}, mode);
    double* const elements = a.data;
    const bool owner = mode != StorageMode::REF;

    RealMatrix copy = a;
    EXPECT_EQ(a.mode, mode);
    EXPECT_EQ(a.data, elements);
    EXPECT_EQ(copy.mode, mode);
    // Copy construction follows the source's mode: copying an owner allocates, copying a view
    // yields a second view of the same elements.
    EXPECT_EQ(copy.data == elements, !owner);
    EXPECT_EQ(Elements(copy), (std::vector<double>{7, 8}));
    // Starts as an empty MST matrix. Assignment keeps the destination's mode, unlike copy
    // construction, so even a view source ends in separate storage here.
    RealMatrix assigned;
    assigned = a;
    EXPECT_EQ(a.mode, mode);
    EXPECT_EQ(assigned.mode, StorageMode::MST);
    EXPECT_NE(assigned.data, elements);
    EXPECT_EQ(Elements(assigned), (std::vector<double>{7, 8}));

    // The new matrix has the same data pointer in each mode. The difference shows in the source:
    // an owner drops to 0 x 0 with null data, while a view keeps its 2 x 1 shape and pointer. The
    // mode of the source is unchanged either way.
    RealMatrix moved = std::move(a);
    EXPECT_EQ(moved.mode, mode);
    EXPECT_EQ(moved.data, elements);
    EXPECT_EQ(Elements(moved), (std::vector<double>{7, 8}));
    EXPECT_EQ(a.mode, mode);
    EXPECT_EQ(a.data == nullptr, owner);
    ExpectShape(a, owner ? 0 : 2, owner ? 0 : 1);

    RealMatrix target = Filled(3, 1, {1, 2, 3});
    // An owner's block passes to the target, whose mode stays MST. From a view the target gets
    // copies in storage of its own, since taking the pointer would make it the owner of elements
    // that belong to `storage`.
    target = std::move(moved);
    EXPECT_EQ(target.mode, StorageMode::MST);
    EXPECT_EQ(target.data == elements, owner);
    EXPECT_EQ(Elements(target), (std::vector<double>{7, 8}));
    EXPECT_EQ(moved.data == nullptr, owner);
  }
}

TEST(MatrixTest, MoveIntoAViewWritesThroughIt) {
  RealMatrix storage = Filled(2, 1, {0, 0});
  RealMatrix view(storage, StorageMode::REF);
  RealMatrix source = Filled(2, 1, {5, 6});
  // The viewed matrix owns its storage, so the view cannot swap in the source's block. The move
  // becomes an element copy, and the source keeps its elements.
  view = std::move(source);
  EXPECT_EQ(view.data, storage.data);
  EXPECT_EQ(Elements(storage), (std::vector<double>{5, 6}));
  EXPECT_EQ(Elements(source), (std::vector<double>{5, 6}));
}

// The source is a view into the destination, so the order of steps matters: the elements 1, 2, 4,
// 5 have to be copied out before the old block goes. After the assignment `corner` must no longer
// be read.
TEST(MatrixTest, AssignFromAViewOfItsOwnStorage) {
  RealMatrix m = Filled(3, 2, {1, 2, 3, 4, 5, 6});
  RealMatrix corner(m, StorageMode::REF);
  corner.rows = 2;
  corner.numel = 4;
  corner.gap = 1;
  m = corner;  // reshaping frees the storage the view reads: only after the copy
  ExpectShape(m, 2, 2);
  EXPECT_EQ(Elements(m), (std::vector<double>{1, 2, 4, 5}));
}

// The four element copies, by whether each side is a view. The owner sides are gap-free;
// the view sides look at a 2 x 2 corner of a 3 x 2 storage (gap 1).
TEST(MatrixTest, CopyElementsInAllFourCases) {
  for (bool srcView : {false, true}) {
    for (bool dstView : {false, true}) {
      SCOPED_TRACE(testing::Message() << "src view " << srcView << ", dst view " << dstView);
      // The -1 and 7 entries sit in the gap row. A copy that ignored the source gap would bring a
      // -1 into the result, and one that ignored the destination gap would overwrite a 7.
      RealMatrix srcStore = Filled(3, 2, {1, 2, -1, 3, 4, -1});
      RealMatrix dstStore = Filled(3, 2, {0, 0, 7, 0, 0, 7});
      RealMatrix src =
          srcView ? RealMatrix(srcStore, StorageMode::REF) : Filled(2, 2, {1, 2, 3, 4});
      RealMatrix dst = dstView ? RealMatrix(dstStore, StorageMode::REF) : RealMatrix(2, 2);
      // Narrows just the sides that are views; an owner side was already built as 2 x 2.
      for (RealMatrix* v : {&src, &dst}) {
        if (v->mode == StorageMode::REF) {
          v->rows = 2;
          v->numel = 4;
          v->gap = 1;
        }
      }
      dst.copyElements(src);
      EXPECT_EQ(Elements(dst), (std::vector<double>{1, 2, 3, 4}));
      if (dstView) {
        EXPECT_EQ(Elements(dstStore), (std::vector<double>{1, 2, 7, 3, 4, 7}));
      }
    }
  }
}

// Between different shapes every storage mode copies alike: column order, as many
// elements as both hold. A view side looks at the top rows x cols of a storage with one
// more row (gap 1), so a copy that walks the wrong stride shows in the elements.
TEST(MatrixTest, CopyElementsBetweenShapesIsTheSameInEveryMode) {
  struct Case {
    std::int32_t srcRows, srcCols, dstRows, dstCols;
  };
  // The first four pairs hold equally many elements in another arrangement. Then 2 x 2 to 3 x 1
  // has one too many, and 1 x 2 to 2 x 2 two too few.
  const Case cases[] = {
      {4, 1, 1, 4}, {1, 4, 4, 1}, {2, 3, 3, 2}, {3, 2, 2, 3}, {2, 2, 3, 1}, {1, 2, 2, 2},
  };
  for (const Case& c : cases) {
    for (bool srcView : {false, true}) {
      for (bool dstView : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << c.srcRows << "x" << c.srcCols << " -> " << c.dstRows << "x" << c.dstCols
                     << ", src view " << srcView << ", dst view " << dstView);
        const std::int32_t n = c.srcRows * c.srcCols;
        const std::int32_t m = c.dstRows * c.dstCols;
        RealMatrix srcStore(c.srcRows + 1, c.srcCols);
        RealMatrix dstStore(c.dstRows + 1, c.dstCols);
        // Marks the whole storage, so that the extra row still holds -1 or 7 after the visible
        // part is filled in below.
        for (std::int32_t e = 0; e < srcStore.numel; ++e) srcStore.data[e] = -1;
        for (std::int32_t e = 0; e < dstStore.numel; ++e) dstStore.data[e] = 7;
        RealMatrix src =
            srcView ? RealMatrix(srcStore, StorageMode::REF) : RealMatrix(c.srcRows, c.srcCols);
        RealMatrix dst =
            dstView ? RealMatrix(dstStore, StorageMode::REF) : RealMatrix(c.dstRows, c.dstCols);
        // `v` points at the real matrix, so the writes change `src` or `dst` themselves. The
        // storage has one row more than the view, hence gap 1.
        for (auto [v, rows, cols] :
             {std::tuple{&src, c.srcRows, c.srcCols}, std::tuple{&dst, c.dstRows, c.dstCols}}) {
          if (v->mode != StorageMode::REF) continue;
          v->rows = rows;
          v->cols = cols;
          v->numel = rows * cols;
          v->gap = 1;
        }
        // Puts k + 1 at the k-th place in column order: with 2 rows, k = 3 goes to row 1, column
        // 1. Starting from 1 keeps copied values distinct from the zeros in the destination.
        for (std::int32_t k = 0; k < n; ++k) src.at(k % c.srcRows, k / c.srcRows) = k + 1;
        for (std::int32_t k = 0; k < m; ++k) dst.at(k % c.dstRows, k / c.dstRows) = 0;
        dst.copyElements(src);
        std::vector<double> want(m, 0.0);
        // The shorter side sets the limit. From 1 x 2 to 2 x 2 the result is 1, 2, 0, 0; from 2 x
        // 2 to 3 x 1 it is 1, 2, 3 and the 4 is dropped.
        for (std::int32_t k = 0; k < std::min(n, m); ++k) want[k] = k + 1;
        EXPECT_EQ(Elements(dst), want);
        if (dstView) {
          for (std::int32_t j = 0; j < c.dstCols; ++j) {
            EXPECT_EQ(dstStore.at(c.dstRows, j), 7) << "the gap row is left alone";
          }
        }
      }
    }
  }
}

TEST(MatrixTest, CopyElementsNeverReadsPastTheSource) {
  // Exactly sized storage, so the address checker sees any read beyond it.
  const RealMatrix small = Filled(2, 1, {1, 2});
  RealMatrix owner(3, 2);
  // Six places but two source elements: the first column becomes 1, 2, 0, and the source's two
  // rows do not set the layout.
  owner.copyElements(small);
  EXPECT_EQ(Elements(owner), (std::vector<double>{1, 2, 0, 0, 0, 0}));

  RealMatrix storage(3, 3);
  RealMatrix view(storage, StorageMode::REF);
  view.copyElements(small);
  EXPECT_EQ(Elements(storage), (std::vector<double>{1, 2, 0, 0, 0, 0, 0, 0, 0}));

  RealMatrix none;
  owner.copyElements(none);  // nothing to copy from
  EXPECT_EQ(owner.data[0], 1.0);
}

TEST(MatrixTest, ReallocateTakesFreshStorageAndTurnsAViewIntoAnOwner) {
  RealMatrix owner = Filled(2, 1, {1, 2});
  RealMatrix view(owner, StorageMode::REF);
  // Unlike `resize`, this is allowed on a view. The view lets go of the foreign storage without
  // freeing it and gets a zeroed block of its own.
  view.reallocate(2, 1);
  EXPECT_EQ(view.mode, StorageMode::MST);
  EXPECT_NE(view.data, owner.data);
  EXPECT_EQ(Elements(view), (std::vector<double>{0, 0}));
  EXPECT_EQ(Elements(owner), (std::vector<double>{1, 2}));  // the viewed storage lives on

  // Here `resize` would have kept the elements, since the shape does not change.
  owner.reallocate(2, 1);  // same shape: still fresh storage
  EXPECT_EQ(Elements(owner), (std::vector<double>{0, 0}));
}

TEST(MatrixTest, ReleaseKeepsTheModeAndNeverFreesViewedStorage) {
  RealMatrix owner = Filled(2, 1, {1, 2});
  {
    // The inner scope ends the view's life before the owner is read again, so neither `release`
    // nor the destructor may have freed the shared elements.
    RealMatrix view(owner, StorageMode::REF);
    view.release();
    EXPECT_EQ(view.mode, StorageMode::REF);
    ExpectShape(view, 0, 0);
    EXPECT_EQ(view.data, nullptr);
  }
  EXPECT_EQ(Elements(owner), (std::vector<double>{1, 2}));
  RealMatrix tmp = Filled(2, 1, {1, 2}, StorageMode::TMP);
  tmp.release();
  // The released matrix is still an owner by mode, just one without storage.
  EXPECT_EQ(tmp.mode, StorageMode::TMP);
  ExpectShape(tmp, 0, 0);
  EXPECT_EQ(tmp.data, nullptr);
}

TEST(MatrixTest, AsRowTurnsOnlyColumnsIntoRows) {
  struct Case {
    std::int32_t rows, cols, expRows, expCols;
  };
  // A matrix with several columns is left alone, as is one that is already a row. For a gap-free
  // column, exchanging the extents is enough, because a row stores the same elements in the same
  // order.
  const Case cases[] = {{4, 1, 1, 4}, {1, 1, 1, 1}, {2, 3, 2, 3}, {1, 3, 1, 3}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols);
    RealMatrix m(c.rows, c.cols);
    const double* storage = m.data;
    m.asRow();
    ExpectShape(m, c.expRows, c.expCols);
    EXPECT_EQ(m.data, storage);
  }
}

TEST(MatrixTest, AsRowOfAColumnViewKeepsItsElements) {
  RealMatrix storage = Filled(3, 2, {1, 2, 3, 4, 5, 6});
  RealMatrix column(storage, StorageMode::REF);
  column.rows = 2;
  column.cols = 1;
  column.numel = 2;
  column.gap = 1;
  // The gap has to go along with the exchange. If it stayed 1, the 1 x 2 row would step by 2 and
  // read 1 and 3 instead of 1 and 2.
  column.asRow();
  EXPECT_EQ(Elements(column), (std::vector<double>{1, 2}));
}

TEST(MatrixTest, AdoptShapeTakesTheGapOnlyFromAView) {
  RealMatrix storage(3, 2);
  RealMatrix view(storage, StorageMode::REF);
  view.rows = 2;
  view.numel = 4;
  view.gap = 1;
  RealMatrix m(1, 1);
  const double* before = m.data;
  // Changes just the description: rows, cols, `numel` and gap. The block still holds a single
  // element, so nothing may be read through the new 2 x 2 shape.
  m.adoptShape(view);
  ExpectShape(m, 2, 2);
  EXPECT_EQ(m.gap, 1);
  EXPECT_EQ(m.data, before);
  EXPECT_EQ(m.mode, StorageMode::MST);
  m.adoptShape(RealMatrix(1, 1));  // back to its own shape before it frees its storage
  EXPECT_EQ(m.gap, 0);
}

TEST(MatrixTest, ProductOfOwnersAndViews) {
  const RealMatrix a = Filled(2, 3, {1, 4, 2, 5, 3, 6});  // [1 2 3; 4 5 6]
  const RealMatrix x = Filled(3, 1, {1, 0, -1});
  // The rows give 1 - 3 = -2 and 4 - 6 = -2.
  const RealMatrix p = a.product(x);
  EXPECT_EQ(p.mode, StorageMode::TMP);
  ExpectShape(p, 2, 1);
  EXPECT_EQ(Elements(p), (std::vector<double>{-2, -2}));

  // The transpose of a column through a view with exchanged extents: a 1 x 3 row.
  RealMatrix xt(x, StorageMode::REF);
  // `numel` stays 3 and the gap 0, so exchanging the extents is a full transpose of a vector
  // without moving elements.
  xt.rows = 1;
  xt.cols = 3;
  EXPECT_EQ(Elements(xt.product(x)), (std::vector<double>{2}));
  // Each column of the result is `x` times one element of `xt`: x, then zeros, then -x.
  const RealMatrix outer = x.product(xt);
  ExpectShape(outer, 3, 3);
  EXPECT_EQ(Elements(outer), (std::vector<double>{1, 0, -1, 0, 0, 0, -1, 0, 1}));

  // A view with a gap reads with its own leading dimension.
  RealMatrix storage = Filled(3, 2, {1, 2, 99, 3, 4, 99});
  RealMatrix corner(storage, StorageMode::REF);
  corner.rows = 2;
  corner.numel = 4;
  corner.gap = 1;
  // The corner is [1 3; 2 4], so the row sums are 4 and 6. Stepping by 2 instead of 3 would pull a
  // 99 into the second column.
  EXPECT_EQ(Elements(corner.product(Filled(2, 1, {1, 1}))), (std::vector<double>{4, 6}));

  EXPECT_EQ(RealMatrix(0, 0).product(x).data, nullptr);
}

TEST(MatrixTest, ProductWithMismatchedInnerExtentReadsOnlyWhatBothHold) {
  const RealMatrix row = Filled(1, 2, {1, 2});
  const RealMatrix column = Filled(3, 1, {10, 20, 30});
  // Two columns meet three rows, so two terms are summed: 1 * 10 + 2 * 20 = 50, and the 30 is left
  // out. The reversed order has matching extents of 1 and gives a normal 3 x 2 result.
  EXPECT_EQ(Elements(row.product(column)), (std::vector<double>{50}));
  EXPECT_EQ(Elements(column.product(row)), (std::vector<double>{10, 20, 30, 20, 40, 60}));
}

TEST(MatrixTest, ComplexProduct) {
  ComplexMatrix w(1, 2);
  w.data[0] = {1, 1};
  w.data[1] = {0, 2};
  ComplexMatrix x(2, 1);
  x.data[0] = {2, 0};
  x.data[1] = {1, -1};
  const ComplexMatrix q = w.product(x);
  ASSERT_EQ(q.numel, 1);
  EXPECT_EQ(q.mode, StorageMode::TMP);
  EXPECT_EQ(q.data[0], Complex(4, 4));  // (2 + 2i) + (2 + 2i)
}

TEST(MatrixTest, ProductIntoKeepsTheResultStorageWhileShapesStay) {
  const RealMatrix a = Filled(2, 2, {1, 0, 0, 1});
  RealMatrix x = Filled(2, 1, {3, 4});
  RealMatrix result;
  // The first call gives the empty result its 2 x 1 storage. The second finds the shape unchanged
  // and writes into the same block, so pointers into it stay valid.
  a.productInto(x, result);
  const double* storage = result.data;
  x.data[0] = 5;
  a.productInto(x, result);
  EXPECT_EQ(result.data, storage);
  EXPECT_EQ(Elements(result), (std::vector<double>{5, 4}));
  // With the identity as left factor the elements must survive. Clearing the result before reading
  // the operand would give 0, 0.
  a.productInto(x, x);  // into an operand
  EXPECT_EQ(Elements(x), (std::vector<double>{5, 4}));
}

TEST(MatrixTest, SumAddsTheMatrixElements) {
  EXPECT_EQ(Filled(2, 2, {1, 2, 3, 4.5}).sum(), 10.5);
  EXPECT_EQ(RealMatrix().sum(), 0.0);
  // The 100 entries lie in the gap, so a sum over the raw storage would give 210 rather than 10.
  RealMatrix storage = Filled(3, 2, {1, 2, 100, 3, 4, 100});
  RealMatrix corner(storage, StorageMode::REF);
  corner.rows = 2;
  corner.numel = 4;
  corner.gap = 1;
  EXPECT_EQ(corner.sum(), 10.0);
  ComplexMatrix c(1, 2);
  c.data[0] = {1, 2};
  c.data[1] = {3, -1};
  EXPECT_EQ(c.sum(), Complex(4, 1));
}

}  // namespace
