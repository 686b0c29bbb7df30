// The runtime driven through models of test blocks bound as built-ins: compile
// (lines, propagation, sample times, order), run (steps, hits, errors) and report.
#include "engine/sim/simulation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/sim/data_types.h"
#include "tests/sim/test_blocks.h"

namespace sfsim::testing {
namespace {

using ::testing::ElementsAre;

// Builds small models of scripted test blocks, compiles or runs them through Simulation, and
// checks error texts, reports, event traces and logged values. The free functions make ports and
// block specs; the fixture's block() and connect() add them to a ModelDesc, which build() moves
// into a fresh Simulation. Specs, trace, log and live-state count are reached through shared
// accessors, so SetUp() has to clear them before a test builds another model. Many expectations
// compare whole strings or sequences, so a change in wording or callback order shows up here.
TestPort dyn() {
  return {DYNAMICALLY_SIZED, DYNAMICALLY_TYPED, "", COMPLEX_INHERITED, true};
}
// The name decides the type: typed("Vector") is reported as Vector, not as the double that
// SS_DOUBLE alone would give.
TestPort typed(const std::string& name) {
  return {1, SS_DOUBLE, name, COMPLEX_NO, true};
}
TestPort wide(int width, int complexity = COMPLEX_NO) {
  return {width, SS_DOUBLE, "", complexity, true};
}

TestBlockSpec source(double period = 1.0, TestPort out = {}) {
  TestBlockSpec s;
  s.outputs = {out};
  s.period = period;
  return s;
}
// The period stays at the spec's default, which the sample time tests show to be inherited. The
// input has direct feedthrough by default, so a test that wants to break a dependency must clear
// inputs[0].feedthrough.
TestBlockSpec through(TestPort in = {}, TestPort out = {}) {
  TestBlockSpec s;
  s.inputs = {in};
  s.outputs = {out};
  return s;
}
// A sink without outputs. kRecord logs the inputs under the block's name, port by port, so inputs
// of widths 1 and 2 append three values per step.
TestBlockSpec recorder(int inputs = 1) {
  TestBlockSpec s;
  s.inputs.assign(static_cast<std::size_t>(inputs), TestPort{});
  s.behaviour = Behaviour::kRecord;
  return s;
}
// With kTie a type taken at one port is put on the block's other ports too, even on one of fixed
// type. The spec is passed by value, so the caller's own stays untied.
TestBlockSpec tie(TestBlockSpec s) {
  s.typeCallback = TypeCallback::kTie;
  return s;
}

std::string timed(const std::string& event, double t) {
  // 17 significant digits tell any two different doubles apart, so comparing these strings
  // compares times exactly: 0.5 gives "@0.5", 0.1 gives "@0.10000000000000001". The longest such
  // number has 24 characters, which fits with the @ and the terminator.
  char buf[32];
  std::snprintf(buf, sizeof buf, "@%.17g", t);
  return event + buf;
}

// A test first changes model and options, then calls build(), compiled() or an error helper, and
// then looks at sim, the trace or the report. Changes to model after build() no longer reach the
// simulation.
class SimulationTest : public ::testing::Test {
 protected:
  // Tests also call this between models. Stop 3 and step 1 give four time points, t = 0 to 3.
  // Blocks and lines are not cleared here, as build() moves them out of model; options and
  // warnings keep what they hold.
  void SetUp() override {
    testSpecs().clear();
    testTrace().clear();
    testLog().clear();
    liveStates() = 0;
    model.stop = 3.0;
    model.step = 1.0;
  }

  // The spec is stored under the block's name, so a test can still alter it through
  // testSpecs()[name]. line is the position quoted in error messages; 0 leaves it out.
  void block(const std::string& name, TestBlockSpec spec, int line = 0) {
    BlockDesc d = TestBlock(name, std::move(spec));
    d.line = line;
    model.blocks.push_back(std::move(d));
  }
  void connect(const std::string& from, int fromPort, const std::string& to, int toPort,
               int line = 0) {
    model.lines.push_back(LineDesc{{from, fromPort}, {to, toPort}, line});
  }

  // Replaces any earlier simulation. The model is moved, not copied, so each call needs its blocks
  // and lines added again beforehand.
  Simulation& build() {
    options.warn = [this](const std::string& w) { warnings.push_back(w); };
    sim = std::make_unique<Simulation>(std::move(model), options);
    return *sim;
  }
  Simulation& compiled() {
    build().compile();
    return *sim;
  }

  // Returns the text of the expected exception. Only Error and types derived from it are caught;
  // another type escapes and fails the test. "(no error)" turns a missing failure into a readable
  // mismatch.
  template <typename Error>
  std::string errorOf(bool run) {
    try {
      run ? build().run() : build().compile();
    } catch (const Error& e) {
      return e.what();
    }
    return "(no error)";
  }
  std::string compileError() { return errorOf<ModelError>(false); }
  // run() compiles by itself, so no compiled() is needed first. Failures from mdlStart on are
  // expected as BlockError, earlier ones as ModelError.
  std::string runError() { return errorOf<BlockError>(true); }

  // The list is kept in a member so that the returned reference outlives the call. The next
  // reportOf() replaces that list, so a test that needs two reports at once must copy them.
  const BlockReport& reportOf(const std::string& name) {
    report = sim->report();
    for (const BlockReport& r : report) {
      if (r.name == name) return r;
    }
    throw std::logic_error("no block " + name);
  }

  // The trace from the first event starting with `from`.
  std::vector<std::string> traceFrom(const std::string& from) {
    auto& t = testTrace();
    // rfind(from, 0) can match at position 0 only, which makes this a prefix test: "src.outputs@1"
    // would also find "src.outputs@10".
    auto it = std::find_if(t.begin(), t.end(),
                           [&](const std::string& e) { return e.rfind(from, 0) == 0; });
    return {it, t.end()};
  }
  std::vector<std::string> eventsOf(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& e : testTrace()) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }

