// The "caller" workspace: what a reader sees after puts, changes, destruction and reads,
// and that republishing does not copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/mx.h"
#include "tests/mx/mx_fixture.h"

namespace sfsim::mx::testing {
namespace {

// Puts arrays into the caller workspace, destroys or reclaims them, and checks what a later read
// finds and how many arrays stay live. While the putter still holds an array, the variable shares
// it; once the array is destroyed or the callback ends, the workspace adopts it. Reading a shared
// value through Variables() gives the reader a separate copy, whereas an adopted one is read
// without copying. EndCallback() stands where a MEX callback would return, and gives null unless
// an error was raised.
class WorkspaceTest : public RunTest {
 protected:
  // The variable's value, read now (the runtime may copy it for the reader).
  static const mxArray* Read(const std::string& name) {
    for (const Variable& v : Variables()) {
      if (v.name == name) return v.value;
    }
    return nullptr;
  }
  // Names come in the order Variables() lists them, which the tests compare as it is, so a changed
  // position fails as well as a missing name.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const Variable& v : Variables()) names.push_back(v.name);
    return names;
  }
  // Copies the real parts out in column-major order; the array must be a double array.
  static std::vector<double> Values(const mxArray* a) {
    return std::vector<double>(mxGetPr(a), mxGetPr(a) + mxGetNumberOfElements(a));
  }
};

// The logger pattern: a persistent preallocated array, written and republished record by
// record, destroyed at the end.
TEST_F(WorkspaceTest, OwnerDestroysThenReadSeesTheLastPut) {
  mxArray* log = mxCreateDoubleMatrix(4, 1, mxREAL);
  // Without this the first EndCallback() would reclaim the array, and the next turn of the loop
  // would write to memory the test no longer holds.
  mexMakeArrayPersistent(log);
  for (int k = 0; k < 3; ++k) {
    mxGetPr(log)[k] = 10 + k;
    EXPECT_EQ(mexPutVariable("caller", "y", log), 0);
    EXPECT_EQ(EndCallback(), nullptr);
  }
  // Counted before the destroy: the number must not drop, because variable y still needs the
  // value.
  const std::size_t live = LiveArrays();
  mxDestroyArray(log);
  EXPECT_EQ(LiveArrays(), live) << "adopted by the workspace, not copied";
  const mxArray* y = Read("y");
  ASSERT_NE(y, nullptr);
  // The loop wrote 10, 11 and 12; the fourth element was never written and keeps the zero that
  // mxCreateDoubleMatrix gave it.
  EXPECT_EQ(Values(y), (std::vector<double>{10, 11, 12, 0}));
  EXPECT_EQ(LiveArrays(), live) << "reading an adopted value copies nothing";
}

TEST_F(WorkspaceTest, ReadWhileOwnedSeesTheLastPutAndLaterPutsAgain) {
  mxArray* log = mxCreateDoubleMatrix(1, 2, mxREAL);
  mexMakeArrayPersistent(log);
  mxGetPr(log)[0] = 1;
  mexPutVariable("caller", "y", log);
  // Reading here, before the next write, parts the variable from log. The write of 2 below
  // therefore stays unseen, and y reads {1, 0} until the next put.
  const mxArray* seen = Read("y");
  ASSERT_NE(seen, log) << "the reader gets a value of its own";
  mxGetPr(log)[1] = 2;  // the owner goes on writing
  EXPECT_EQ(Values(Read("y")), (std::vector<double>{1, 0}));
  // Putting the same array again makes its present contents the value, so the read gives {1, 2},
  // and destroying log afterwards does not change that.
  mexPutVariable("caller", "y", log);
  EXPECT_EQ(Values(Read("y")), (std::vector<double>{1, 2}));
  mxDestroyArray(log);
  EXPECT_EQ(Values(Read("y")), (std::vector<double>{1, 2}));
}

TEST_F(WorkspaceTest, APutOfAnotherArrayReplacesTheValueInPlace) {
  mxArray* a = mxCreateDoubleScalar(1);
  mxArray* b = mxCreateDoubleScalar(2);
  mxArray* c = mxCreateDoubleScalar(3);
  mexPutVariable("caller", "first", a);
  mexPutVariable("caller", "second", b);
  // A second put under a known name changes the value from 1 to 3 but keeps the variable's place,
  // so "first" is still listed before "second".
  mexPutVariable("caller", "first", c);
  mxDestroyArray(a);  // no longer the variable's value
  EXPECT_EQ(Names(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(mxGetScalar(Read("first")), 3.0);
}

TEST_F(WorkspaceTest, OneArrayUnderTwoNamesGivesEachItsOwnValue) {
  mxArray* b = mxCreateDoubleScalar(2);
  mexPutVariable("caller", "p", b);
  mexPutVariable("caller", "q", b);
  // The write falls after both puts and before any read, while both names still share b, so each
  // must show 20 and not 2.
  mxGetPr(b)[0] = 20;
  EXPECT_EQ(EndCallback(), nullptr);  // reclaims b: one name adopts it, the other copies
  const mxArray* p = Read("p");
  const mxArray* q = Read("q");
  EXPECT_NE(p, q);
  EXPECT_EQ(mxGetScalar(p), 20.0);
  EXPECT_EQ(mxGetScalar(q), 20.0);
}

TEST_F(WorkspaceTest, DestroyedArraysAndTemporariesStayReadable) {
  mxArray* a = mxCreateString("kept");
  mexPutVariable("caller", "name", a);
  mxDestroyArray(a);
  mexPutVariable("caller", "temp", mxCreateDoubleScalar(5));
  EXPECT_EQ(EndCallback(), nullptr);
  // A nested array put under its own name outlives its container.
  mxArray* c = mxCreateCellMatrix(1, 1);
  // The cell now owns the scalar, so "inner" names an array that lives inside c. Destroying c
  // would normally free it too, which is why "inner" needs a value that does not depend on the
  // container.
  mxSetCell(c, 0, mxCreateDoubleScalar(6));
  mexPutVariable("caller", "inner", mxGetCell(c, 0));
  mexPutVariable("caller", "outer", c);
  mxDestroyArray(c);
  EndRun();
  char buf[8];
  EXPECT_EQ(mxGetString(Read("name"), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "kept");
  EXPECT_EQ(mxGetScalar(Read("temp")), 5.0);
  EXPECT_EQ(mxGetScalar(Read("inner")), 6.0);
  EXPECT_EQ(mxGetScalar(mxGetCell(Read("outer"), 0)), 6.0);
  // Once the variables are gone nothing may be left, so an array that was copied or adopted
  // without an owner would show up in this count.
  ClearWorkspace();
  EXPECT_EQ(LiveArrays(), 0u);
}

TEST_F(WorkspaceTest, RepublishingAGrowingLogCopiesNothing) {
  const std::size_t records = 1000;
  mxArray* log = mxCreateCellMatrix(records, 1);
  mexMakeArrayPersistent(log);
  for (std::size_t k = 0; k < records; ++k) {
    // The scalar begins as a temporary; setting it into a persistent cell must keep it from being
    // reclaimed by EndCallback().
    mxSetCell(log, k, mxCreateDoubleScalar(static_cast<double>(k)));
    mexPutVariable("caller", "log", log);
    ASSERT_EQ(EndCallback(), nullptr);
    // After record k there are k + 1 scalars and one container: 2 arrays for k = 0, 1001 for k =
    // 999. A copy of the log at any put would raise the count.
    ASSERT_EQ(LiveArrays(), k + 2) << "the log and its records only";
  }
  mxDestroyArray(log);
  const mxArray* seen = Read("log");
  EXPECT_EQ(mxGetScalar(mxGetCell(seen, records - 1)), records - 1.0);
  EXPECT_EQ(LiveArrays(), records + 1);
}

TEST_F(WorkspaceTest, OnlyTheCallerWorkspaceAndValidNamesAreAccepted) {
  mxArray* a = mxCreateDoubleScalar(1);
  // A refused put returns 1 and an accepted one 0. Each of these calls breaks one rule only: the
  // workspace, a leading digit, an empty name, a space, or a null array.
  EXPECT_EQ(mexPutVariable("base", "x", a), 1);
  EXPECT_EQ(mexPutVariable("global", "x", a), 1);
  EXPECT_EQ(mexPutVariable("caller", "1x", a), 1);
  EXPECT_EQ(mexPutVariable("caller", "", a), 1);
  EXPECT_EQ(mexPutVariable("caller", "a b", a), 1);
  EXPECT_EQ(mexPutVariable("caller", "x", nullptr), 1);
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(mexPutVariable("caller", "x_1", a), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"x_1"}));
}

TEST_F(WorkspaceTest, WorkspaceValuesCannotBeDestroyedByCallers) {
  mexPutVariable("caller", "x", mxCreateDoubleScalar(1));
  // Read() returns a const pointer, so the cast is needed to pass the workspace's own array to
  // mxDestroyArray at all.
  mxArray* owned = const_cast<mxArray*>(Read("x"));
  mxDestroyArray(owned);
  // The refused destroy shows up here as a non-null result from EndCallback(), and the variable
  // keeps its value.
  EXPECT_NE(EndCallback(), nullptr);
  EXPECT_EQ(mxGetScalar(Read("x")), 1.0);
}

TEST_F(WorkspaceTest, BeginRunStartsWithAnEmptyWorkspace) {
  mexPutVariable("caller", "x", mxCreateDoubleScalar(1));
  BeginRun();
  EXPECT_TRUE(Variables().empty());
}

TEST_F(WorkspaceTest, GetVariablePtrSeesSharedAndOwnedValuesOfTheCallerWorkspace) {
  mxArray* held = mxCreateDoubleScalar(1);
  mexPutVariable("caller", "held", held);
  mexPutVariable("caller", "owned", mxCreateDoubleScalar(2));
  // The very array that was put comes back, with no copy made, unlike a read through Variables().
  EXPECT_EQ(mexGetVariablePtr("caller", "held"), held);
  mxGetPr(held)[0] = 3;  // a shared value reads as it is now
  EXPECT_EQ(mxGetScalar(mexGetVariablePtr("caller", "held")), 3.0);
  ASSERT_EQ(EndCallback(), nullptr);  // the temporaries go; the workspace adopts them
  EXPECT_EQ(mxGetScalar(mexGetVariablePtr("caller", "owned")), 2.0);
  // An unknown name, another workspace and a null name all give null, not an error.
  EXPECT_EQ(mexGetVariablePtr("caller", "none"), nullptr);
  EXPECT_EQ(mexGetVariablePtr("base", "held"), nullptr);
  EXPECT_EQ(mexGetVariablePtr("caller", nullptr), nullptr);
}

// Adopted values are handed over as they are; a value its putter still holds is copied.
TEST_F(WorkspaceTest, TakeVariablesHandsTheValuesOverAndEmptiesTheWorkspace) {
  mxArray* log = mxCreateDoubleMatrix(3, 1, mxREAL);
  mexMakeArrayPersistent(log);
  mexPutVariable("caller", "log", log);
  mxDestroyArray(log);  // the workspace adopts it
  mxArray* held = mxCreateDoubleScalar(7);
  mexMakeArrayPersistent(held);
  mexPutVariable("caller", "held", held);
  std::vector<TakenVariable> taken = TakeVariables();
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(mexGetVariablePtr("caller", "log"), nullptr);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].name, "log");
  EXPECT_EQ(taken[0].value, log) << "no copy of an adopted value";
  EXPECT_EQ(taken[1].name, "held");
  EXPECT_NE(taken[1].value, held);
  EXPECT_EQ(mxGetScalar(taken[1].value), 7.0);
  // The taken value must not depend on held, which is destroyed before the run ends; the two
  // arrays counted next are log and the copy holding 7.
  mxDestroyArray(held);
  EndRun();
  ASSERT_EQ(LiveArrays(), 2u) << "taken values outlive the run";
  // Whoever takes the variables owns them and has to destroy them, since neither the workspace nor
  // EndRun() will.
  for (const TakenVariable& v : taken) mxDestroyArray(v.value);
  EXPECT_EQ(LiveArrays(), 0u);
}

}  // namespace
}  // namespace sfsim::mx::testing
