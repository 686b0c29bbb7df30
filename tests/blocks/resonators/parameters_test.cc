// Dialog parameter checks, port layouts and sample times of Ringcell, Ringset, tessera and
// Sinesum, through the harness.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/blocks/resonators/block_harness_support.h"

namespace resonators_test {
namespace {

// The parameters are given as a function, so the table holds only recipes and a row's arrays are
// built when that row runs.
struct CheckCase {
  const char* block;
  std::function<std::vector<mxArray*>()> params;
  const char* message;  // "" when the parameters are accepted
};

TEST(ResonatorParameters, ChecksReportFixedTexts) {
  const double nan = std::nan("");
  const CheckCase cases[] = {
      {"Ringset",
       [] {
         // The last two values are the state trigger kind, here at its upper limit 5, and the
         // sample time.
         return std::vector{Num(1), Num(1), Num(5), Num(0.5)};
       },
       ""},
      {"Ringset",
       [] {
         // Kinds need not be whole numbers: 5.9 passes while 6 is refused, and 1.2 passes while
         // Ringcell refuses 0.9, which fits a range test on the whole part. A sample time of -1
         // means inherited.
         return std::vector{Num(0), Num(5.9), Num(1.2), Num(-1)};
       },
       ""},
      {"Ringset",
       [] {
         return std::vector{Num(0), Num(0), Num(1), Num(1)};
       },
       "Invalid parameter trigger kind: must be 1 to 5"},
      {"Ringset",
       [] {
         return std::vector{Num(0), Num(6), Num(1), Num(1)};
       },
       "Invalid parameter trigger kind: must be 1 to 5"},
      {"Ringset",
       [] {
         return std::vector{Num(0), Num(1), Num(-3), Num(1)};
       },
       "Invalid state trigger kind: must be 1 to 5"},
      {"Ringset",
       [] {
         // A period and offset pair is refused even with offset 0; the sample time has to be a
         // single number.
         return std::vector{Num(0), Num(1), Num(1), Row({0.1, 0})};
       },
       "Invalid sample time parameter!"},
      {"Ringcell",
       [] {
         return std::vector{Num(1), Num(1), Num(3)};
       },
       ""},
      {"Ringcell",
       [] {
         // 0.7 is accepted as a switch although 2 is not, again in line with judging the whole
         // part, here 0.
         return std::vector{Num(0), Num(0.7), Num(5)};
       },
       ""},
      {"Ringcell",
       [] {
         return std::vector{Num(0), Num(2), Num(1)};
       },
       "Invalid zeros switch: must be 0 or 1"},
      {"Ringcell",
       [=] {
         // Ordered comparisons with NaN are false, so a check that only looks for values below 0
         // or above 1 would let it pass. The lambda captures nan by value.
         return std::vector{Num(0), Num(nan), Num(1)};
       },
       "Invalid zeros switch: must be 0 or 1"},
      {"Ringcell",
       [] {
         return std::vector{Num(0), Num(0), Num(0.9)};
       },
       "Invalid trigger kind: must be 1 to 5"},
      {"tessera",
       [] {
         return std::vector{Num(4), Num(0.25)};
       },
       ""},
      {"tessera",
       [] {
         return std::vector{Num(7), Num(1)};
       },
       "Invalid trigger kind: must be 1 to 5"},
      {"tessera",
       [] {
         // One element is not enough for a valid sample time; it must also be real.
         return std::vector{Num(1), CpxNum(1, 1)};
       },
       "Invalid sample time parameter!"},
      {"Sinesum",
       [] {
         // A sample time of 0 stands for continuous time and is valid.
         return std::vector{Num(1), Num(0)};
       },
       ""},
      {"Sinesum",
       [] {
         return std::vector{Num(1), Row({0.1, 0})};
       },
       "Invalid sample time parameter!"},
      {"Sinesum",
       [] {
         // The imaginary part is 0 here, yet the value is refused: being stored as complex is what
         // counts.
         return std::vector{Num(1), CpxNum(0.1, 0)};
       },
       "Invalid sample time parameter!"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.block << " expecting '" << c.message << "'");
    auto h = Open(c.block, c.params());
    const bool ok = h->initializeSizes();
    // An empty message marks a row that must be accepted, so the result and the text are checked
    // against each other.
    EXPECT_EQ(std::string(c.message).empty(), ok);
    EXPECT_EQ(c.message, h->errorStatus());
    // The same check runs on its own when the parameters change.
    EXPECT_EQ(ok, h->checkParameters());
    EXPECT_EQ(c.message, h->errorStatus());
  }
}

// Output rows carry false for feedthrough just to fill the field; the loop over the outputs does
// not compare it.
struct PortRow {
  std::string type;  // data type name
  bool complex;
  bool feedthrough;  // inputs only
};

// The rows stand in port order, because the test uses the port number as the index into inputs and
// outputs.
struct LayoutCase {
  const char* block;
  std::function<std::vector<mxArray*>()> params;
  std::vector<PortRow> inputs;
  std::vector<PortRow> outputs;
  double sampleTime;
};

TEST(ResonatorParameters, PortsAndSampleTimes) {
  const LayoutCase cases[] = {
      {"Ringset",
       [] {
         // Only the signal input has direct feedthrough, meaning that the outputs use it in the
         // same step. The sample time 0.5 is the last dialog parameter.
         return std::vector{Num(1), Num(1), Num(1), Num(0.5)};
       },
       {{"double", true, true},
        {"ResParam", false, false},
        {"double", false, false},
        {"CpxVector", false, false},
        {"double", false, false}},
       {{"double", true, false}, {"double", true, false}, {"CpxVector", false, false}},
       0.5},
      {"Ringcell",
       [] {
         // Ringcell has no sample time parameter, so it inherits its rate. With the zeros switch
         // at 0 there is no zeros port and the trigger is input 1.
         return std::vector{Num(0), Num(0), Num(1)};
       },
       {{"Vector", false, false}, {"double", false, false}},
       {{"ResParam", false, false}},
       INHERITED_SAMPLE_TIME},
      {"Ringcell",
       [] {
         // Switch 1 puts the zeros port between the angles and the trigger, which moves the
         // trigger from input 1 to input 2.
         return std::vector{Num(0), Num(1), Num(1)};
       },
       {{"Vector", false, false}, {"CpxVector", false, false}, {"double", false, false}},
       {{"ResParam", false, false}},
       INHERITED_SAMPLE_TIME},
      {"tessera",
       [] {
         // Unlike the ResParam input of Ringset, the TesseraParam input has direct feedthrough, as
         // does the signal input.
         return std::vector{Num(1), Num(2)};
       },
       {{"double", false, true},
        {"TesseraParam", false, true},
        {"Vector", false, false},
        {"double", false, false}},
       {{"double", false, false}, {"Vector", false, false}},
       2.0},
      {"Sinesum",
       [] {
         return std::vector{Num(1), Num(0.125)};
       },
       {{"Vector", false, true}, {"CpxVector", false, true}},
       {{"double", true, false}},
       0.125},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.block);
    auto h = Open(c.block, c.params());
    ASSERT_TRUE(h->initializeSizes()) << h->errorStatus();
    ASSERT_TRUE(h->initializeSampleTimes());
    SimStruct* S = h->S();
    // The counts are asserted because the loops below run over the block's ports and index the
    // table; a block with more ports than rows would read past the end.
    ASSERT_EQ(static_cast<int>(c.inputs.size()), ssGetNumInputPorts(S));
    ASSERT_EQ(static_cast<int>(c.outputs.size()), ssGetNumOutputPorts(S));
    for (int p = 0; p < ssGetNumInputPorts(S); ++p) {
      SCOPED_TRACE(testing::Message() << "input " << p);
      // Each port has width 1, also those that carry a Vector or another composite type: the whole
      // object travels as one element.
      EXPECT_EQ(1, ssGetInputPortWidth(S, p));
      // Types are compared by name, so the table does not depend on the numeric ids the ports
      // hold.
      EXPECT_EQ(c.inputs[p].type, h->typeName(ssGetInputPortDataType(S, p)));
      EXPECT_EQ(c.inputs[p].complex, ssGetInputPortComplexSignal(S, p) == COMPLEX_YES);
      EXPECT_EQ(c.inputs[p].feedthrough, ssGetInputPortDirectFeedThrough(S, p) != 0);
    }
    for (int p = 0; p < ssGetNumOutputPorts(S); ++p) {
      SCOPED_TRACE(testing::Message() << "output " << p);
      EXPECT_EQ(1, ssGetOutputPortWidth(S, p));
      EXPECT_EQ(c.outputs[p].type, h->typeName(ssGetOutputPortDataType(S, p)));
      EXPECT_EQ(c.outputs[p].complex, ssGetOutputPortComplexSignal(S, p) == COMPLEX_YES);
    }
    EXPECT_EQ(c.sampleTime, ssGetSampleTime(S, 0));
    EXPECT_EQ(0.0, ssGetOffsetTime(S, 0));
  }
}

// A model that gives another number of dialog parameters gets no ports from the block.
TEST(ResonatorParameters, WrongParameterCountDeclaresNothing) {
  for (const char* block : {"Ringset", "Ringcell", "tessera", "Sinesum"}) {
    // One parameter is too few for all four blocks, which take two to four in the tables above.
    // The result of initializeSizes is ignored here; only the port counts matter.
    auto h = Open(block, {Num(1)});
    h->initializeSizes();
    EXPECT_EQ(0, ssGetNumInputPorts(h->S())) << block;
    EXPECT_EQ(0, ssGetNumOutputPorts(h->S())) << block;
  }
}

}  // namespace
}  // namespace resonators_test