  ModelDesc model;
  SimOptions options;
  std::unique_ptr<Simulation> sim;
  std::vector<std::string> warnings;
  std::vector<BlockReport> report;
};

// ---- Data types

TEST(DataTypeRegistry, BuiltInTypesHaveFixedIdsAndSizes) {
  const struct {
    const char* name;
    DTypeId id;
    int size;
  } cases[] = {{"double", SS_DOUBLE, 8}, {"single", SS_SINGLE, 4}, {"int8", SS_INT8, 1},
               {"uint8", SS_UINT8, 1},   {"int16", SS_INT16, 2},   {"uint16", SS_UINT16, 2},
               {"int32", SS_INT32, 4},   {"uint32", SS_UINT32, 4}, {"boolean", SS_BOOLEAN, 1}};
  DataTypeRegistry types;
  for (const auto& c : cases) {
    EXPECT_EQ(types.id(c.name), c.id) << c.name;
    EXPECT_STREQ(types.name(c.id), c.name);
    EXPECT_EQ(types.size(c.id), c.size) << c.name;
  }
  // Ids without a type answer null or size 0 instead of failing. 9 is the first id past the nine
  // built-in types, 14 the first that registration hands out.
  EXPECT_EQ(types.name(9), nullptr);
  EXPECT_EQ(types.size(14), 0);
}

// Registering a known name gives back its id, so Vector takes 14, ResParam 15, and Vector again
// 14. Looking up an unregistered name does not register it.
TEST(DataTypeRegistry, RegisteredNamesGetOneIdEachFrom14) {
  DataTypeRegistry types;
  EXPECT_EQ(types.registerType(nullptr), INVALID_DTYPE_ID);
  EXPECT_EQ(types.registerType(""), INVALID_DTYPE_ID);
  EXPECT_EQ(types.registerType("double"), INVALID_DTYPE_ID);
  EXPECT_EQ(types.registerType("Vector"), 14);  // failures above took no id
  EXPECT_EQ(types.registerType("ResParam"), 15);
  EXPECT_EQ(types.registerType("Vector"), 14);
  EXPECT_EQ(types.id("ResParam"), 15);
  EXPECT_EQ(types.id("Matrix"), INVALID_DTYPE_ID);

  // A registered type has size 0 until one is set. Size 0, a built-in type and the unregistered id
  // 16 are each refused with 0, and the earlier size stays.
  EXPECT_EQ(types.size(14), 0);
  EXPECT_EQ(types.setSize(14, 8), 1);
  EXPECT_EQ(types.size(14), 8);
  EXPECT_EQ(types.setSize(14, 0), 0);
  EXPECT_EQ(types.setSize(SS_DOUBLE, 4), 0);
  EXPECT_EQ(types.size(SS_DOUBLE), 8);
  EXPECT_EQ(types.setSize(16, 8), 0);
  const void* zero = nullptr;
  EXPECT_EQ(types.setZero(15, &zero), 1);
  EXPECT_EQ(types.setZero(SS_INT8, &zero), 0);
}

// Users of one type name must agree on its size, so a different second size is refused with a text
// naming both. refusal stays null after the two accepted calls.
TEST(DataTypeRegistry, ATypeKeepsTheFirstSizeItIsGiven) {
  DataTypeRegistry types;
  const DTypeId id = types.registerType("Vector");
  const char* refusal = nullptr;
  EXPECT_EQ(types.setSize(id, 8, &refusal), 1);
  EXPECT_EQ(types.setSize(id, 8, &refusal), 1);  // the same size again is fine
  EXPECT_EQ(refusal, nullptr);
  EXPECT_EQ(types.setSize(id, 4, &refusal), 0);
  EXPECT_EQ(types.size(id), 8);
  EXPECT_STREQ(refusal, "data type \"Vector\" is registered with size 8, not 4");
}

TEST_F(SimulationTest, ASecondSizeForARegisteredTypeFailsTheBlock) {
  block("src", source(1.0, typed("Vector")));
  TestBlockSpec sink = recorder(1);
  sink.inputs = {typed("Vector")};
  // src has already given Vector the size of a pointer, so this 3 conflicts, and the error names
  // sink, the block that came second.
  sink.inputs[0].typeSize = 3;
  block("sink", sink);
  connect("src", 0, "sink", 0);
  EXPECT_EQ(compileError(), "block 'sink' (Test): data type \"Vector\" is registered with size " +
                                std::to_string(sizeof(void*)) + ", not 3");
}

TEST_F(SimulationTest, BlocksOfOneModelShareRegisteredIdsAndModelsDoNot) {
  block("src", source(1.0, typed("Vector")));
  TestBlockSpec sink = recorder(2);
  // Ids go out in order of registration: src takes 14 for Vector, sink's port 0 takes 15 for
  // ResParam, and its port 1 finds Vector and reuses 14.
  sink.inputs = {typed("ResParam"), typed("Vector")};
  block("sink", sink);
  connect("src", 0, "sink", 1);
  compiled();
  EXPECT_EQ(reportOf("src").outputs[0].dataTypeId, 14);
  EXPECT_EQ(reportOf("sink").inputs[0].dataTypeId, 15);
  EXPECT_EQ(reportOf("sink").inputs[1].dataTypeId, 14);
  EXPECT_EQ(reportOf("sink").inputs[1].dataType, "Vector");

  // A fresh model numbers its own registrations from 14 again.
  SetUp();
  block("first", source(1.0, typed("ResParam")));
  compiled();
  EXPECT_EQ(reportOf("first").outputs[0].dataTypeId, 14);
  EXPECT_EQ(reportOf("first").outputs[0].dataType, "ResParam");
}

// ---- Propagation

TEST_F(SimulationTest, DataTypesPropagateForwardBackwardAndDefaultToDouble) {
  TestBlockSpec dynPorts = through(dyn(), dyn());
  // Width and complexity are fixed so that only the data type is left to propagate.
  dynPorts.inputs[0].width = dynPorts.outputs[0].width = 1;
  dynPorts.inputs[0].complexity = dynPorts.outputs[0].complexity = COMPLEX_NO;
  // Forward: a fixed Vector through two tied blocks into a sink without a callback.
  block("fwdSrc", source(1.0, typed("Vector")));
  block("fwd1", tie(dynPorts));
  block("fwd2", tie(dynPorts));
  TestBlockSpec freeSink = recorder();
  freeSink.inputs[0].type = DYNAMICALLY_TYPED;
  block("fwdSink", freeSink);
  // Backward: a tied source through a tied block into a fixed Vector input.
  TestBlockSpec tiedSource = tie(source());
  // This source can learn its type only from the far end of its line: Vector goes from bwdSink to
  // bwd1's output, through the tie to bwd1's input, and on to bwdSrc.
  tiedSource.outputs[0].type = DYNAMICALLY_TYPED;
  block("bwdSrc", tiedSource);
  block("bwd1", tie(dynPorts));
  block("bwdSink", through(typed("Vector"), TestPort{}));
  // Nothing decides: double.
  block("dflSrc", tiedSource);
  block("dfl1", tie(dynPorts));
  connect("fwdSrc", 0, "fwd1", 0);
  connect("fwd1", 0, "fwd2", 0);
  connect("fwd2", 0, "fwdSink", 0);
  connect("bwdSrc", 0, "bwd1", 0);
  connect("bwd1", 0, "bwdSink", 0);
  connect("dflSrc", 0, "dfl1", 0);
  compiled();

  for (const char* name : {"fwd1", "fwd2", "bwdSrc", "bwd1"}) {
    const BlockReport& r = reportOf(name);
    for (const PortReport& p : r.inputs) EXPECT_EQ(p.dataType, "Vector") << name;
    for (const PortReport& p : r.outputs) EXPECT_EQ(p.dataType, "Vector") << name;
  }
  EXPECT_EQ(reportOf("fwdSink").inputs[0].dataType, "Vector");
  EXPECT_EQ(reportOf("dflSrc").outputs[0].dataType, "double");
  EXPECT_EQ(reportOf("dfl1").inputs[0].dataType, "double");
  EXPECT_EQ(reportOf("dfl1").outputs[0].dataType, "double");
}

TEST_F(SimulationTest, ARefusedTypeStopsWithTheBlocksMessage) {
  TestBlockSpec merge = tie(through(dyn(), dyn()));
  merge.inputs[0].width = merge.outputs[0].width = 1;
  merge.refused = {"Vector"};
  block("src", source(1.0, typed("Vector")));
  block("merge", merge);
  connect("src", 0, "merge", 0);
  EXPECT_EQ(compileError(), "block 'merge' (Test): Invalid signal type!");
}

TEST_F(SimulationTest, ABlockMayNotChangeAPortThatIsAlreadySet) {
  TestBlockSpec merge = tie(through(dyn(), dyn()));
  merge.inputs.push_back(TestPort{});  // input 1: fixed double
  block("src", source(1.0, typed("Vector")));
  block("merge", merge, 5);
  connect("src", 0, "merge", 0);
  model.file = "m.json";
  // The message names both the port that took the type and the port this altered. Its 5 is the
  // line of block merge, not of a connection.
  EXPECT_EQ(compileError(),
            "m.json:5: block 'merge' (Test): taking Vector at input port 0 changed input port 1 "
            "from double to Vector; the model connects ports of different types");
}

TEST_F(SimulationTest, ComplexityAndWidthFollowTheOtherEndOfTheLine) {
  block("cpx", source(1.0, wide(3, COMPLEX_YES)));
  block("fwd", through(dyn(), dyn()));
  TestBlockSpec freeSink = recorder();
  freeSink.inputs[0] = dyn();
  block("fwdSink", freeSink);
  // Every attribute of this output is open. bwdSrc gets complex and width 2 from bwdSink by way of
  // bwd; lone has no line and falls back to real, width 1.
  TestBlockSpec freeSource = source(1.0, dyn());
  block("bwdSrc", freeSource);
  block("bwd", through(dyn(), dyn()));
  block("bwdSink", through(wide(2, COMPLEX_YES), TestPort{}));
  block("lone", freeSource);
  // A split: one complex input, outputs of inherited complexity.
  TestBlockSpec split = through(wide(2, COMPLEX_INHERITED), wide(1, COMPLEX_INHERITED));
  split.outputs.push_back(wide(1, COMPLEX_INHERITED));
  block("cpx2", source(1.0, wide(2, COMPLEX_YES)));
  block("split", split);
  connect("cpx", 0, "fwd", 0);
  connect("fwd", 0, "fwdSink", 0);
  connect("bwdSrc", 0, "bwd", 0);
  connect("bwd", 0, "bwdSink", 0);
  connect("cpx2", 0, "split", 0);
  compiled();

  auto attributes = [&](const std::string& name, bool input, int port) {
    const BlockReport& r = reportOf(name);
    const PortReport& p = input ? r.inputs[port] : r.outputs[port];
    return std::make_pair(p.complex, p.width);
  };
  EXPECT_EQ(attributes("fwd", true, 0), std::make_pair(true, 3));
  EXPECT_EQ(attributes("fwd", false, 0), std::make_pair(true, 3));
  EXPECT_EQ(attributes("fwdSink", true, 0), std::make_pair(true, 3));
  EXPECT_EQ(attributes("bwdSrc", false, 0), std::make_pair(true, 2));
  EXPECT_EQ(attributes("bwd", true, 0), std::make_pair(true, 2));
  EXPECT_EQ(attributes("lone", false, 0), std::make_pair(false, 1));
  EXPECT_EQ(attributes("split", false, 0), std::make_pair(true, 1));
  EXPECT_EQ(attributes("split", false, 1), std::make_pair(true, 1));
}

// Each case differs in one attribute, yet the message lists type, complexity and width of both
// ends. TestPort{} is double, real, width 1. The location 12 belongs to the line, not to a block.
TEST_F(SimulationTest, LinesMustAgreeInTypeComplexityAndWidth) {
  const struct {
    TestPort out, in;
    std::string text;
  } cases[] = {
      {typed("Vector"), TestPort{},
       "gives Vector, real, width 1 but input b:0 takes double, real, width 1"},
      {wide(1, COMPLEX_YES), TestPort{},
       "gives double, complex, width 1 but input b:0 takes double, real, width 1"},
      {wide(2), wide(3), "gives double, real, width 2 but input b:0 takes double, real, width 3"},
  };
  for (const auto& c : cases) {
    SetUp();
    model.file = "m.json";
    block("a", source(1.0, c.out));
    block("b", through(c.in, TestPort{}));
    connect("a", 0, "b", 0, 12);
    EXPECT_EQ(compileError(), "m.json:12: line a:0 -> b:0: output a:0 " + c.text);
  }
}

TEST_F(SimulationTest, LinesMustNameExistingBlocksAndFreePorts) {
  const struct {
    LineDesc line;
    std::string text;
  } cases[] = {
      {{{"nope", 0}, {"rec", 0}, 3}, "m.json:3: line nope:0 -> rec:0: no block named 'nope'"},
      {{{"src", 1}, {"rec", 0}, 3},
       "m.json:3: line src:1 -> rec:0: block 'src' (Test) has 1 output port(s)"},
      {{{"src", 0}, {"rec", 2}, 3},
       "m.json:3: line src:0 -> rec:2: block 'rec' (Test) has 1 input port(s)"},
      {{{"src", 0}, {"rec", -1}, 3}, "m.json:3: line src:0 -> rec:-1: port numbers start at 0"},
      {{{"src2", 0}, {"rec", 0}, 3},
       "m.json:3: line src2:0 -> rec:0: input rec:0 already has a line (line src:0 -> rec:0)"},
  };
  for (const auto& c : cases) {
    SetUp();
    model.file = "m.json";
    block("src", source());
    block("src2", source());
    block("rec", recorder());
    // A good line comes first and the case's own line second. The last case depends on it, because
    // rec:0 is then already taken by src:0.
    connect("src", 0, "rec", 0);
    model.lines.push_back(c.line);
    EXPECT_EQ(compileError(), c.text);
  }
}

TEST_F(SimulationTest, DuplicateNamesAndParameterCountsAreModelErrors) {
  model.file = "m.json";
  block("a", source(), 2);
  block("a", source(), 4);
  EXPECT_EQ(compileError(), "m.json:4: block 'a' is defined twice");

  SetUp();
  model.file = "m.json";
  TestBlockSpec wants = source();
  wants.numParams = 2;
  block("p", wants, 6);
  EXPECT_EQ(compileError(),
            "m.json:6: block 'p' (Test): expects 2 dialog parameters, the model gives 0");
}

// ---- Sample times

TEST_F(SimulationTest, BaseStepIsTheModelStepElseTheGcdOfPeriodsElseAFiftieth) {
  // steps counts both end points, so 10 / 0.25 gives 41. Without a model step, periods 0.5 and 0.2
  // give 0.1, and offsets count as well: period 1 with offset 0.5 gives 0.5 and 21 points.
  // Inherited and continuous times offer no period, so the span 10 is divided by 50, giving 0.2
  // and 51 points.
  const struct {
    std::optional<double> step;
    std::vector<std::pair<double, double>> rates;  // period, offset
    double base;
    std::size_t steps;  // over 0 .. 10
  } cases[] = {
      {0.25, {{0.5, 0.0}}, 0.25, 41},
      {std::nullopt, {{0.5, 0.0}, {0.2, 0.0}}, 0.1, 101},
      {std::nullopt, {{1.0, 0.5}}, 0.5, 21},
      {std::nullopt, {{0.3, 0.0}, {0.2, 0.0}}, 0.1, 101},
      {std::nullopt, {{INHERITED_SAMPLE_TIME, 0.0}, {0.0, 0.0}}, 0.2, 51},
  };
  for (const auto& c : cases) {
    SetUp();
    model.stop = 10.0;
    model.step = c.step;
    for (std::size_t i = 0; i < c.rates.size(); ++i) {
      TestBlockSpec s = source(c.rates[i].first);
      s.offset = c.rates[i].second;
      // Appended rather than "b" + std::to_string(i), on which GCC 12 reports a false
      // -Wrestrict at -O3.
      block(std::string("b").append(std::to_string(i)), s);
    }
    compiled();
    EXPECT_NEAR(sim->baseStep(), c.base, 1e-12);
    EXPECT_EQ(sim->numSteps(), c.steps);
  }
}

// 0.15 / 0.1 is 1.5, so hits would fall between steps. A step given by the model is not refined to
// fit; the model is refused.
TEST_F(SimulationTest, APeriodOffTheBaseStepIsAModelError) {
  model.step = 0.1;
  block("s", source(0.15));
  EXPECT_EQ(compileError(),
            "block 's' (Test): sample time [0.15, 0] is not a multiple of the base step 0.1");
}

// Periods 0.5 and 0.2 give the base step 0.1. sum has both as drivers and takes the shorter, 0.2,
// which after, late and early take over in turn. alone has no driver and gets the base step.
TEST_F(SimulationTest, InheritedSampleTimesTakeTheFastestDriver) {
  model.step.reset();
  block("slow", source(0.5));
  block("fast", source(0.2, wide(1)));
  TestBlockSpec two = through();
  two.inputs.push_back(TestPort{});
  block("sum", two);
  block("after", through());
  block("alone", source(INHERITED_SAMPLE_TIME));
  // Listed before its driver: inheritance follows the lines, not the listing.
  block("early", recorder());
  block("late", through());
  connect("slow", 0, "sum", 0);
  connect("fast", 0, "sum", 1);
  connect("sum", 0, "after", 0);
  connect("late", 0, "early", 0);
  connect("after", 0, "late", 0);
  compiled();
  EXPECT_DOUBLE_EQ(sim->baseStep(), 0.1);
  for (const char* name : {"sum", "after", "late", "early"}) {
    EXPECT_TRUE(reportOf(name).inheritsSampleTime);
    EXPECT_DOUBLE_EQ(reportOf(name).sampleTime, 0.2) << name;
  }
  EXPECT_DOUBLE_EQ(reportOf("alone").sampleTime, 0.1);
  EXPECT_DOUBLE_EQ(reportOf("slow").sampleTime, 0.5);
}

// From mdlStart on, a block that inherited its sample time reads the resolved one, as on
// the platform; declared sample times read as declared.
TEST_F(SimulationTest, BlocksReadTheirResolvedSampleTimeFromStartOn) {
  model.step.reset();
  TestBlockSpec slow = source(1.0);
  slow.offset = 0.5;
  block("slow", slow);
  block("inherits", through());
  block("alone", source(INHERITED_SAMPLE_TIME));
  block("sampled", recorder());
  // The stored spec is altered in place. Periods 1 and 0.25 with offset 0.5 give the base step
  // 0.25, which is what alone then reads.
  testSpecs()["sampled"].period = 0.25;
  connect("slow", 0, "inherits", 0);
  connect("inherits", 0, "sampled", 0);
  build().run();
  EXPECT_THAT(testLog()["slow@start"], ElementsAre(1.0, 0.5));
  EXPECT_THAT(testLog()["inherits@start"], ElementsAre(1.0, 0.5));
  EXPECT_THAT(testLog()["alone@start"], ElementsAre(0.25, 0.0));
  EXPECT_THAT(testLog()["sampled@start"], ElementsAre(0.25, 0.0));
}

// ---- Execution order

TEST_F(SimulationTest, FeedthroughOrdersBlocksAndTiesKeepTheModelOrder) {
  // The next block to run is the first in model order whose feedthrough inputs are computed. other
  // and src go first; src frees gain, which stands earlier in the list, and gain frees sink. delay
  // does not wait for feeder, as its input has no feedthrough.
  block("sink", recorder());
  block("gain", through());
  block("other", source());
  block("src", source());
  TestBlockSpec delay = through();
  delay.inputs[0].feedthrough = false;
  delay.behaviour = Behaviour::kDelay;
  block("delay", delay);
  block("feeder", source());
  connect("src", 0, "gain", 0);
  connect("gain", 0, "sink", 0);
  connect("feeder", 0, "delay", 0);
  compiled();
  std::vector<std::string> byOrder(6);
  for (const BlockReport& r : sim->report()) byOrder[r.order] = r.name;
  EXPECT_THAT(byOrder, ElementsAre("other", "src", "gain", "sink", "delay", "feeder"));
}

TEST_F(SimulationTest, PriorityOrdersTheBlocksFreeToRunAndDependenciesStillComeFirst) {
  // a, b, c free; d fed by e through feedthrough. Without priority a block counts as 0.
  block("a", source());
  block("b", source());
  block("c", source());
  block("d", through());
  block("e", source());
  connect("e", 0, "d", 0);
  // Lower numbers go first among the free blocks: c at -1, b at 0, e at 1. Only then is d free,
  // and its -5 puts it ahead of a at 2.
  model.blocks[0].priority = 2;
  model.blocks[2].priority = -1;
  model.blocks[3].priority = -5;  // still after e, which feeds it
  model.blocks[4].priority = 1;
  compiled();
  std::vector<std::string> byOrder(5);
  for (const BlockReport& r : sim->report()) byOrder[r.order] = r.name;
  EXPECT_THAT(byOrder, ElementsAre("c", "b", "e", "d", "a"));
  EXPECT_TRUE(sim->orderNotes().empty());
}

TEST_F(SimulationTest, ATieOnATypedLineIsNotedUnlessDataOrPriorityDecides) {
  // reader before maker on a typed line into a port without feedthrough: a tie.
  TestBlockSpec reader = recorder();
  reader.inputs = {typed("Vector")};
  // Without feedthrough only the model order puts reader first, and that order decides whether it
  // sees maker's value from this step or from the one before.
  reader.inputs[0].feedthrough = false;
  block("reader", reader);
  block("maker", source(1.0, typed("Vector")), 7);
  block("plain", recorder());
  block("driver", source());
  connect("maker", 0, "reader", 0, 12);
  connect("driver", 0, "plain", 0);  // a double line: its order is not noted
  compiled();
  ASSERT_EQ(sim->orderNotes().size(), 1u);
  const OrderNote& note = sim->orderNotes()[0];
  EXPECT_EQ(note.first, "reader");
  EXPECT_EQ(note.second, "maker");
  EXPECT_EQ(note.line, "line maker:0 -> reader:0");
  EXPECT_EQ(note.lineNumber, 12);
  EXPECT_FALSE(note.driverFirst);

  SetUp();
  block("reader", reader);
  block("maker", source(1.0, typed("Vector")));
  connect("maker", 0, "reader", 0);
  // The priority now decides: maker runs first although it is listed second, and nothing is left
  // to note.
  model.blocks[1].priority = -1;
  compiled();
  EXPECT_TRUE(sim->orderNotes().empty());
  EXPECT_EQ(reportOf("maker").order, 0);
}

// x feeds the loop but is not part of it, so the message leaves it out. The path starts and ends
// with the same block, also when a block feeds itself.
TEST_F(SimulationTest, AnAlgebraicLoopIsNamed) {
  block("x", source());
  TestBlockSpec two = through();
  two.inputs.push_back(TestPort{});
  block("a", two);
  block("b", through());
  block("c", through());
  connect("x", 0, "a", 0);
  connect("a", 0, "b", 0);
  connect("b", 0, "c", 0);
  connect("c", 0, "a", 1);
  EXPECT_EQ(compileError(), "algebraic loop: a -> b -> c -> a");

  SetUp();
  block("self", through());
  connect("self", 0, "self", 0);
  EXPECT_EQ(compileError(), "algebraic loop: self -> self");
}

// ---- Run

TEST_F(SimulationTest, ADelayBreaksALoopAndUpdatesFollowOutputs) {
  block("src", source());
  TestBlockSpec two = through();
  two.inputs.push_back(TestPort{});
  block("sum", two);
  TestBlockSpec delay = through();
  // Clearing feedthrough is what lets this loop compile: delay emits its stored value before sum
  // has run and takes in sum's new value in its update.
  delay.inputs[0].feedthrough = false;
  delay.behaviour = Behaviour::kDelay;
  block("delay", delay);
  block("rec", recorder());
  connect("src", 0, "sum", 0);
  connect("delay", 0, "sum", 1);
  connect("sum", 0, "delay", 0);
  connect("sum", 0, "rec", 0);
  build().run();
  // sum(t) = t + sum(t - 1)
  EXPECT_THAT(testLog()["rec"], ElementsAre(0, 1, 3, 6));
  auto step1 = traceFrom("src.outputs@1");
  // Four blocks with one outputs and one update event each make eight events per step.
  step1.resize(8);
  EXPECT_THAT(step1,
              ElementsAre("src.outputs@1", "delay.outputs@1", "sum.outputs@1", "rec.outputs@1",
                          "src.update@1", "delay.update@1", "sum.update@1", "rec.update@1"));
  EXPECT_EQ(liveStates(), 0);
}

TEST_F(SimulationTest, ASlowerBlockRunsAtItsHitsAndHoldsItsOutput) {
  model.stop = 2.0;
  model.step.reset();
  TestBlockSpec slow = source(1.0);
  slow.offset = 0.5;
  block("slow", slow);
  TestBlockSpec rec = recorder();
  rec.period = 0.25;
  block("rec", rec);
  connect("slow", 0, "rec", 0);
  build().run();
  EXPECT_THAT(eventsOf("slow.outputs"), ElementsAre("slow.outputs@0.5", "slow.outputs@1.5"));
  EXPECT_THAT(eventsOf("slow.update"), ElementsAre("slow.update@0.5", "slow.update@1.5"));
  // The base step is 0.25, so rec logs nine values. It reads 0 until slow's first hit at 0.5, then
  // 0.5 for the four steps up to 1.25, then 1.5 for the last three.
  EXPECT_THAT(testLog()["rec"], ElementsAre(0, 0, 0.5, 0.5, 0.5, 0.5, 1.5, 1.5, 1.5));
}

// A model of one rate runs its blocks at every base step only when that rate is due at
// every one; otherwise at its hits, as with several rates.
TEST_F(SimulationTest, AModelsOneRateRunsAtItsHitsOnly) {
  // With step 0.25 the first rate is due at all five time points. The third starts at its offset
  // and runs at 0.25 and 0.75; its next hit, 1.25, lies past the stop.
  const struct {
    double period, offset;
    std::vector<double> hits;
  } cases[] = {
      {0.25, 0.0, {0.0, 0.25, 0.5, 0.75, 1.0}},
      {0.5, 0.0, {0.0, 0.5, 1.0}},
      {0.5, 0.25, {0.25, 0.75}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "period " << c.period << ", offset " << c.offset);
    SetUp();
    model.stop = 1.0;
    model.step = 0.25;
    TestBlockSpec only = source(c.period);
    only.offset = c.offset;
    block("only", only);
    build().run();
    std::vector<std::string> outputs, updates;
    for (double t : c.hits) {
      outputs.push_back(timed("only.outputs", t));
      updates.push_back(timed("only.update", t));
    }
    EXPECT_EQ(eventsOf("only.outputs"), outputs);
    EXPECT_EQ(eventsOf("only.update"), updates);
  }
}

// Adding 0.1 again and again would collect rounding errors, so each time must equal start + k *
// step to the last digit. From 0.1 to 100 there are 999 steps of 0.1, hence 1000 time points.
TEST_F(SimulationTest, TimesAreMultipliedNotAccumulated) {
  model.start = 0.1;
  model.step = 0.1;
  model.stop = 100.0;
  block("src", source(0.1));
  build().run();
  const auto outputs = eventsOf("src.outputs");
  ASSERT_EQ(outputs.size(), 1000u);
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    ASSERT_EQ(outputs[k], timed("src.outputs", 0.1 + static_cast<double>(k) * 0.1)) << k;
  }
}

