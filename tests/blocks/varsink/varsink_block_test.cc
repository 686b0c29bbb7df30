// varsink driven callback by callback through the harness, inside a run of the array
// runtime, reading the "caller" workspace the way the host does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>

#include <complex>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/mx/runtime.h"
#include "engine/sim/harness.h"
#include "tests/blocks/varsink/varsink_support.h"
#include "typedsignal/composite.h"
#include "typedsignal/matrix.h"

namespace varsink_test {
namespace {

using sfsim::BlockHarness;

// Set to make the workspace refuse every put, as it may for reasons other than the
// name (see mexPutVariable below).
bool refusePuts = false;

}  // namespace
}  // namespace varsink_test

// The plug-in resolves mexPutVariable in this executable first (it exports its
// symbols); everything but a refused put goes on to the array runtime.
extern "C" int mexPutVariable(const char* workspace, const char* name, const mxArray* pa) {
  using Put = int (*)(const char*, const char*, const mxArray*);
  // RTLD_NEXT starts the search after this executable, so it finds the array runtime's function. A
  // plain lookup by name would find this very wrapper and recurse without end. The static keeps
  // the address, so the lookup runs once.
  static const auto runtime = reinterpret_cast<Put>(dlsym(RTLD_NEXT, "mexPutVariable"));
  // mexPutVariable returns 0 on success and 1 on failure. The runtime is not reached here, so a
  // refused put leaves the workspace as it was.
  if (varsink_test::refusePuts) return 1;
  return runtime(workspace, name, pa);
}

namespace varsink_test {
namespace {

// Hook handed to the harness in Make. It ends the callback in the array runtime and turns a
// message from there into the harness's form: the text goes into *error and the result is true. A
// null message means the callback ended without an error, and *error stays untouched.
bool AfterCallback(void*, std::string* error) {
  if (const char* message = sfsim::mx::EndCallback()) {
    *error = message;
    return true;
  }
  return false;
}

// The simulation span and the block's sample hits.
struct Span {
  double start = 0;
  // Inclusive: RunHits still takes a hit that lands exactly on the stop time.
  double stop = 10;
};

// Fixture that opens one run of the array runtime per test and owns the block under test. A test
// fills a Dialog, calls Make, then Start, then Hit or RunHits, and reads the published variable
// through Variable.
class VarsinkTest : public ::testing::Test {
 protected:
  void SetUp() override { sfsim::mx::BeginRun(); }
  // The order matters. The harness goes first, while the run in which its parameters were made is
  // still open. The workspace is emptied last, so a variable logged by one test cannot satisfy a
  // lookup in the next.
  void TearDown() override {
    harness_.reset();
    sfsim::mx::EndRun();
    sfsim::mx::ClearWorkspace();
  }

  // Parameters are made inside the run, so they are made persistent as a model's are.
  BlockHarness& Make(Dialog dialog) {
    std::vector<mxArray*> params;
    // The six parameters go in dialog order, counted from 0: name, format, window start, window
    // end, decimation, sample time. ParamCase::index uses the same numbering.
    for (int i = 0; i < 6; ++i) {
      params.push_back(MakeArray(*dialog.at(i)));
      // Arrays created during a MEX call are normally reclaimed when it ends. Parameters have to
      // outlast every callback of the block, so they are taken out of that cleanup.
      mexMakeArrayPersistent(params.back());
    }
    // The new harness is built before the assignment destroys the previous one. Any reference from
    // an earlier Make is dead after this, so a test that needs two blocks at once must first move
    // harness_ out.
    harness_ = std::make_unique<BlockHarness>("varsink", std::move(params),
                                              std::vector<std::string>{SFSIM_PLUGIN_DIR},
                                              sfsim::HostHooks{nullptr, AfterCallback});
    return *harness_;
  }

  // initializeSizes, the input type as propagation settles it, sample times, mdlStart.
  ::testing::AssertionResult Start(BlockHarness& h, const std::string& type, bool complex,
                                   Span span) {
    if (!h.initializeSizes()) return ::testing::AssertionFailure() << h.errorStatus();
    // "double" is a built-in type with a fixed id. Any other name is looked up through the
    // harness.
    const DTypeId id = type == "double" ? SS_DOUBLE : h.typeId(type);
    if (!h.offerInputType(0, id)) return ::testing::AssertionFailure() << h.errorStatus();
    h.setInputComplexity(0, complex);
    if (!h.initializeSampleTimes()) return ::testing::AssertionFailure() << h.errorStatus();
    // The logging window is clipped to this span, so it is set before mdlStart. With a span of 3
    // to 6, a window of -50 to 1000 comes down to 3 to 6.
    h.setTimeSpan(span.start, span.stop);
    if (!h.start()) return ::testing::AssertionFailure() << h.errorStatus();
    return ::testing::AssertionSuccess();
  }

