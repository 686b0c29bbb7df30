// Lifetimes: temporaries reclaimed when a callback ends, persistence, containers, the end
// of a run, and the errors a callback leaves for the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/mx.h"
#include "tests/mx/mx_fixture.h"

namespace sfsim::mx::testing {
namespace {

using LifetimeTest = RunTest;

// One array and one memory block are left as temporaries, and one of each is made persistent. The
// string needs no call of its own, because its owner keeps it alive.
TEST_F(LifetimeTest, EndCallbackReclaimsOnlyUnownedTemporaries) {
  mxArray* temp = mxCreateDoubleMatrix(3, 3, mxREAL);
  mxArray* kept = mxCreateCellMatrix(1, 1);
  mexMakeArrayPersistent(kept);
  mxSetCell(kept, 0, mxCreateString("owned by the cell"));
  void* memory = mxMalloc(16);
  void* keptMemory = mxCalloc(2, 8);
  mexMakeMemoryPersistent(keptMemory);
  (void)temp;
  (void)memory;
  // These are `temp`, `kept` and the string inside `kept`.
  EXPECT_EQ(LiveArrays(), 3u);
  EXPECT_EQ(EndCallback(), nullptr);
  EXPECT_EQ(LiveArrays(), 2u) << "the cell and its element remain";
  EXPECT_TRUE(mxIsChar(mxGetCell(kept, 0)));
  EXPECT_EQ(LiveBlocks(), 2u) << "the string's data and the persistent memory";
  mxFree(keptMemory);
  mxDestroyArray(kept);
  EXPECT_EQ(LiveArrays(), 0u);
  EXPECT_EQ(LiveBlocks(), 0u);
}

// The flag a host may test instead of calling AfterCallback: raised by whatever leaves
// the callback's end work to do, lowered by that work, untouched by reads.
TEST_F(LifetimeTest, CallbackPendingIsRaisedByWhatEndCallbackMustHandle) {
  // Fetched once and read after each step, since it points to the live flag and not to a snapshot
  // of it.
  const bool* pending = CallbackPending();
  mxArray* kept = mxCreateDoubleScalar(2);
  mexMakeArrayPersistent(kept);
  // Creating `kept` raised the flag, so this lowers it before the checks begin.
  EXPECT_EQ(EndCallback(), nullptr);
  EXPECT_FALSE(*pending);
  EXPECT_EQ(mxGetScalar(kept), 2.0);
  EXPECT_FALSE(*pending) << "a read leaves nothing to do";
  // `fails` is the result wanted from AfterCallback: temporaries are work but no error, while
  // storing into a slot of a double array, which has none, is an error.
  const struct {
    const char* what;
    void (*act)(mxArray* kept);
    bool fails;
  } cases[] = {
      {"a temporary array", [](mxArray*) { mxCreateString("t"); }, false},
      {"temporary memory", [](mxArray*) { mxMalloc(8); }, false},
      {"a misuse", [](mxArray* a) { mxSetCell(a, 0, nullptr); }, true},
  };
  for (const auto& c : cases) {
    c.act(kept);
    EXPECT_TRUE(*pending) << c.what;
    std::string error;
    EXPECT_EQ(AfterCallback(nullptr, &error), c.fails) << c.what;
    EXPECT_FALSE(*pending) << c.what;
  }
  mxDestroyArray(kept);
}

// Persistence outlasts a callback but not the run. TearDown calls EndRun once more, so a second
// call in a row has to do no harm.
TEST_F(LifetimeTest, EndRunReclaimsWhatBlocksForgot) {
  mexMakeArrayPersistent(mxCreateDoubleMatrix(10, 10, mxCOMPLEX));
  mexMakeMemoryPersistent(mxMalloc(100));
  mxCreateString("temporary");
  EXPECT_EQ(EndCallback(), nullptr);
  EXPECT_EQ(LiveArrays(), 1u);
  EndRun();
  EXPECT_EQ(LiveArrays(), 0u);
  EXPECT_EQ(LiveBlocks(), 0u);
}

TEST_F(LifetimeTest, StorageAnArrayGivesUpIsATemporary) {
  mxArray* a = mxCreateDoubleMatrix(1, 4, mxREAL);
  mexMakeArrayPersistent(a);
  double* old = mxGetPr(a);
  old[0] = 7;
  // The array takes the new block and lets go of the old one, which stays readable until
  // EndCallback reclaims it as a temporary. That is why two blocks are alive in between and one
  // after.
  mxSetPr(a, static_cast<double*>(mxCalloc(4, sizeof(double))));
  EXPECT_EQ(old[0], 7) << "not freed by mxSetPr, as in MATLAB";
  EXPECT_EQ(LiveBlocks(), 2u);
  EXPECT_EQ(EndCallback(), nullptr);
  EXPECT_EQ(LiveBlocks(), 1u);
  mxDestroyArray(a);
}

TEST_F(LifetimeTest, ErrorsAreReportedOnceAfterTheCallback) {
  try {
    mexErrMsgTxt("parameter 2 is out of range");
    FAIL() << "mexErrMsgTxt returned";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "parameter 2 is out of range");
  }
  // Catching the exception does not clear the error; the runtime keeps the message until the
  // callback ends.
  const char* error = EndCallback();
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "parameter 2 is out of range");
  EXPECT_EQ(EndCallback(), nullptr);