TEST_F(SimulationTest, StopOptionOverridesTheModelAndProgressEndsAtOne) {
  model.stop = 10.0;
  // Progress is measured against this shorter span, since it still ends at 1.
  options.stop = 2.0;
  block("src", source());
  std::vector<double> progress;
  build().run([&](double f) { progress.push_back(f); });
  EXPECT_THAT(eventsOf("src.outputs"),
              ElementsAre("src.outputs@0", "src.outputs@1", "src.outputs@2"));
  EXPECT_DOUBLE_EQ(sim->stopTime(), 2.0);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.front(), 0.0);
  EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(SimulationTest, AStepCountBeyondTwoToThe53IsAModelErrorThatSaysHowMany) {
  // The count is stop / step + 1. A stop of 2^53 - 1 with step 1 gives 2^53 points, the most
  // allowed. A stop of 2^53 gives 2^53 + 1, which a double cannot hold, yet the message must show
  // it in full.
  const struct {
    double stop, step;
    const char* steps;  // in the message; null when the run is valid
  } cases[] = {
      {1e20, 1.0, "would take 1e+20 steps"},
      {9007199254740992.0, 1.0, "would take 9007199254740993 steps"},
      {1e300, 0.5, "would take 2e+300 steps"},
      {9007199254740991.0, 1.0, nullptr},  // 2^53 time points exactly
  };
  for (const auto& c : cases) {
    SetUp();
    model.file = "m.json";
    model.stop = c.stop;
    model.step = c.step;
    block("src", source(c.step));
    // The valid case is only compiled, which already fixes the number of steps; running 2^53 of
    // them would take far too long.
    if (c.steps == nullptr) {
      compiled();
      EXPECT_EQ(sim->numSteps(), std::size_t{1} << 53);
      continue;
    }
    const std::string error = compileError();
    EXPECT_THAT(error, ::testing::StartsWith("m.json: the run from 0 to ")) << error;
    EXPECT_THAT(error, ::testing::HasSubstr(c.steps)) << c.stop;
    EXPECT_THAT(error, ::testing::HasSubstr("at most 2^53 = 9007199254740992")) << c.stop;
  }
}

