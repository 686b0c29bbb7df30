/*
 * Checks how block parameters are read and validated and how the trigger list and the parameter
 * cache use them, with `FakeHost` standing in for the simulation. A test hands the host borrowed
 * arrays, calls the function under test on the host's `SimStruct`, and looks at the error status,
 * sample time or stored objects it leaves. The value store sits in PWork slot 0 and the trigger
 * list in slot 1, so PWork has to be allocated before either is made. The parameter arrays must
 * live as long as the host reads them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/typedsignal/fake_host.h"
#include "tests/typedsignal/mx_support.h"
#include "typedsignal/params.h"
#include "typedsignal/signals.h"

namespace {

MxPtr Scalar(double v) {
  return MxPtr(mxCreateDoubleScalar(v));
}

// The error status a check leaves for the given parameter 0, or "" for none.
std::string StatusOf(void (*check)(SimStruct*), const mxArray* param) {
  // A fresh host for each check, so no status carries over from an earlier case. The text is
  // returned as a `std::string`, which stays valid after the host is gone.
  FakeHost host;
  host.setParams({param});
  check(&host.S);
  const char* status = ssGetErrorStatus(&host.S);
  return status != nullptr ? status : "";
}

// Fixes the parameter index, so that the check fits the one-argument function pointer `StatusOf`
// takes. The two wrappers below serve the same end.
void CheckSampleTime0(SimStruct* S) {
  CheckSampleTimeParam(S, 0);
}

void CheckInputWidth(SimStruct* S) {
  CheckWidthParam(S, "Input width must be 1 at least!", "Input width must be 2147483647 at most!");
}

const char* const kBadKind = "Invalid trigger kind: must be 1 to 5";

void CheckTriggerKind0(SimStruct* S) {
  CheckTriggerKindParam(S, 0, kBadKind);
}

TEST(ParamsTest, CheckWidthParam) {
  const std::string atLeast = "Input width must be 1 at least!";
  const std::string badType = "Invalid type of width parameter!";
  const std::string atMost = "Input width must be 2147483647 at most!";
  MxPtr int8(mxCreateNumericMatrix(1, 1, mxINT8_CLASS, mxREAL));
  struct Case {
    const char* what;
    MxPtr param;
    std::string status;
  };
  // The limits apply to the truncated value: 2147483647.9 still passes and 0.9 counts as 0. NaN
  // gets the lower-limit message, and anything that is not a real scalar gets the type message.
  Case cases[] = {
      {"2.7", Scalar(2.7), ""},
      {"1", Scalar(1), ""},
      {"2147483647", Scalar(2147483647.0), ""},
      {"2147483647.9", Scalar(2147483647.9), ""},
      {"2147483648", Scalar(2147483648.0), atMost},
      {"1e12", Scalar(1e12), atMost},
      {"Inf", Scalar(INFINITY), atMost},
      {"-1e12", Scalar(-1e12), atLeast},
      {"-Inf", Scalar(-INFINITY), atLeast},
      {"0.9", Scalar(0.9), atLeast},
      {"-3", Scalar(-3), atLeast},
      {"NaN", Scalar(NAN), atLeast},
      {"[1 2]", MakeArray(1, 2, {1, 2}), badType},
      {"complex", MakeArray(1, 1, {2}, {1}), badType},
      {"empty", MakeArray(0, 0, {}), badType},
  };
  // By reference, since a case owns its array through a `unique_ptr` and cannot be copied.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StatusOf(CheckInputWidth, c.param.get()), c.status);
  }
  // A real 1 x 1 array, so it is the int8 class alone that gets it refused.
  EXPECT_EQ(StatusOf(CheckInputWidth, int8.get()), badType);
}

TEST(ParamsTest, CheckTriggerKindParamTakesTheTruncatedKind) {
  struct Case {
    double kind;
    bool valid;
  };
  // 5.9 truncates to 5 and passes, 0.9 truncates to 0 and fails. NaN and infinity have no integer
  // value and fail as well.
  for (const Case c : {Case{1, true}, Case{5.9, true}, Case{3, true}, Case{0.9, false},
                       Case{6, false}, Case{-1, false}, Case{NAN, false}, Case{INFINITY, false}}) {
    SCOPED_TRACE(c.kind);
    const MxPtr kind = Scalar(c.kind);
    EXPECT_EQ(StatusOf(CheckTriggerKind0, kind.get()), c.valid ? "" : kBadKind);
  }
  EXPECT_EQ(StatusOf(CheckTriggerKind0, nullptr), kBadKind);  // a missing kind reads as 0
}

TEST(ParamsTest, CheckSampleTimeParam) {
  const std::string bad = "Invalid sample time parameter!";
  struct Case {
    const char* what;
    MxPtr param;
    std::string status;
  };
  Case cases[] = {
      {"-1", Scalar(-1), ""},
      {"0", Scalar(0), ""},
      {"0.1", Scalar(0.1), ""},
      {"[0.1 0]", MakeArray(1, 2, {0.1, 0}), bad},
      {"complex", MakeArray(1, 1, {0.1}, {1}), bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StatusOf(CheckSampleTime0, c.param.get()), c.status);
  }
  FakeHost host;
  host.setParams({});
  CheckSampleTimeParam(&host.S, 0);  // a parameter the model does not give
  EXPECT_EQ(std::string(ssGetErrorStatus(&host.S)), bad);
}

TEST(ParamsTest, SampleTimeFromParam) {
  MxPtr period = Scalar(0.25);
  FakeHost host;
  host.setParams({nullptr, period.get()});
  // A nonzero start value, so the 0.0 expected below proves that the offset is written and not
  // just left alone.
  host.S.offsetTime[0] = 3;
  SampleTimeFromParam(&host.S, 1);
  EXPECT_EQ(ssGetSampleTime(&host.S, 0), 0.25);
  EXPECT_EQ(ssGetOffsetTime(&host.S, 0), 0.0);
}

// The one rule for integer parameters: truncation toward zero inside the int32 range,
// anything beyond it invalid (not wrapped, not saturated).
TEST(ParamsTest, ReadIntParamKeepsToTheInt32Range) {
  using St = IntParamStatus;
  struct Case {
    const char* what;
    MxPtr param;
    St status;
    std::int32_t value;
  };
  // Because truncation comes first, half a unit beyond either limit is still valid: -2147483648.5
  // gives the smallest int32. A whole unit beyond is out of range. The value is 0 for each status
  // other than Valid, so callers must look at the status to tell it from a real 0.
  Case cases[] = {
      {"2.9", Scalar(2.9), St::Valid, 2},
      {"-2.9", Scalar(-2.9), St::Valid, -2},
      {"max", Scalar(2147483647.5), St::Valid, 2147483647},
      {"min", Scalar(-2147483648.5), St::Valid, -2147483647 - 1},
      {"max + 1", Scalar(2147483648.0), St::AboveRange, 0},
      {"1e12", Scalar(1e12), St::AboveRange, 0},
      {"Inf", Scalar(INFINITY), St::AboveRange, 0},
      {"min - 1", Scalar(-2147483649.0), St::BelowRange, 0},
      {"-Inf", Scalar(-INFINITY), St::BelowRange, 0},
      {"NaN", Scalar(NAN), St::BelowRange, 0},
      {"[1 2]", MakeArray(1, 2, {1, 2}), St::NotScalar, 0},
      {"complex", MakeArray(1, 1, {2}, {1}), St::NotScalar, 0},
      {"missing", nullptr, St::NotScalar, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    host.setParams({c.param.get()});
    const IntParamReading r = ReadIntParam(&host.S, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.value, c.value);
  }
}

TEST(ParamsTest, IntParamTruncatesTowardZero) {
  MxPtr a = Scalar(2.7);
  MxPtr b = Scalar(-2.7);
  FakeHost host;
  host.setParams({a.get(), b.get()});
  EXPECT_EQ(IntParam(&host.S, 0), 2);
  EXPECT_EQ(IntParam(&host.S, 1), -2);
  // The host has two parameters, so index 2 names none and reads as 0.
  EXPECT_EQ(IntParam(&host.S, 2), 0);
}

class TriggerListTest : public ::testing::Test {
 protected:
  // The list is kept in PWork and takes its kinds from the parameters, so both must be in place
  // before a test creates one.
  void SetUp() override {
    host.setParams({kindA.get(), kindB.get()});
    host.allocatePWork();
  }
  // Members are built in this order and destroyed in reverse: the arrays outlive the host that
  // points at them, and `S` is set once the host exists.
  MxPtr kindA = Scalar(3.9);
  MxPtr kindB = Scalar(2);
  FakeHost host;
  SimStruct* S = &host.S;
};

TEST_F(TriggerListTest, KindsComeFromTheParametersTruncated) {
  // Each pair is a port and the index of the parameter with its kind: {1, 0} is port 1 with kind
  // 3, truncated from 3.9. The pair after the end mark must not be read, as neither port 5 nor
  // parameter 5 exists here.
  const TriggerSpec table[] = {{1, 0}, {0, 1}, kTriggersEnd, {5, 5}};
  CreateTriggerList(S, table);
  TriggerList* list = GetTriggerList(S);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->S, S);
  EXPECT_EQ(list->entries[0].port, 1);
  EXPECT_EQ(list->entries[0].kind, 3);
  EXPECT_EQ(list->entries[1].port, 0);
  EXPECT_EQ(list->entries[1].kind, 2);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(list->entries[k].first, 1);

  // Entries and ports are crossed: entry 0 watches port 1, which is high, and entry 1 watches port
  // 0, which is low.
  double level0 = 0;
  double level1 = 1;
  host.connectReal(0, &level0);
  host.connectReal(1, &level1);
  EXPECT_FALSE(TriggerFires(S, 0));  // rising: no edge at the first evaluation
  EXPECT_TRUE(TriggerFires(S, 1));   // inverted level, input 0
  DestroyTriggerList(S);
  EXPECT_EQ(ssGetPWork(S)[1], nullptr);
}

TEST_F(TriggerListTest, TerminateAfterStartWithoutTriggersReleasesTheStoreOnly) {
  const SlotSpec slots[] = {{1, TypeCode::TransferFn}, kSlotsEnd};
  CreateValueStore(S, slots);
  // The store has to exist before its values can be allocated in it.
  AllocateValues(S);
  CreateTriggerList(S, nullptr);
  EXPECT_NE(ssGetPWork(S)[0], nullptr);
  EXPECT_EQ(ssGetPWork(S)[1], nullptr);
  DestroyValueStore(S);
  // Slot 1 is still null here, so destroying the list must cope with there being none.
  DestroyTriggerList(S);
  EXPECT_EQ(ssGetPWork(S)[0], nullptr);
}

// A list that was never made (no table, or no PWork to keep it in) and an entry past the
// list's end never fire, even on a level that would fire a real trigger of kind 1.
TEST_F(TriggerListTest, WithoutAnEntryNothingFires) {
  const TriggerSpec levelOnPort0[] = {{0, 1}, kTriggersEnd};  // parameter 1 is kind 2
  double high = 1;
  host.connectReal(0, &high);
  struct Case {
    const char* what;
    const TriggerSpec* table;
    int pwork;
    int entry;
  };
  const Case cases[] = {
      {"no table", nullptr, 2, 0},
      {"no PWork", levelOnPort0, 0, 0},
      {"entry past the end", levelOnPort0, 2, 1},
      {"negative entry", levelOnPort0, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives each case a new PWork; the count is then overwritten, which lets the second case
    // appear to have none.
    host.allocatePWork();
    S->numPWork = c.pwork;
    CreateTriggerList(S, c.table);
    EXPECT_FALSE(TriggerFires(S, c.entry));
    DestroyTriggerList(S);
  }
  host.allocatePWork();
  CreateTriggerList(S, levelOnPort0);
  // The control for the cases above: the entry is the same, but now it can be reached. The host
  // keeps the address of `high`, so the change to 0 below is seen without connecting again.
  EXPECT_FALSE(TriggerFires(S, 0));  // kind 2 on a high level: the one entry works
  high = 0;
  EXPECT_TRUE(TriggerFires(S, 0));
  DestroyTriggerList(S);
}

}  // namespace

// The cache holds what IntParam answered when it was last refreshed: a value changed
// since is seen only after RefreshParamCache (the block's mdlProcessParameters), and
// whatever the array's class.
TEST(ParamsTest, CachedIntParamHoldsTheValuesOfTheLastRefresh) {
  FakeHost host;
  SimStruct* S = &host.S;
  MxPtr a = Scalar(2.7);
  MxPtr b = Scalar(-4.2);
  MxPtr int8(mxCreateNumericMatrix(1, 1, mxINT8_CLASS, mxREAL));
  *static_cast<std::int8_t*>(mxGetData(int8.get())) = 9;
  host.setParams({a.get(), int8.get()});
  host.allocatePWork();
  EXPECT_EQ(CachedIntParam(S, 0), 2);  // before the store: read directly
  RefreshParamCache(S);                // without a store: nothing to fill
  // A table with nothing but the end mark still yields a store, and the cache needs one to live
  // in.
  const SlotSpec noSlots[] = {kSlotsEnd};
  CreateValueStore(S, noSlots);
  ASSERT_NE(GetValueStore(S), nullptr);
  RefreshParamCache(S);
  EXPECT_EQ(CachedIntParam(S, 0), 2);
  // The int8 array reads as 9 here, although the width check refuses that class.
  EXPECT_EQ(CachedIntParam(S, 1), 9);
  EXPECT_EQ(CachedIntParam(S, 2), 0);  // a parameter the model does not give
  // Trails the parameter by one step. After 7.9 is written the cache still answers 2, and 7 once
  // refreshed; -1.5 then shows 7 before its refresh and -1 after, and NaN ends as 0.
  std::int32_t refreshed = 2;
  for (double v : {7.9, -1.5, double{NAN}, 3.0}) {
    mxGetPr(a.get())[0] = v;
    EXPECT_EQ(CachedIntParam(S, 0), refreshed) << v;  // what the last refresh read
    RefreshParamCache(S);
    refreshed = IntParam(S, 0);
    EXPECT_EQ(CachedIntParam(S, 0), refreshed) << v;
  }
  host.setParams({b.get()});
  RefreshParamCache(S);
  EXPECT_EQ(CachedIntParam(S, 0), -4);
  // The refresh must also clear what is gone: this index held 9 while the host had two parameters.
  EXPECT_EQ(CachedIntParam(S, 1), 0);                       // no longer given
  EXPECT_EQ(CachedIntParam(S, ParamCache::kMaxParams), 0);  // beyond the cache: read directly
  DestroyValueStore(S);
}
