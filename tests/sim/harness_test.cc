// The block harness driving test blocks callback by callback.
#include "engine/sim/harness.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/sim/test_blocks.h"

namespace sfsim::testing {
namespace {

// The specs, the trace and the count of live states are shared by all test blocks, so each test
// starts by resetting them.
class HarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testSpecs().clear();
    testTrace().clear();
    liveStates() = 0;
  }
  // A harness of the test block `spec`, named "h".
  std::unique_ptr<BlockHarness> make(TestBlockSpec spec, HostHooks hooks = {}) {
    // The spec is stored under the same name the harness is given, and before the harness is
    // built. A second call in one test would replace the first spec.
    testSpecs()["h"] = std::move(spec);
    return std::make_unique<BlockHarness>(BindTestBlock, "h", std::vector<mxArray*>{}, hooks);
  }
};

// A port of one real element whose data type is left open until one is offered.
TestPort dyn() {
  return {1, DYNAMICALLY_TYPED, "", COMPLEX_NO, true};
}

// Starts at a value other than the expected 0, so the check also proves that the callback ran.
int refusedCount = -1;
// The valid count comes first, so the test can tell a refused call that changes nothing from one
// that resets the count.
void declareNegativePorts(SimStruct* S) {
  ssSetNumInputPorts(S, 2);
  refusedCount = ssSetNumInputPorts(S, -1);
}
void bindNegativePorts(SimStruct* S) {
  S->callbacks = ssCallbacks{};
  S->callbacks.mdlInitializeSizes = declareNegativePorts;
}

TEST_F(HarnessTest, ANegativePortCountIsRefusedAndChangesNothing) {
  BlockHarness h(bindNegativePorts, "neg", {});
  // The refusal shows only in the return value of the macro; the callback as a whole still
  // succeeds.
  EXPECT_TRUE(h.initializeSizes());
  EXPECT_EQ(refusedCount, 0);
  EXPECT_EQ(ssGetNumInputPorts(h.S()), 2);
}

TEST_F(HarnessTest, OfferedTypesGoThroughTheBlockAndHandlesPassOn) {
  TestBlockSpec spec;
  spec.inputs = {dyn(), {1, SS_DOUBLE, "Vector", COMPLEX_NO, true}};
  spec.outputs = {dyn()};
  spec.typeCallback = TypeCallback::kTie;
  spec.behaviour = Behaviour::kCopy;
  auto h = make(spec);
  ASSERT_TRUE(h->initializeSizes()) << h->errorStatus();
  const DTypeId vector = h->typeId("Vector");
  EXPECT_EQ(vector, 14);
  EXPECT_EQ(h->typeName(vector), "Vector");
  ASSERT_TRUE(h->offerInputType(0, vector));
  // Only the input was offered a type. The output has it too because the block's type callback
  // ties the ports together.
  EXPECT_EQ(ssGetOutputPortDataType(h->S(), 0), vector);

  int object = 0;
  // A handle is passed on as a bare address, so the address of any local object will do here.
  h->setInputHandle(0, 0, &object);
  ASSERT_TRUE(h->start());
  ASSERT_TRUE(h->outputs());
  EXPECT_EQ(h->outputHandle(0, 0), &object);
  // Three kinds of misuse: reading a handle port as a double, element 1 of a port of width 1, and
  // input 2 where only 0 and 1 exist.
  EXPECT_THROW(h->outputDouble(0, 0), std::logic_error);
  EXPECT_THROW(h->outputHandle(0, 1), std::logic_error);
  EXPECT_THROW(h->setInput(2, 0, 1.0), std::logic_error);
  EXPECT_TRUE(h->terminate());
  EXPECT_EQ(liveStates(), 0);
}

TEST_F(HarnessTest, ARefusedOfferAnswersFalseWithTheStatus) {
  TestBlockSpec spec;
  spec.inputs = {dyn(), {1, SS_DOUBLE, "Vector", COMPLEX_NO, true}};
  spec.typeCallback = TypeCallback::kTie;
  spec.refused = {"Vector"};
  auto h = make(spec);
  ASSERT_TRUE(h->initializeSizes());
  EXPECT_FALSE(h->offerInputType(0, h->typeId("Vector")));
  EXPECT_EQ(h->errorStatus(), "Invalid signal type!");
  // A refusal is not final: another type may be offered afterwards, and its success clears the
  // status.
  EXPECT_TRUE(h->offerInputType(0, SS_DOUBLE));
  EXPECT_EQ(h->errorStatus(), "");
}

TEST_F(HarnessTest, ComplexAndWidthAreSettledWhereTheyAreDynamic) {
  TestBlockSpec spec;
  spec.inputs = {{DYNAMICALLY_SIZED, SS_DOUBLE, "", COMPLEX_INHERITED, true}, {}};
  spec.outputs = {{DYNAMICALLY_SIZED, SS_DOUBLE, "", COMPLEX_INHERITED, true}};
  spec.gain = 2.0;
  auto h = make(spec);
  ASSERT_TRUE(h->initializeSizes());
  h->setInputComplexity(0, true);
  h->setOutputComplexity(0, true);
  h->setInputWidth(0, 2);
  h->setOutputWidth(0, 2);
  // Input 1 was declared with a fixed width and complexity, so neither can be set from outside.
  EXPECT_THROW(h->setInputComplexity(1, true), std::logic_error);
  EXPECT_THROW(h->setInputWidth(1, 3), std::logic_error);
  h->setInput(0, 1, std::complex<double>(1.0, -2.0));
  h->setInput(1, 0, 0.5);
  ASSERT_TRUE(h->outputs());
  // Element 0 of input 0 was never set and counts as zero, so the output is 2 * (0 + 0.5) = 1.
  // Input 1 has a single element and adds nothing to element 1, which is 2 * (1 - 2i) = 2 - 4i.
  EXPECT_EQ(h->outputComplex(0, 0), std::complex<double>(1.0, 0.0));
  EXPECT_EQ(h->outputComplex(0, 1), std::complex<double>(2.0, -4.0));
  EXPECT_THROW(h->setInput(0, 0, 1.0), std::logic_error);
}