// The request is read before each step: the step in progress ends, later ones never
// start, and the blocks are terminated as at the end of a run.
TEST_F(SimulationTest, AStopRequestEndsTheRunAfterTheCurrentStep) {
  const struct {
    int requestAt;  // step whose progress report sets the request; -1: set before the run
    std::vector<std::string> outputs;
    std::size_t stepsDone;
    double lastTime;
  } cases[] = {
      {2, {"src.outputs@0", "src.outputs@1", "src.outputs@2"}, 3, 2.0},
      {0, {"src.outputs@0"}, 1, 0.0},
      {-1, {}, 0, 0.0},
  };
  for (const auto& c : cases) {
    SetUp();
    model.stop = 10.0;
    block("src", source());
    block("rec", recorder());
    connect("src", 0, "rec", 0);
    // options keeps this address and SetUp() does not reset it, so request must live through the
    // run and each case sets the pointer anew.
    std::atomic<int> request{c.requestAt < 0 ? 1 : 0};
    options.stopRequest = &request;
    int calls = 0;
    build().run([&](double) {
      // The report for step k comes after the request was read for that step, so step k still
      // finishes: 2 gives three steps done. With -1 this never matches, as calls starts at 0.
      if (calls++ == c.requestAt) request = 1;
    });
    const RunResult& r = sim->lastRun();
    EXPECT_EQ(eventsOf("src.outputs"), c.outputs) << c.requestAt;
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.stepsDone, c.stepsDone);
    EXPECT_EQ(r.lastTime, c.lastTime);
    EXPECT_THAT(eventsOf("rec.terminate"), ElementsAre("rec.terminate")) << c.requestAt;
    EXPECT_EQ(liveStates(), 0) << c.requestAt;
  }
}