  // The hook form the Simulink runtime calls.
  std::string message;
  EXPECT_FALSE(AfterCallback(nullptr, &message));
  mxArray* out = nullptr;
  // A failed call returns nonzero instead of throwing, so the callback goes on and can fail again.
  // The message kept is the one from here, not "second".
  EXPECT_NE(mexCallMATLAB(1, &out, 0, nullptr, "polyfit"), 0);
  EXPECT_THROW(mexErrMsgTxt("second"), MexError);
  EXPECT_TRUE(AfterCallback(nullptr, &message));
  EXPECT_EQ(message, "Undefined function 'polyfit'") << "the first failure wins";
}

TEST_F(LifetimeTest, PrintsAndWarningsGoToTheirStreams) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The result counts the characters written with the newline, 15 here.
  const int n = mexPrintf("%d records of %s\n", 3, "y");
  mexWarnMsgTxt("window clipped");
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "3 records of y\n");
  EXPECT_EQ(n, static_cast<int>(out.size()));
  EXPECT_EQ(err, "Warning: window clipped\n");
  EXPECT_EQ(EndCallback(), nullptr) << "a warning is not an error";
}

TEST_F(LifetimeTest, AWarningSinkTakesWarningsInPlaceOfStandardError) {
  std::vector<std::string> taken;
  // The sink is a plain function with a context pointer, so the lambda captures nothing and gets
  // the vector back as `to`. It receives the bare text, without the "Warning: " prefix and the
  // newline that standard error gets.
  SetWarningSink(
      [](void* to, const char* text) {
        static_cast<std::vector<std::string>*>(to)->push_back(text);
      },
      &taken);
  ::testing::internal::CaptureStderr();
  mexWarnMsgTxt("window clipped");
  // The sink holds the address of a local vector, so it has to be removed before that vector goes
  // out of scope.
  SetWarningSink(nullptr, nullptr);
  mexWarnMsgTxt("back on stderr");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: back on stderr\n");
  EXPECT_EQ(taken, (std::vector<std::string>{"window clipped"}));
}

TEST_F(LifetimeTest, OutsideARunArraysBelongToTheirCreator) {
  // Leaves the run that SetUp began, so that `param` is made outside one.
  EndRun();
  mxArray* param = mxCreateDoubleScalar(2);
  mexMakeArrayPersistent(param);
  EXPECT_EQ(EndCallback(), nullptr);
  BeginRun();
  mxCreateDoubleScalar(3);  // a temporary of the run
  EXPECT_EQ(EndCallback(), nullptr);
  EndRun();
  EXPECT_EQ(mxGetScalar(param), 2.0) << "neither EndCallback nor EndRun touched it";
  EXPECT_EQ(LiveArrays(), 1u);
  // No run owns `param`, so it must be destroyed here, or TearDown would count it as left alive.
  mxDestroyArray(param);
}

}  // namespace
}  // namespace sfsim::mx::testing