  // One sample hit at time t: the input is set by `feed`, then outputs and update.
  ::testing::AssertionResult Hit(BlockHarness& h, double t,
                                 const std::function<void(BlockHarness&, double)>& feed) {
    // The time is set before the feed runs, so the input and both callbacks belong to the same
    // instant.
    h.setTime(t);
    if (feed) feed(h, t);
    // A failing outputs call skips update, so the reported status is that of the first callback
    // that failed.
    if (!h.outputs() || !h.update()) return ::testing::AssertionFailure() << h.errorStatus();
    return ::testing::AssertionSuccess();
  }

  // Hits at start + k * period (multiplied, not accumulated) up to the stop time.
  ::testing::AssertionResult RunHits(BlockHarness& h, Span span, double period,
                                     const std::function<void(BlockHarness&, double)>& feed) {
    // Multiplying keeps rounding errors from piling up over a long run, which could push the final
    // hit past the stop time. From 0 to 10 with period 0.5, k goes from 0 to 20, which is 21 hits.
    // The period must be positive or the loop does not end.
    for (int k = 0; span.start + k * period <= span.stop; ++k) {
      auto r = Hit(h, span.start + k * period, feed);
      // The run ends at the first failing hit, with that hit's error status as the message.
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }

  // Finds a workspace variable by its exact name, or gives null when nothing was published under
  // it. The workspace owns the array, so the pointer must not be used after ClearWorkspace, and a
  // test looks it up again after further hits.
  static const mxArray* Variable(const std::string& name) {
    for (const auto& v : sfsim::mx::Variables()) {
      if (v.name == name) return v.value;
    }
    return nullptr;
  }

  std::unique_ptr<BlockHarness> harness_;
};

// The input is 100 + t, so a record tells which hit it came from.
void FeedRamp(BlockHarness& h, double t) {
  // The offset of 100 keeps every sample of a run that starts at 0 or later away from zero, so an
  // unwritten slot cannot pass for a record. A hit at t = 2.5 feeds 102.5.
  h.setInput(0, 0, 100 + t);
}

// ---- Dialog parameters

struct ParamCase {
  int index;
  Value value;
  const char* message;  // "" when the value is accepted
};

// GoogleTest finds this overload through the argument's namespace and prints it when a case fails,
// in place of the raw bytes of the struct.
void PrintTo(const ParamCase& c, std::ostream* os) {
  *os << "parameter " << c.index << ": \"" << c.message << "\"";
}

const char* const kNaNWindow = "Invalid logging window: start and end must be numbers, not NaN";

class VarsinkParams : public VarsinkTest, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(VarsinkParams, CheckedInInitializeSizesAndCheckParameters) {
  const ParamCase& c = GetParam();
  Dialog dialog;
  *dialog.at(c.index) = c.value;
  BlockHarness& h = Make(dialog);
  // An empty message marks an accepted value, so the same field gives both the expected result and
  // the expected status text.
  EXPECT_EQ(h.initializeSizes(), *c.message == '\0');
  EXPECT_EQ(h.errorStatus(), c.message);
  // Ports are declared whatever the check reports.
  EXPECT_EQ(ssGetNumInputPorts(h.S()), 1);
  EXPECT_EQ(ssGetNumOutputPorts(h.S()), 0);
  // The same instance is checked a second time through the other entry point, which must reach the
  // same verdict with the same text. For an accepted value the status must still be empty
  // afterwards.
  EXPECT_EQ(h.checkParameters(), *c.message == '\0');
  EXPECT_EQ(h.errorStatus(), c.message);
}

// The numeric limits follow from truncation. Decimation 2.7 counts as 2, but 0.5 becomes 0 and is
// refused; 2147483647.9 still fits a 32-bit int, while 5e9 does not. Format 3.9 counts as 3. A
// complex value is refused even when its imaginary part is zero, as with Cpx(5, 0). Infinite
// window ends pass because the window is clipped to the run, whereas NaN cannot be ordered against
// any time.
INSTANTIATE_TEST_SUITE_P(
    Table, VarsinkParams,
    ::testing::Values(
        ParamCase{5, Num(0.1), ""}, ParamCase{5, Num(-1), ""},
        ParamCase{5, Row({0.1, 0}), "Invalid sample time parameter!"},
        ParamCase{5, Cpx(1, 1), "Invalid sample time parameter!"},
        ParamCase{5, Text("1"), "Invalid sample time parameter!"},
        ParamCase{2, Row({1, 2}), "Invalid parameter!"},
        ParamCase{3, Cpx(5, 0), "Invalid parameter!"}, ParamCase{3, Value{}, "Invalid parameter!"},
        ParamCase{4, Row({1, 2}), "Invalid parameter!"}, ParamCase{2, Num(NAN), kNaNWindow},
        ParamCase{3, Num(NAN), kNaNWindow}, ParamCase{2, Num(-INFINITY), ""},
        ParamCase{3, Num(INFINITY), ""}, ParamCase{4, Num(0.5), "Invalid decimation parameter!"},
        ParamCase{4, Num(-3), "Invalid decimation parameter!"}, ParamCase{4, Num(2.7), ""},
        ParamCase{4, Num(5e9), "Invalid decimation parameter!"},
        ParamCase{4, Num(2147483647.9), ""},
        ParamCase{1, Num(0), "Invalid log format: must be 1, 2 or 3"},
        ParamCase{1, Num(4), "Invalid log format: must be 1, 2 or 3"},
        ParamCase{1, Num(-1), "Invalid log format: must be 1, 2 or 3"}, ParamCase{1, Num(3.9), ""},
        ParamCase{1, Num(2), ""},
        // The variable name is checked only when the first record is due.
        ParamCase{0, Num(7), ""}));

TEST_F(VarsinkTest, FirstFailingCheckWins) {
  Dialog dialog;
  // Four parameters are bad at once, and each round below repairs the one just reported. That
  // exposes the order of the checks: sample time, then the shape of the window start, then the
  // decimation value. The format stays wrong throughout, so the last round also shows that
  // decimation is checked before format.
  dialog.sampleTime = Row({1, 1});
  dialog.windowStart = Row({1, 1});
  dialog.decimation = Num(0);
  dialog.format = Num(9);
  BlockHarness& h = Make(dialog);
  EXPECT_FALSE(h.checkParameters());
  EXPECT_EQ(h.errorStatus(), "Invalid sample time parameter!");
  dialog.sampleTime = Num(1);
  BlockHarness& h2 = Make(dialog);
  EXPECT_FALSE(h2.checkParameters());
  EXPECT_EQ(h2.errorStatus(), "Invalid parameter!");
  dialog.windowStart = Num(0);
  BlockHarness& h3 = Make(dialog);
  EXPECT_FALSE(h3.checkParameters());
  EXPECT_EQ(h3.errorStatus(), "Invalid decimation parameter!");
}

TEST_F(VarsinkTest, SampleTimeComesFromTheDialog) {
  Dialog dialog;
  dialog.sampleTime = Num(0.25);
  BlockHarness& h = Make(dialog);
  ASSERT_TRUE(h.initializeSizes());
  ASSERT_TRUE(h.initializeSampleTimes());
  EXPECT_EQ(ssGetSampleTime(h.S(), 0), 0.25);
  EXPECT_EQ(ssGetOffsetTime(h.S(), 0), 0.0);
  EXPECT_EQ(ssGetInputPortWidth(h.S(), 0), 1);
  // No direct feedthrough tells the host that the block's outputs do not depend on the current
  // input, so the block puts no such constraint on the execution order.
  EXPECT_EQ(ssGetInputPortDirectFeedThrough(h.S(), 0), 0);
  // The type is still open here; it is settled only when propagation offers one.
  EXPECT_EQ(ssGetInputPortDataType(h.S(), 0), DYNAMICALLY_TYPED);
}

// ---- Data type propagation

TEST_F(VarsinkTest, AcceptsDoubleAndEveryRegisteredType) {
  for (const char* type : {"double", "Vector", "CpxVector", "Matrix", "CpxMatrix", "FilterParam",
                           "ResParam", "TransferFn", "StateMtcs", "TesseraParam", "LatticeParam"}) {
    SCOPED_TRACE(type);
    // Each type gets a fresh block, because an accepted offer fixes the port's type.
    BlockHarness& h = Make({});
    ASSERT_TRUE(h.initializeSizes());
    const DTypeId id = std::string(type) == "double" ? SS_DOUBLE : h.typeId(type);
    // Separates a name the harness does not know from a type the block refuses; without it both
    // would show up as a failed offer.
    ASSERT_NE(id, INVALID_DTYPE_ID);
    EXPECT_TRUE(h.offerInputType(0, id)) << h.errorStatus();
    EXPECT_EQ(ssGetInputPortDataType(h.S(), 0), id);
  }
}

TEST_F(VarsinkTest, RefusesTypesOutsideTheCatalogue) {
  for (DTypeId id : {SS_SINGLE, SS_INT8, SS_UINT32, SS_BOOLEAN}) {
    SCOPED_TRACE(id);
    BlockHarness& h = Make({});
    ASSERT_TRUE(h.initializeSizes());
    EXPECT_FALSE(h.offerInputType(0, id));
    EXPECT_EQ(h.errorStatus(), "Invalid signal type.");
    // A refused offer must leave the port undecided rather than half set.
    EXPECT_EQ(ssGetInputPortDataType(h.S(), 0), DYNAMICALLY_TYPED);
  }
}

// ---- Window, decimation and capacity (log format 1, scalar double input)

struct WindowCase {
  const char* label;
  Span span;
  double period;
  // Raw dialog values, kept as doubles so that fractions such as a decimation of 2.9 reach the
  // block unchanged.
  double windowStart, windowEnd, decimation;
  std::vector<double> times;  // the whole "Time" column: records, then unwritten zeros
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.label;
}

class VarsinkWindow : public VarsinkTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(VarsinkWindow, RecordsTheDecimatedHitsInsideTheClippedWindow) {
  const WindowCase& c = GetParam();
  Dialog dialog;
  dialog.windowStart = Num(c.windowStart);
  dialog.windowEnd = Num(c.windowEnd);
  dialog.decimation = Num(c.decimation);
  dialog.sampleTime = Num(c.period);
  BlockHarness& h = Make(dialog);
  ASSERT_TRUE(Start(h, "double", false, c.span));
  ASSERT_TRUE(RunHits(h, c.span, c.period, FeedRamp));