TEST_F(SimulationTest, UnconnectedInputsReadZerosWithAWarning) {
  model.file = "m.json";
  block("src", source());
  TestBlockSpec rec = recorder(2);
  // rec logs one value for port 0 and two for port 1 at each step. gain doubles src's 0 and 1, so
  // the log is 0, 0, 0 and then 2, 0, 0.
  rec.inputs[1].width = 2;
  block("rec", rec, 9);
  TestBlockSpec gain = through();
  gain.gain = 2.0;
  block("gain", gain);
  connect("src", 0, "gain", 0);
  connect("gain", 0, "rec", 0);
  model.stop = 1.0;
  build().run();
  EXPECT_THAT(warnings, ElementsAre("m.json:9: block 'rec' (Test): input port 1 is not "
                                    "connected; it reads zeros"));
  EXPECT_THAT(testLog()["rec"], ElementsAre(0, 0, 0, 2, 0, 0));
}

// A failing callback stops the run right after it: later blocks of the step and the
// updates do not run, and every started block is terminated.
TEST_F(SimulationTest, AnErrorStatusStopsTheRunAfterThatCallback) {
  // The failing block is itself terminated. In the start case c was not started yet and gets no
  // terminate event; in the terminate case a is already done and c still follows.
  const struct {
    std::string failIn;
    double failAt;
    std::string time;               // the time the message gives
    std::vector<std::string> tail;  // trace from the failing callback on
  } cases[] = {
      {"outputs", 1.0, "1", {"b.outputs@1", "a.terminate", "b.terminate", "c.terminate"}},
      {"update", 1.0, "1", {"b.update@1", "a.terminate", "b.terminate", "c.terminate"}},
      {"start", 0.0, "0", {"b.start", "a.terminate", "b.terminate"}},
      {"terminate", 0.0, "3", {"b.terminate", "c.terminate"}},  // after the last step, t = 3
  };
  for (const auto& c : cases) {
    SetUp();
    block("a", source());
    TestBlockSpec b = through();
    b.failIn = c.failIn;
    b.failAt = c.failAt;
    block("b", b);
    block("c", recorder());
    connect("a", 0, "b", 0);
    connect("b", 0, "c", 0);
    EXPECT_EQ(runError(), "at t = " + c.time + ": block 'b' (Test): failed in " + c.failIn);
    // The tail must match up to the end of the trace, so an extra event after the failure is
    // caught too.
    EXPECT_EQ(traceFrom(c.tail.front()), c.tail) << c.failIn;
    EXPECT_EQ(liveStates(), 0) << c.failIn;
  }
}

