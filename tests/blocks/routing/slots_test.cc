// slotmerge and slotsplit through the harness. The two mirror each other: N narrow ports
// of width 1 (merge: inputs, split: outputs) and one wide port of width N, all sharing
// the type propagation settles. Behaviour common to both runs over both in one table.
#include <cmath>
#include <limits>

#include "tests/blocks/routing/routing_support.h"

namespace routing_test {
namespace {

// Tests slotmerge and slotsplit largely through one set of cases by hiding which side of the block
// is narrow. Small helpers use narrowAreInputs to turn a narrow or wide port into an input or an
// output, so the shared tests need not name a direction. The calls keep the order sizes, type
// offer, complexity, sample times, start and step, since each stage builds on what the one before
// settled. The tests of a single block take a started harness from Settled and check that numbers
// and handle addresses arrive in the right slot.
struct SlotBlock {
  const char* sfunction;
  bool narrowAreInputs;  // slotmerge: inputs 0..N-1 -> output 0; slotsplit the reverse
  const char* countMessage;
  const char* tooManyMessage;
  bool checksParameters;  // has a parameter check besides the one in the sizes
};

// The order matters: Settled takes entry 0 for slotmerge and entry 1 for slotsplit.
const SlotBlock kBlocks[] = {
    {"slotmerge", true, "Block must have 2 inputs at least!",
     "Block must have 2147483647 inputs at most!", false},
    {"slotsplit", false, "Block must have 2 outputs at least!",
     "Block must have 2147483647 outputs at most!", true},
};

int NarrowCount(const SlotBlock& b, SimStruct* S) {
  return b.narrowAreInputs ? ssGetNumInputPorts(S) : ssGetNumOutputPorts(S);
}
int WideCount(const SlotBlock& b, SimStruct* S) {
  return b.narrowAreInputs ? ssGetNumOutputPorts(S) : ssGetNumInputPorts(S);
}
// Gives a reference into the block's own port table, so i must be below NarrowCount. Narrow port i
// is input i of a merge and output i of a split.
const ssPortInfo& Narrow(const SlotBlock& b, SimStruct* S, int i) {
  return b.narrowAreInputs ? S->inputs[i] : S->outputs[i];
}
// Relies on the wide port being port 0 of its side, and the only one there.
const ssPortInfo& Wide(const SlotBlock& b, SimStruct* S) {
  return b.narrowAreInputs ? S->outputs[0] : S->inputs[0];
}
// The result is the block's answer to the offer: false means that it refused the type, with the
// reason left in errorStatus.
bool OfferNarrow(const SlotBlock& b, sfsim::BlockHarness& h, int i, DTypeId id) {
  return b.narrowAreInputs ? h.offerInputType(i, id) : h.offerOutputType(i, id);
}
bool OfferWide(const SlotBlock& b, sfsim::BlockHarness& h, DTypeId id) {
  return b.narrowAreInputs ? h.offerOutputType(0, id) : h.offerInputType(0, id);
}
// Takes one flag per narrow port, and the length of the vector decides how many ports are set.
// Since each port has its own flag, a test can build the mixed states that start has to refuse.
void SetComplexity(const SlotBlock& b, sfsim::BlockHarness& h, bool wideComplex,
                   std::vector<bool> narrowComplex) {
  for (int i = 0; i < static_cast<int>(narrowComplex.size()); ++i) {
    if (b.narrowAreInputs) {
      h.setInputComplexity(i, narrowComplex[i]);
    } else {
      h.setOutputComplexity(i, narrowComplex[i]);
    }
  }
  if (b.narrowAreInputs) {
    h.setOutputComplexity(0, wideComplex);
  } else {
    h.setInputComplexity(0, wideComplex);
  }
}

// Every port of the block carries `id`.
::testing::AssertionResult AllPortsCarry(const SlotBlock& b, SimStruct* S, DTypeId id) {
  // Called with DYNAMICALLY_TYPED, the same check shows that a refused offer left the ports
  // unsettled.
  if (Wide(b, S).dataType != id)
    return ::testing::AssertionFailure() << "wide port carries " << Wide(b, S).dataType;
  for (int i = 0; i < NarrowCount(b, S); ++i) {
    if (Narrow(b, S, i).dataType != id)
      return ::testing::AssertionFailure()
             << "port " << i << " carries " << Narrow(b, S, i).dataType;
  }
  return ::testing::AssertionSuccess();
}

TEST(SlotBlocks, DeclareNNarrowPortsAndOneWidePortLeftToPropagation) {
  for (const SlotBlock& b : kBlocks) {
    // 2.7 is cut to 2, so the block must declare two narrow ports and a wide port of width 2.
    for (double param : {3.0, 2.7}) {
      SCOPED_TRACE(testing::Message() << b.sfunction << " N " << param);
      auto h = Open(b.sfunction, {Num(param)});
      ASSERT_TRUE(Sized(*h));
      SimStruct* S = h->S();
      const int n = static_cast<int>(param);
      // Both counts are asserted before Narrow and Wide index the port tables.
      ASSERT_EQ(NarrowCount(b, S), n);
      ASSERT_EQ(WideCount(b, S), 1);
      EXPECT_EQ(Wide(b, S).width, n);
      EXPECT_EQ(Wide(b, S).dataType, DYNAMICALLY_TYPED);
      EXPECT_EQ(Wide(b, S).complexSignal, COMPLEX_INHERITED);
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(Narrow(b, S, i).width, 1);
        EXPECT_EQ(Narrow(b, S, i).dataType, DYNAMICALLY_TYPED);
        EXPECT_EQ(Narrow(b, S, i).complexSignal, COMPLEX_INHERITED);
      }
      // Runs over the real inputs of the block: n of them for a merge, one for a split.
      for (int i = 0; i < ssGetNumInputPorts(S); ++i)
        EXPECT_EQ(ssGetInputPortDirectFeedThrough(S, i), 1);
      ASSERT_TRUE(h->initializeSampleTimes());
      EXPECT_EQ(ssGetSampleTime(S, 0), INHERITED_SAMPLE_TIME);
    }
  }
}

TEST(SlotBlocks, RefuseABadCount) {
  enum Fault { kTooFew, kTooMany, kNotScalar };
  struct Case {
    // A factory rather than a finished array, because each case is opened once per block and every
    // Open gets an array of its own.
    ParamMaker param;
    Fault fault;
  };
  // 1.9 is cut to 1 and so is too few. The huge and infinite values have to be compared as doubles
  // before any cast, since converting a double beyond the int range is undefined in C++; by their
  // sign they fall under too few or too many. Text, a row, a complex number and an int8 all count
  // as not scalar.
  const Case cases[] = {
      {[] { return Num(1.9); }, kTooFew},        {[] { return Num(-2); }, kTooFew},
      {[] { return Num(0); }, kTooFew},          {[] { return Num(-1e12); }, kTooFew},
      {[] { return Num(1e12); }, kTooMany},      {[] { return Num(HUGE_VAL); }, kTooMany},
      {[] { return Text("ab"); }, kNotScalar},   {[] { return Row({2, 3}); }, kNotScalar},
      {[] { return CpxNum(2, 1); }, kNotScalar}, {[] { return Int8Num(3); }, kNotScalar},
  };
  for (const SlotBlock& b : kBlocks) {
    for (const Case& c : cases) {
      const std::string want = c.fault == kTooFew    ? b.countMessage
                               : c.fault == kTooMany ? b.tooManyMessage
                                                     : "Parameter must be a scalar!";
      auto h = Open(b.sfunction, {c.param()});
      EXPECT_EQ(SizesError(*h), want) << b.sfunction;
      // slotsplit has to give the same message from its separate parameter check, which is called
      // here although sizes has already refused the count.
      if (b.checksParameters) {
        EXPECT_FALSE(h->checkParameters());
        EXPECT_EQ(h->errorStatus(), want);
      }
    }
  }
}

TEST(SlotBlocks, GiveTheFirstOfferedTypeToEveryPort) {
  const char* types[] = {"Vector", "CpxMatrix", "ResParam", "LatticeParam"};
  for (const SlotBlock& b : kBlocks) {
    for (const char* type : types) {
      SCOPED_TRACE(testing::Message() << b.sfunction << " " << type);
      auto h = Open(b.sfunction, {Num(3)});
      ASSERT_TRUE(Sized(*h));
      const DTypeId id = h->typeId(type);
      ASSERT_GE(id, 0);
      // Offers the type on the middle one of three narrow ports, so it has to spread to a lower
      // port, a higher port and the wide one.
      ASSERT_TRUE(OfferNarrow(b, *h, 1, id)) << h->errorStatus();
      EXPECT_TRUE(AllPortsCarry(b, h->S(), id));
    }
    // The other direction: an offer on the wide port has to reach the narrow ones, here with plain
    // doubles in place of a registered type.
    auto h = Open(b.sfunction, {Num(2)});
    ASSERT_TRUE(Sized(*h));
    ASSERT_TRUE(OfferWide(b, *h, SS_DOUBLE)) << h->errorStatus();
    EXPECT_TRUE(AllPortsCarry(b, h->S(), SS_DOUBLE)) << b.sfunction;
  }
}

TEST(SlotBlocks, RefuseTypesOutsideTheCatalogue) {
  const DTypeId refused[] = {SS_SINGLE, SS_INT8, SS_UINT8, SS_INT32, SS_UINT32, SS_BOOLEAN};
  for (const SlotBlock& b : kBlocks) {
    for (DTypeId id : refused) {
      auto h = Open(b.sfunction, {Num(2)});
      ASSERT_TRUE(Sized(*h));
      EXPECT_FALSE(OfferNarrow(b, *h, 0, id)) << b.sfunction << " type " << id;
      EXPECT_EQ(h->errorStatus(), "Invalid signal type!");
      // A refusal must not leave some ports typed and others not.
      EXPECT_TRUE(AllPortsCarry(b, h->S(), DYNAMICALLY_TYPED));
    }
  }
}

// After a refused start a step must not move anything: with mixed complexity it would
// read or write some port with the wrong element size. Every input is set to a non-zero
// value; every output stays as the harness made it, zero.
void ExpectAStepMovesNothing(const SlotBlock& b, sfsim::BlockHarness& h, bool wideComplex,
                             const std::vector<bool>& narrowComplex) {
  const int n = static_cast<int>(narrowComplex.size());
  // The complex flag must match what SetComplexity gave the port, because it chooses the accessor.
  // Adding 1 to k keeps element 0 from being zero, which would hide a move.
  const auto put = [&h](int port, int k, bool complex) {
    if (complex) {
      h.setInput(port, k, cd(k + 1.0, 1.0));
    } else {
      h.setInput(port, k, k + 1.0);
    }
  };
  const auto zero = [&h](int port, int k, bool complex) {
    return complex ? h.outputComplex(port, k) == cd(0, 0) : h.outputDouble(port, k) == 0.0;
  };
  for (int i = 0; i < n; ++i) {
    if (b.narrowAreInputs) {
      put(i, 0, narrowComplex[i]);
    } else {
      put(0, i, wideComplex);
    }
  }
  // The result is left unchecked on purpose: whether or not the step reports success, only the
  // outputs staying zero counts.
  h.outputs();
  for (int i = 0; i < n; ++i) {
    EXPECT_TRUE(b.narrowAreInputs ? zero(0, i, wideComplex) : zero(i, 0, narrowComplex[i]))
        << b.sfunction << " element " << i;
  }
}

TEST(SlotBlocks, RefuseMixedComplexityAtStart) {
  struct Case {
    bool wide;
    std::vector<bool> narrow;
  };
  // In the first two cases the narrow ports disagree with each other. In the last two they agree
  // and only the wide port differs, so comparing the narrow ports alone would miss them.
  const Case cases[] = {
      {true, {true, false}}, {false, {false, true}}, {true, {false, false}}, {false, {true, true}}};
  for (const SlotBlock& b : kBlocks) {
    for (const Case& c : cases) {
      auto h = Open(b.sfunction, {Num(2)});
      ASSERT_TRUE(Sized(*h));
      ASSERT_TRUE(OfferWide(b, *h, SS_DOUBLE));
      SetComplexity(b, *h, c.wide, c.narrow);
      // Sample times are run on their own so that the refusal can be pinned to start itself.
      ASSERT_TRUE(h->initializeSampleTimes());
      EXPECT_FALSE(h->start()) << b.sfunction;
      EXPECT_EQ(h->errorStatus(), "All ports must have the same complexity");
      ExpectAStepMovesNothing(b, *h, c.wide, c.narrow);
    }
  }
}

TEST(SlotBlocks, RefuseAComplexSignalOfARegisteredTypeAtStart) {
  for (const SlotBlock& b : kBlocks) {
    auto h = Open(b.sfunction, {Num(2)});
    ASSERT_TRUE(Sized(*h));
    ASSERT_TRUE(OfferWide(b, *h, h->typeId("Vector")));
    // Every port agrees on complex here, so the refusal cannot come from the mixed complexity
    // check. It comes from the type: a port that carries handles must be real, even when the
    // object behind the handle holds complex numbers.
    SetComplexity(b, *h, true, {true, true});
    ASSERT_TRUE(h->initializeSampleTimes());
    EXPECT_FALSE(h->start()) << b.sfunction;
    EXPECT_EQ(h->errorStatus(), "Invalid signal type!");
  }
}

// A merge or split settled on one type and complexity for every port, and started.
std::unique_ptr<sfsim::BlockHarness> Settled(const char* sfunction, int n, const char* type,
                                             bool complex) {
  // Any name other than slotmerge is taken as slotsplit.
  const SlotBlock& b = std::string(sfunction) == "slotmerge" ? kBlocks[0] : kBlocks[1];
  auto h = Open(sfunction, {Num(n)});
  EXPECT_TRUE(Sized(*h));
  // A null type stands for plain doubles. One offer on narrow port 0 is enough, as the block
  // passes the type on to the rest.
  EXPECT_TRUE(OfferNarrow(b, *h, 0, type != nullptr ? h->typeId(type) : SS_DOUBLE));
  SetComplexity(b, *h, complex, std::vector<bool>(static_cast<std::size_t>(n), complex));
  EXPECT_TRUE(Start(*h));
  return h;
}

TEST(Slotmerge, GathersRealDoubles) {
  auto h = Settled("slotmerge", 3, nullptr, false);
  // Distinct values 1, 2 and 3, so that a swapped slot shows.
  for (int i = 0; i < 3; ++i) h->setInput(i, 0, i + 1.0);
  ASSERT_TRUE(h->outputs());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(h->outputDouble(0, i), i + 1.0);
}

TEST(Slotmerge, GathersComplexDoubles) {
  auto h = Settled("slotmerge", 2, nullptr, true);
  h->setInput(0, 0, cd(1, 1));
  h->setInput(1, 0, cd(2, -1));
  ASSERT_TRUE(h->outputs());
  EXPECT_EQ(h->outputComplex(0, 0), cd(1, 1));
  EXPECT_EQ(h->outputComplex(0, 1), cd(2, -1));
}

TEST(Slotmerge, GathersHandlesWithoutCopyingTheObjects) {
  // The signal is declared real although a ResParam has complex fields, because the port carries
  // only its handle.
  auto h = Settled("slotmerge", 3, "ResParam", false);
  CompositeValue a(TypeCode::ResParam), b(TypeCode::ResParam);
  h->setInputHandle(0, 0, &a);
  h->setInputHandle(1, 0, &b);  // input 2 stays null
  ASSERT_TRUE(h->outputs());
  EXPECT_EQ(h->outputHandle(0, 0), &a);
  EXPECT_EQ(h->outputHandle(0, 1), &b);
  // A null handle passes through its slot like any other value and does not fail the step.
  EXPECT_EQ(h->outputHandle(0, 2), nullptr);
}

TEST(Slotsplit, SplitsRealDoubles) {
  auto h = Settled("slotsplit", 3, nullptr, false);
  // All elements sit on input 0; element i has to come out of port i, so the outputs read 4, 5 and
  // 6.
  for (int i = 0; i < 3; ++i) h->setInput(0, i, 4.0 + i);
  ASSERT_TRUE(h->outputs());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(h->outputDouble(i, 0), 4.0 + i);
}

TEST(Slotsplit, SplitsComplexDoubles) {
  auto h = Settled("slotsplit", 2, nullptr, true);
  h->setInput(0, 0, cd(1, 2));
  // A zero imaginary part does not make the element real: output 1 is still read as complex.
  h->setInput(0, 1, cd(3, 0));
  ASSERT_TRUE(h->outputs());
  EXPECT_EQ(h->outputComplex(0, 0), cd(1, 2));
  EXPECT_EQ(h->outputComplex(1, 0), cd(3, 0));
}

TEST(Slotsplit, SplitsHandlesWithoutCopyingTheObjects) {
  auto h = Settled("slotsplit", 2, "Matrix", false);
  // The two shapes differ because the size of a matrix plays no part in moving its handle.
  RealMatrix a(2, 2), b(1, 3);
  h->setInputHandle(0, 0, &a);
  h->setInputHandle(0, 1, &b);
  ASSERT_TRUE(h->outputs());
  EXPECT_EQ(h->outputHandle(0, 0), &a);
  EXPECT_EQ(h->outputHandle(1, 0), &b);
}

}  // namespace
}  // namespace routing_test