  const mxArray* y = Variable("y");
  ASSERT_NE(y, nullptr);
  ASSERT_TRUE(mxIsStruct(y));
  EXPECT_EQ(FieldNames(y), (std::vector<std::string>{"Time", "Value"}));
  const std::size_t R = c.times.size();
  // The whole column is compared, so a missing record, an extra row or a wrong time all fail here.
  EXPECT_TRUE(DoubleArrayIs(mxGetField(y, 0, "Time"), {R, 1, c.times, {}}));
  const mxArray* values = mxGetField(y, 0, "Value");
  ASSERT_TRUE(mxIsCell(values));
  ASSERT_EQ(mxGetM(values), R);
  ASSERT_EQ(mxGetN(values), 1u);
  for (std::size_t k = 0; k < R; ++k) {
    SCOPED_TRACE(k);
    // Every case here fills its whole capacity.
    EXPECT_TRUE(ScalarIs(mxGetCell(values, k), 100 + c.times[k]));
  }
}

// The row counts expected here all equal (end - start + 1) / decimation, rounded up, with the
// window clipped and the decimation truncated. For 0 to 10 with decimation 3 that is 11 / 3, so 4
// rows. Decimation counts from the first hit inside the window. A start of 2.5 still admits the
// hit at 2, because the hit test truncates the start. In half_step_decimated the hits at 1 and 2
// are both due, but the capacity of 1 keeps only the first.
INSTANTIATE_TEST_SUITE_P(
    Table, VarsinkWindow,
    ::testing::Values(
        WindowCase{"window_2_5", {0, 10}, 1, 2, 5, 1, {2, 3, 4, 5}},
        WindowCase{"decimation_2", {0, 10}, 1, 2, 5, 2, {2, 4}},
        WindowCase{"decimation_3", {0, 10}, 1, 0, 10, 3, {0, 3, 6, 9}},
        WindowCase{"decimation_2_9_truncated", {0, 10}, 1, 2, 5, 2.9, {2, 4}},
        WindowCase{
            "clipped_to_the_run", {0, 10}, 1, 0, 1000, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        WindowCase{"clipped_start", {3, 6}, 1, -50, 1000, 1, {3, 4, 5, 6}},
        WindowCase{"start_2_5", {0, 10}, 1, 2.5, 5, 1, {2, 3, 4, 5}},
        WindowCase{"half_step_decimated", {0, 4}, 0.5, 1, 2, 2, {1}}),
    [](const auto& info) { return std::string(info.param.label); });

// With a period below one time unit more hits fall into the window than R counts: the
// surplus is dropped and the array keeps its R rows.
TEST_F(VarsinkTest, HitsBeyondTheCapacityAreDropped) {
  Dialog dialog;
  dialog.windowStart = Num(2);
  dialog.windowEnd = Num(5);
  dialog.sampleTime = Num(0.5);
  BlockHarness& h = Make(dialog);
  ASSERT_TRUE(Start(h, "double", false, {0, 10}));
  ASSERT_TRUE(RunHits(h, {0, 10}, 0.5, FeedRamp));
  const mxArray* y = Variable("y");
  ASSERT_NE(y, nullptr);
  // Seven hits fall into the window, from 2 to 5 in steps of 0.5. The capacity is 4, so the first
  // four stay, and those at 4, 4.5 and 5 must not overwrite them.
  EXPECT_TRUE(DoubleArrayIs(mxGetField(y, 0, "Time"), {4, 1, {2, 2.5, 3, 3.5}, {}}));
  EXPECT_TRUE(ScalarIs(mxGetCell(mxGetField(y, 0, "Value"), 3), 103.5));
  EXPECT_EQ(mxGetM(mxGetField(y, 0, "Value")), 4u);
}

// A window ending before it starts gives R < 1: an empty array of the format's shape,
// published when a hit still falls on the truncated window (here t = 0 in [0, 0]).
class VarsinkEmpty : public VarsinkTest, public ::testing::WithParamInterface<int> {};

TEST_P(VarsinkEmpty, CapacityBelowOneGivesAnEmptyArray) {
  Dialog dialog;
  dialog.format = Num(GetParam());
  // Both ends truncate towards zero, which makes the hit at t = 0 count as inside. The capacity
  // comes from the untruncated values: -0.5 - 0.5 + 1 = 0. Rounding down instead would put the end
  // at -1, and no hit would publish anything.
  dialog.windowStart = Num(0.5);
  dialog.windowEnd = Num(-0.5);
  BlockHarness& h = Make(dialog);
  ASSERT_TRUE(Start(h, "double", false, {0, 3}));
  ASSERT_TRUE(RunHits(h, {0, 3}, 1, FeedRamp));
  const mxArray* y = Variable("y");
  ASSERT_NE(y, nullptr);
  switch (GetParam()) {
    case 1:
      ASSERT_TRUE(mxIsStruct(y));
      // Format 1 stays a single struct element whatever the capacity; the emptiness is in its two
      // columns. In format 2 the struct array itself has no elements, so only its field names can
      // still be checked.
      EXPECT_EQ(mxGetNumberOfElements(y), 1u);
      EXPECT_TRUE(DoubleArrayIs(mxGetField(y, 0, "Time"), {0, 1, {}, {}}));
      EXPECT_TRUE(mxIsCell(mxGetField(y, 0, "Value")));
      EXPECT_EQ(mxGetM(mxGetField(y, 0, "Value")), 0u);
      EXPECT_EQ(mxGetN(mxGetField(y, 0, "Value")), 1u);
      break;
    case 2:
      ASSERT_TRUE(mxIsStruct(y));
      EXPECT_EQ(FieldNames(y), (std::vector<std::string>{"Time", "Value"}));
      EXPECT_EQ(mxGetM(y), 0u);
      EXPECT_EQ(mxGetN(y), 1u);
      break;
    case 3:
      ASSERT_TRUE(mxIsCell(y));
      EXPECT_EQ(mxGetM(y), 0u);
      EXPECT_EQ(mxGetN(y), 1u);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, VarsinkEmpty, ::testing::Values(1, 2, 3));

TEST_F(VarsinkTest, NoHitInsideTheWindowPublishesNothing) {
  Dialog dialog;
  // The window lies wholly after the run. A missing variable shows that neither mdlStart nor a hit
  // outside the window publishes the array.
  dialog.windowStart = Num(20);
  dialog.windowEnd = Num(30);
  BlockHarness& h = Make(dialog);
  ASSERT_TRUE(Start(h, "double", false, {0, 10}));
  ASSERT_TRUE(RunHits(h, {0, 10}, 1, FeedRamp));
  EXPECT_EQ(Variable("y"), nullptr);
}

// ---- Log formats: the structure of each, with the last record not yet written

class VarsinkFormat : public VarsinkTest, public ::testing::WithParamInterface<int> {};

TEST_P(VarsinkFormat, VariableEqualsTheArrayAsOfTheLastRecord) {
  const int format = GetParam();
  Dialog dialog;
  dialog.format = Num(format);
  dialog.windowEnd = Num(3);  // R = 4
  BlockHarness& h = Make(dialog);
  ASSERT_TRUE(Start(h, "double", false, {0, 10}));

  // Checked after every record, while the run goes on, and once more after mdlTerminate.
  auto check = [&](int written) {
    SCOPED_TRACE(written);
    const mxArray* y = Variable("y");
    // An ASSERT inside a lambda leaves only the lambda, so the hits further down still run after a
    // failure here.
    ASSERT_NE(y, nullptr);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const bool done = k < written;
      const mxArray* value = nullptr;
      if (format == 1) {
        ASSERT_TRUE(mxIsStruct(y));
        ASSERT_EQ(mxGetNumberOfElements(y), 1u);
        EXPECT_EQ(FieldNames(y), (std::vector<std::string>{"Time", "Value"}));
        // The time column starts out as zeros, so row 0 reads 0 both before and after its record.
        // The Value cell is what tells the two states apart.
        EXPECT_EQ(mxGetPr(mxGetField(y, 0, "Time"))[k], done ? k : 0.0);
        EXPECT_EQ(mxGetM(mxGetField(y, 0, "Time")), 4u);
        value = mxGetCell(mxGetField(y, 0, "Value"), k);
      } else if (format == 2) {
        ASSERT_TRUE(mxIsStruct(y));
        ASSERT_EQ(mxGetM(y), 4u);
        ASSERT_EQ(mxGetN(y), 1u);
        EXPECT_EQ(FieldNames(y), (std::vector<std::string>{"Time", "Value"}));
        const mxArray* time = mxGetField(y, k, "Time");
        if (done) {
          EXPECT_TRUE(ScalarIs(time, k));
        } else {
          // In format 2 each row has its own Time field, so an unwritten row has no array there at
          // all, unlike the zeros of format 1.
          EXPECT_EQ(time, nullptr);
        }
        value = mxGetField(y, k, "Value");
      } else {
        ASSERT_TRUE(mxIsCell(y));
        ASSERT_EQ(mxGetM(y), 4u);
        ASSERT_EQ(mxGetN(y), 1u);
        // Format 3 stores values alone, so there is no time to compare.
        value = mxGetCell(y, k);
      }
      if (done) {
        EXPECT_TRUE(ScalarIs(value, 100 + k));
      } else {
        EXPECT_EQ(value, nullptr);
      }
    }
  };
  // Three hits for four slots, so at every check at least the last slot must still be empty.
  for (int t = 0; t < 3; ++t) {
    ASSERT_TRUE(Hit(h, t, FeedRamp));
    check(t + 1);
  }
  ASSERT_TRUE(h.terminate());
  // Terminating must neither trim the unused slot nor change what was published.
  check(3);
}

INSTANTIATE_TEST_SUITE_P(Formats, VarsinkFormat, ::testing::Values(1, 2, 3));

// ---- Conversion of each kind of input sample

TEST_F(VarsinkTest, ComplexDoubleRecordsAreComplexScalars) {
  Dialog dialog;
  dialog.format = Num(3);
  dialog.windowEnd = Num(1);
  BlockHarness& h = Make(dialog);
  ASSERT_TRUE(Start(h, "double", true, {0, 10}));
  // The block was started for a run of 0 to 10, but only the two hits its window needs are driven.
  ASSERT_TRUE(RunHits(h, {0, 1}, 1, [](BlockHarness& b, double t) {
    b.setInput(0, 0, std::complex<double>(1 + t, -2));
  }));
  const mxArray* y = Variable("y");
  ASSERT_TRUE(y != nullptr && mxIsCell(y));
  EXPECT_TRUE(DoubleArrayIs(mxGetCell(y, 0), {1, 1, {1}, {-2}}));
  EXPECT_TRUE(DoubleArrayIs(mxGetCell(y, 1), {1, 1, {2}, {-2}}));
}

struct MatrixCase {
  const char* type;
  int rows, cols;
  // The same order as mxArray data, so a 2 x 3 matrix holding 1 to 6 has 1 and 2 in its first
  // column and compares element by element.
  std::vector<double> re;  // column-major
  std::vector<double> im;  // empty for a real type
};

void PrintTo(const MatrixCase& c, std::ostream* os) {
  *os << c.type;
}

class VarsinkMatrix : public VarsinkTest, public ::testing::WithParamInterface<MatrixCase> {};

// Format 2: each record a structure element with "Time" = t and "Value" = the matrix.
TEST_P(VarsinkMatrix, RecordsTheMatrixWithItsShape) {
  const MatrixCase& c = GetParam();
  RealMatrix real(c.rows, c.cols);
  ComplexMatrix cpx(c.rows, c.cols);
  for (std::size_t k = 0; k < c.re.size(); ++k) {
    real.data[k] = c.re[k];
    if (!c.im.empty()) cpx.data[k] = Complex(c.re[k], c.im[k]);
  }
  // The input is a pointer to one of these locals, so they have to outlive all the hits. The cast
  // gives both branches of the conditional a common pointer type.
  const void* handle = c.im.empty() ? static_cast<const void*>(&real) : &cpx;
  Dialog dialog;
  dialog.format = Num(2);
  // The hit at t = 0 comes before the window and leaves no row, so row k belongs to t = 1 + k.
  dialog.windowStart = Num(1);
  dialog.windowEnd = Num(2);
  BlockHarness& h = Make(dialog);
  // The port is marked real even for the Cpx types. There the input is a handle, and the imaginary
  // parts belong to the value it points to.
  ASSERT_TRUE(Start(h, c.type, false, {0, 10}));
  ASSERT_TRUE(
      RunHits(h, {0, 2}, 1, [&](BlockHarness& b, double) { b.setInputHandle(0, 0, handle); }));
  const mxArray* y = Variable("y");
  ASSERT_TRUE(y != nullptr && mxIsStruct(y));
  ASSERT_EQ(mxGetNumberOfElements(y), 2u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_TRUE(ScalarIs(mxGetField(y, k, "Time"), 1 + k));
    EXPECT_TRUE(DoubleArrayIs(
        mxGetField(y, k, "Value"),
        {static_cast<std::size_t>(c.rows), static_cast<std::size_t>(c.cols), c.re, c.im}));
  }
}

// The real vector is a row and the complex one a column, so a conversion that forced one
// orientation would fail on one of them.
INSTANTIATE_TEST_SUITE_P(Table, VarsinkMatrix,
                         ::testing::Values(MatrixCase{"Vector", 1, 3, {1, 2, 3}, {}},
                                           MatrixCase{"Matrix", 2, 3, {1, 2, 3, 4, 5, 6}, {}},
                                           MatrixCase{"CpxVector", 3, 1, {1, 2, 3}, {-1, 0, 4}},
                                           MatrixCase{
                                               "CpxMatrix", 2, 2, {1, 2, 3, 4}, {5, 6, 7, 8}}),
                         [](const auto& info) { return std::string(info.param.type); });

TEST_F(VarsinkTest, CompositeRecordsAreStructsWithTheFieldList) {
  CompositeValue p(TypeCode::ResParam);
  // Each item is resized before its elements are written, since the data must exist first. The
  // item d is written without a resize and is expected back as 1 x 1.
  p.complexItem(ResParamField::z)->resize(1, 2);
  p.complexItem(ResParamField::z)->data[0] = Complex(0, 1);
  p.complexItem(ResParamField::z)->data[1] = Complex(0, -1);
  p.complexItem(ResParamField::w)->resize(1, 2);
  p.complexItem(ResParamField::w)->data[0] = Complex(0.5, 0.25);
  p.complexItem(ResParamField::w)->data[1] = Complex(0.5, -0.25);
  p.realItem(ResParamField::r)->resize(1, 2);
  p.realItem(ResParamField::r)->data[0] = 2;
  p.realItem(ResParamField::r)->data[1] = 3;
  p.realItem(ResParamField::d)->data[0] = -4;

  Dialog dialog;
  dialog.windowEnd = Num(0);
  BlockHarness& h = Make(dialog);
  ASSERT_TRUE(Start(h, "ResParam", false, {0, 10}));
  ASSERT_TRUE(Hit(h, 0, [&](BlockHarness& b, double) { b.setInputHandle(0, 0, &p); }));
  const mxArray* y = Variable("y");
  ASSERT_NE(y, nullptr);
  const mxArray* v = mxGetCell(mxGetField(y, 0, "Value"), 0);
  ASSERT_TRUE(v != nullptr && mxIsStruct(v));
  EXPECT_EQ(FieldNames(v), (std::vector<std::string>{"z", "w", "r", "d"}));
  // The values j and -j become separate real and imaginary parts: {0, 0} and {1, -1}.
  EXPECT_TRUE(DoubleArrayIs(mxGetField(v, 0, "z"), {1, 2, {0, 0}, {1, -1}}));
  EXPECT_TRUE(DoubleArrayIs(mxGetField(v, 0, "w"), {1, 2, {0.5, 0.5}, {0.25, -0.25}}));
  EXPECT_TRUE(DoubleArrayIs(mxGetField(v, 0, "r"), {1, 2, {2, 3}, {}}));
  EXPECT_TRUE(DoubleArrayIs(mxGetField(v, 0, "d"), {1, 1, {-4}, {}}));
}

// A null handle leaves the record's value empty; the time is still written.
TEST_F(VarsinkTest, NullHandleLeavesTheValueEmpty) {
  for (double format : {1.0, 2.0, 3.0}) {
    SCOPED_TRACE(format);
    RealMatrix v(1, 1);
    v.data[0] = 7;
    Dialog dialog;
    dialog.format = Num(format);
    dialog.windowEnd = Num(1);
    BlockHarness& h = Make(dialog);
    ASSERT_TRUE(Start(h, "Vector", false, {0, 10}));
    // A null handle still uses up its slot. The 7 of the next hit must therefore land in the
    // second slot, not move up into the first.
    ASSERT_TRUE(Hit(h, 0, [](BlockHarness& b, double) { b.setInputHandle(0, 0, nullptr); }));
    ASSERT_TRUE(Hit(h, 1, [&](BlockHarness& b, double) { b.setInputHandle(0, 0, &v); }));
    const mxArray* y = Variable("y");
    ASSERT_NE(y, nullptr);
    if (format == 1) {
      EXPECT_TRUE(DoubleArrayIs(mxGetField(y, 0, "Time"), {2, 1, {0, 1}, {}}));
      EXPECT_EQ(mxGetCell(mxGetField(y, 0, "Value"), 0), nullptr);
      EXPECT_TRUE(ScalarIs(mxGetCell(mxGetField(y, 0, "Value"), 1), 7));
    } else if (format == 2) {
      EXPECT_TRUE(ScalarIs(mxGetField(y, 0, "Time"), 0));
      EXPECT_EQ(mxGetField(y, 0, "Value"), nullptr);
      EXPECT_TRUE(ScalarIs(mxGetField(y, 1, "Value"), 7));
    } else {
      EXPECT_EQ(mxGetCell(y, 0), nullptr);
      EXPECT_TRUE(ScalarIs(mxGetCell(y, 1), 7));
    }
  }
}

// ---- The variable name

struct NameCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* label;
  Value name;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.label;
}

class VarsinkBadName : public VarsinkTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(VarsinkBadName, ReportedWhenTheFirstRecordIsDue) {
  Dialog dialog;
  dialog.name = GetParam().name;
  // Starting the window at 2 leaves two hits before the first record, which shows that a bad name
  // does not stop the block until a record is due.
  dialog.windowStart = Num(2);
  BlockHarness& h = Make(dialog);
  ASSERT_TRUE(Start(h, "double", false, {0, 10}));
  // Hits before the window record nothing and read no name.
  EXPECT_TRUE(Hit(h, 0, FeedRamp));
  EXPECT_TRUE(Hit(h, 1, FeedRamp));
  EXPECT_FALSE(Hit(h, 2, FeedRamp));
  EXPECT_EQ(h.errorStatus(), "Invalid variable name");
  // The failing hit must not leave a variable behind under any name.
  EXPECT_TRUE(sfsim::mx::Variables().empty());
}

TEST_F(VarsinkTest, AFailedPutOfAGoodNameSaysThePutFailed) {
  BlockHarness& h = Make({});
  ASSERT_TRUE(Start(h, "double", false, {0, 10}));
  // The flag is global to the executable, so it is raised for one hit only and lowered before any
  // check. A check that returned early in between would make the puts of later tests fail too.
  refusePuts = true;
  const bool recorded = Hit(h, 0, FeedRamp);
  refusePuts = false;
  EXPECT_FALSE(recorded);
  // The name is valid here, so the message has to differ from the one for a bad name.
  EXPECT_EQ(h.errorStatus(), "Cannot publish the log: mexPutVariable failed");
}

const std::string kName80(80, 'a');

INSTANTIATE_TEST_SUITE_P(Table, VarsinkBadName,
                         ::testing::Values(NameCase{"number", Num(5)},
                                           NameCase{"eighty_characters", Text(kName80.c_str())},
                                           NameCase{"empty", Text("")},
                                           NameCase{"not_an_identifier", Text("my log")},
                                           NameCase{"leading_digit", Text("2y")}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(VarsinkTest, SeventyNineCharacterNameIsAccepted) {
  // One character shorter than the name refused in the table above, so the two cases together pin
  // the limit at 79.
  const std::string name(79, 'b');
  Dialog dialog;
  dialog.name = Text(name.c_str());
  dialog.windowEnd = Num(0);
  BlockHarness& h = Make(dialog);
  ASSERT_TRUE(Start(h, "double", false, {0, 10}));
  ASSERT_TRUE(Hit(h, 0, FeedRamp));
  // Looking up the full name also shows that it was not cut short.
  EXPECT_NE(Variable(name), nullptr);
}

// ---- Publishing

// Every put shares the block's one array with the workspace: after n records the runtime
// holds the six parameters, the log (struct, "Time", "Value") and the n samples, and no
// copy of the log. A put that copied, or a block that published a fresh array, would
// show here (and cost O(R) per record).
TEST_F(VarsinkTest, PublishingSharesTheArrayInsteadOfCopyingIt) {
  constexpr int kRecords = 50;
  Dialog dialog;
  // The window 0 to 49 gives a capacity of exactly 50, so each slot holds a sample and the counts
  // below need no allowance for empty ones.
  dialog.windowEnd = Num(kRecords - 1);
  BlockHarness& h = Make(dialog);
  ASSERT_TRUE(Start(h, "double", false, {0, 100}));
  ASSERT_TRUE(RunHits(h, {0, kRecords - 1}, 1, FeedRamp));
  // 6 + 3 + 50 = 59 arrays. One copy of the log would already raise the count.
  EXPECT_EQ(sfsim::mx::Count().arrays, 6u + 3u + kRecords);
  // After mdlTerminate the workspace keeps the log, the block keeps nothing.
  ASSERT_TRUE(h.terminate());
  harness_.reset();
  // Destroying the block releases exactly its six parameters, from 59 down to 53. The log survives
  // because the workspace still holds it.
  EXPECT_EQ(sfsim::mx::Count().arrays, 3u + kRecords);
  const mxArray* y = Variable("y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(mxGetPr(mxGetField(y, 0, "Time"))[kRecords - 1], kRecords - 1);
  sfsim::mx::ClearWorkspace();
  // With the workspace emptied nothing else may refer to the log, so a count above zero would mean
  // a leaked reference.
  EXPECT_EQ(sfsim::mx::Count().arrays, 0u);
}

// Two loggers under one name: the variable holds the array of the last put, and the
// other logger's array ending leaves it alone.
TEST_F(VarsinkTest, TwoLoggersOfOneNameLeaveTheLastPut) {
  Dialog first;
  first.windowEnd = Num(0);
  Dialog second = first;
  // Both loggers use the same variable name but different formats, so the class of the variable
  // shows whose put came last.
  second.format = Num(3);
  BlockHarness& a = Make(first);
  // Make would otherwise destroy the first block when it stores the second. Moving the pointer
  // does not move the harness itself, so the reference a stays valid.
  auto keepA = std::move(harness_);
  BlockHarness& b = Make(second);
  ASSERT_TRUE(Start(a, "double", false, {0, 10}));
  ASSERT_TRUE(Start(b, "double", false, {0, 10}));
  ASSERT_TRUE(Hit(a, 0, FeedRamp));
  ASSERT_TRUE(Hit(b, 0, [](BlockHarness& x, double) { x.setInput(0, 0, 5.0); }));
  ASSERT_TRUE(a.terminate());
  // The first block ends completely while the variable holds the second one's array. If that
  // cleanup removed the variable by name, the lookup below would find nothing.
  keepA.reset();
  const mxArray* y = Variable("y");
  ASSERT_TRUE(y != nullptr && mxIsCell(y));
  EXPECT_TRUE(ScalarIs(mxGetCell(y, 0), 5));
}

}  // namespace
}  // namespace varsink_test