TEST_F(SimulationTest, ErrorsBeforeTheRunStopAtTheFailingBlock) {
  // Each of these phases goes through the blocks in model order: a passes, b fails, c is not
  // asked, and a is not started.
  for (const char* failIn : {"sizes", "sampletimes"}) {
    SetUp();
    block("a", source());
    TestBlockSpec b = source();
    b.failIn = failIn;
    block("b", b);
    block("c", source());
    EXPECT_EQ(compileError(), std::string("block 'b' (Test): failed in ") + failIn);
    EXPECT_THAT(eventsOf("c." + std::string(failIn)), ElementsAre()) << failIn;
    EXPECT_THAT(eventsOf("a.start"), ElementsAre());
  }
}

// Context for probeHook. Comparing calls with the trace length shows which callbacks asked the
// hook. An empty failAfter does not match, since trace events have text.
struct HookProbe {
  int calls = 0;
  std::string failAfter;  // trace event after which the hook reports an error
};

// Returning true reports an error with its text in *error; false lets the run go on. The last
// trace event belongs to the callback that has just returned, so the failure lands right after it.
bool probeHook(void* context, std::string* error) {
  auto* probe = static_cast<HookProbe*>(context);
  ++probe->calls;
  if (!testTrace().empty() && testTrace().back() == probe->failAfter) {
    *error = "roots: input has NaN";
    return true;
  }
  return false;
}