TEST_F(HarnessTest, PortBuffersStartAsZeroBytes) {
  // Complex elements cover every byte of the aligned chunks behind a buffer, padding
  // included: a block that reads an output it has not written yet must see zeros.
  TestBlockSpec spec;
  spec.inputs = {{5, SS_DOUBLE, "", COMPLEX_YES, false}};
  spec.outputs = {{5, SS_DOUBLE, "", COMPLEX_YES}};
  auto h = make(spec);
  ASSERT_TRUE(h->initializeSizes());
  // The outputs callback has not run yet, so these reads see the initial content of the buffer.
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(h->outputComplex(0, k), std::complex<double>(0.0, 0.0)) << "element " << k;
  }
}

TEST_F(HarnessTest, TimeReachesTheBlock) {
  TestBlockSpec spec;
  spec.outputs = {{2, SS_DOUBLE, "", COMPLEX_NO, true}};
  auto h = make(spec);
  ASSERT_TRUE(h->initializeSizes());
  h->setTime(2.5);
  ASSERT_TRUE(h->outputs());
  // A block without inputs writes the time plus the element index: 2.5 + 0 and 2.5 + 1.
  EXPECT_EQ(h->outputDouble(0, 0), 2.5);
  EXPECT_EQ(h->outputDouble(0, 1), 3.5);
}

struct Hooked {
  int calls = 0;
  bool fail = false;
};
// Returns true for a failure and writes the error text only then.
bool hook(void* context, std::string* error) {
  auto* h = static_cast<Hooked*>(context);
  ++h->calls;
  if (h->fail) *error = "leaked array";
  return h->fail;
}

TEST_F(HarnessTest, ErrorsComeFromTheBlockOrTheHooks) {
  TestBlockSpec spec;
  spec.outputs = {{}};
  spec.failIn = "update";
  Hooked hooked;
  auto h = make(spec, {&hooked, hook});
  ASSERT_TRUE(h->initializeSizes());
  ASSERT_TRUE(h->initializeSampleTimes());
  ASSERT_TRUE(h->start());
  // One call for each of the three phases so far. Without a flag in the hooks, steps ask every
  // time too, which brings the count to 5 after update and outputs, even though update itself
  // failed.
  EXPECT_EQ(hooked.calls, 3);
  EXPECT_FALSE(h->update());
  EXPECT_EQ(h->errorStatus(), "failed in update");
  hooked.fail = true;
  EXPECT_FALSE(h->outputs());
  EXPECT_EQ(h->errorStatus(), "leaked array");
  EXPECT_EQ(hooked.calls, 5);
}

TEST_F(HarnessTest, StepsAskTheHookWhileItsFlagIsUpAndDropTheLastErrorWhenTheyGoWell) {
  TestBlockSpec spec;
  spec.outputs = {{}};
  spec.failIn = "update";
  Hooked hooked;
  // The hooks keep a pointer to this flag. It is declared before the harness and so outlives it,
  // including the terminate that the destructor may run.
  bool pending = false;
  auto h = make(spec, {&hooked, hook, &pending});
  ASSERT_TRUE(h->initializeSizes());
  ASSERT_TRUE(h->start());
  // Counted after the set-up phases, so the checks below see only what the steps add.
  const int before = hooked.calls;

  EXPECT_TRUE(h->outputs());
  EXPECT_EQ(hooked.calls, before);
  pending = true;
  EXPECT_TRUE(h->outputs());
  EXPECT_EQ(hooked.calls, before + 1);

  pending = false;
  EXPECT_FALSE(h->update());
  EXPECT_EQ(h->errorStatus(), "failed in update");
  // A step that goes well drops the error of the step before, whether that came from the block or,
  // as further down, from the hook.
  EXPECT_TRUE(h->outputs());
  EXPECT_EQ(h->errorStatus(), "");

  pending = true;
  hooked.fail = true;
  EXPECT_FALSE(h->outputs());
  EXPECT_EQ(h->errorStatus(), "leaked array");
  hooked.fail = false;
  EXPECT_TRUE(h->outputs());
  EXPECT_EQ(h->errorStatus(), "");
}

TEST_F(HarnessTest, DestroyingTheHarnessTerminatesAStartedBlock) {
  TestBlockSpec spec;
  spec.outputs = {{}};
  auto h = make(spec);
  ASSERT_TRUE(h->initializeSizes());
  ASSERT_TRUE(h->start());
  EXPECT_EQ(liveStates(), 1);
  // No terminate was called, so the drop to zero live states and the last trace entry come from
  // the destructor.
  h.reset();
  EXPECT_EQ(liveStates(), 0);
  EXPECT_EQ(testTrace().back(), "h.terminate");
}

}  // namespace
}  // namespace sfsim::testing