TEST_F(SimulationTest, HooksRunAfterEveryCallbackAndTheirErrorStopsTheRun) {
  HookProbe probe;
  options.hooks = {&probe, probeHook};
  block("a", source());
  block("b", recorder());
  connect("a", 0, "b", 0);
  build().run();
  // Each callback leaves one event in the trace, so equal counts mean one hook call per callback,
  // those of the compile included.
  EXPECT_EQ(probe.calls, static_cast<int>(testTrace().size()));

  SetUp();
  probe = {0, "b.outputs@2"};
  options.hooks = {&probe, probeHook};
  block("a", source());
  block("b", through());
  block("c", recorder());
  connect("a", 0, "b", 0);
  connect("b", 0, "c", 0);
  EXPECT_EQ(runError(), "at t = 2: block 'b' (Test): roots: input has NaN");
  EXPECT_THAT(traceFrom("b.outputs@2"),
              ElementsAre("b.outputs@2", "a.terminate", "b.terminate", "c.terminate"));
  // The terminate callbacks after the error ask the hook too, so the counts still agree.
  EXPECT_EQ(probe.calls, static_cast<int>(testTrace().size()));
}

// With a pending flag the steps ask the hook only while it is raised; mdlStart and
// mdlTerminate ask it always. A lowered flag hides the hook's error from the steps.
TEST_F(SimulationTest, APendingFlagLetsTheStepsSkipTheHook) {
  const struct {
    const char* name;
    bool flag;
    bool raised;
    bool fails;
  } cases[] = {{"no flag", false, false, true},
               {"raised", true, true, true},
               {"lowered", true, false, false}};
  for (const auto& c : cases) {
    SetUp();
    HookProbe probe{0, "b.outputs@2"};
    // The hooks get the address of this copy, which keeps its value for the whole run.
    const bool raised = c.raised;
    options.hooks = {&probe, probeHook, c.flag ? &raised : nullptr};
    block("a", source());
    block("b", through());
    block("c", recorder());
    connect("a", 0, "b", 0);
    connect("b", 0, "c", 0);
    if (c.fails) {
      EXPECT_EQ(runError(), "at t = 2: block 'b' (Test): roots: input has NaN") << c.name;
      EXPECT_EQ(probe.calls, static_cast<int>(testTrace().size())) << c.name;
    } else {
      build().run();
      // Only outputs and update events carry a time after an @. Taking them off the trace leaves
      // the callbacks that ask the hook even with the flag lowered.
      const auto steps = std::count_if(testTrace().begin(), testTrace().end(),
                                       [](const std::string& e) { return e.find('@') != e.npos; });
      // Without any step events the comparison below would prove nothing about skipping.
      EXPECT_GT(steps, 0) << c.name;
      EXPECT_EQ(probe.calls, static_cast<int>(testTrace().size() - steps)) << c.name;
    }
  }
}

TEST_F(SimulationTest, ReportGivesPortsSampleTimesAndOrder) {
  model.step = 0.5;
  // rec is listed first and waits for nothing, so it gets order 0; src and gain follow in model
  // order, as gain's input has no feedthrough.
  block("rec", recorder(), 4);
  TestBlockSpec src = source(1.0, wide(2, COMPLEX_YES));
  src.offset = 0.5;
  block("src", src);
  TestBlockSpec gain = through(wide(2, COMPLEX_YES), wide(2, COMPLEX_YES));
  gain.inputs[0].feedthrough = false;
  block("gain", gain);
  connect("src", 0, "gain", 0);
  compiled();
  // Copied, because the next reportOf() replaces the list that a reference would point into.
  const BlockReport rec = reportOf("rec");
  EXPECT_EQ(rec.sfunction, "Test");
  EXPECT_TRUE(rec.builtin);
  EXPECT_EQ(rec.line, 4);
  ASSERT_EQ(rec.inputs.size(), 1u);
  EXPECT_FALSE(rec.inputs[0].connected);
  EXPECT_TRUE(rec.inputs[0].directFeedThrough);
  EXPECT_DOUBLE_EQ(rec.sampleTime, 0.5);  // nothing to inherit from: the base step

  const BlockReport g = reportOf("gain");
  ASSERT_EQ(g.inputs.size(), 1u);
  EXPECT_EQ(g.inputs[0].dataType, "double");
  EXPECT_TRUE(g.inputs[0].complex);
  EXPECT_EQ(g.inputs[0].width, 2);
  EXPECT_FALSE(g.inputs[0].directFeedThrough);
  EXPECT_TRUE(g.inputs[0].connected);
  EXPECT_FALSE(g.outputs[0].connected);
  // Period and offset both come from src: inheritance follows the line even though gain's input
  // has no feedthrough.
  EXPECT_DOUBLE_EQ(g.sampleTime, 1.0);
  EXPECT_DOUBLE_EQ(g.offset, 0.5);
  EXPECT_EQ(g.order, 2);
  EXPECT_EQ(reportOf("src").order, 1);
}

// ---- Plug-in names

TEST(PluginNames, OnlyIdentifiersNamePlugins) {
  // A leading digit is accepted, unlike in a C++ identifier. The empty name and names with dots,
  // slashes, spaces or hyphens are refused.
  for (const char* good : {"boxer", "Ringset", "sf_2", "9lives"}) {
    EXPECT_TRUE(isPluginName(good)) << good;
  }
  for (const char* bad : {"", "../boxer", "/tmp/x", "a.b", "a b", "boxer.so", "a-b"}) {
    EXPECT_FALSE(isPluginName(bad)) << bad;
    // A bad name gives an empty path even when there is a directory to search.
    EXPECT_EQ(findPlugin(bad, {"/"}), "") << bad;
  }
}

TEST_F(SimulationTest, AMissingOrBadlyNamedPluginIsAModelError) {
  model.file = "m.json";
  // Filled in by hand, because block() makes built-in test blocks, while this one has its
  // S-function looked up in pluginDirs.
  BlockDesc d;
  d.name = "p";
  d.sfunction = "nosuchblock";
  d.line = 2;
  model.blocks.push_back(d);
  options.pluginDirs = {"/nonexistent/a", "/nonexistent/b"};
  EXPECT_EQ(compileError(),
            "m.json:2: block 'p' (nosuchblock): no plug-in nosuchblock.so in /nonexistent/a, "
            "/nonexistent/b");

  SetUp();
  // The message is about the form of the name and lists no directory, although pluginDirs is still
  // set. Without a model file name the location is the line alone.
  d.sfunction = "../../tmp/evil";
  model.blocks.push_back(d);
  EXPECT_EQ(compileError(),
            "line 2: block 'p' (../../tmp/evil): '../../tmp/evil' is not a valid S-function "
            "name");
}

}  // namespace
}  // namespace sfsim::testing
