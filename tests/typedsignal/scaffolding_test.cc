/*
 * Checks the helpers a typed block calls through its life, with a FakeHost playing the part of the
 * simulator behind a SimStruct. Set-up calls come first: types are registered, then sizes,
 * parameter count and ports are declared. The value store follows a fixed order: created from a
 * slot table into PWork entry 0, allocated, used through the slot accessors, then destroyed.
 * Trigger tests feed one Trigger a sequence of levels, because its result depends on what it
 * remembers from the evaluation before.
 */
#include "typedsignal/scaffolding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/typedsignal/fake_host.h"
#include "typedsignal/signals.h"

namespace {

class ScaffoldingTest : public ::testing::Test {
 protected:
  // The port tests read ids from TypeTable, so registration comes first. A fatal failure here
  // keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(RegisterSignalTypes(&host.S)); }
  FakeHost host;
  SimStruct* S = &host.S;
};

TEST_F(ScaffoldingTest, DeclareParamsComparesWithTheModelsCount) {
  host.setParams({nullptr, nullptr});
  EXPECT_TRUE(DeclareParams(S, 2));
  EXPECT_EQ(ssGetNumSFcnParams(S), 2);
  EXPECT_FALSE(DeclareParams(S, 3));
}

TEST_F(ScaffoldingTest, InitTypedBlockRegistersAndSetsDefaultSizes) {
  FakeHost fresh;
  // Preset to 7 so that a field InitTypedBlock left alone would show up below.
  fresh.S.numDiscStates = 7;
  fresh.S.numRWork = 7;
  fresh.S.options = 7;
  InitTypedBlock(&fresh.S);
  // Ten ids on this new host show that InitTypedBlock registers the types itself; the fixture
  // registered them on another host.
  EXPECT_EQ(fresh.ids.size(), 10u);
  const SimStruct& s = fresh.S;
  EXPECT_EQ(s.numContStates, 0);
  EXPECT_EQ(s.numDiscStates, 1);
  EXPECT_EQ(s.numSampleTimes, 1);
  EXPECT_EQ(s.numPWork, 2);
  EXPECT_EQ(s.numRWork, 0);
  EXPECT_EQ(s.numIWork, 0);
  EXPECT_EQ(s.numNonsampledZCs, 0);
  EXPECT_EQ(s.numModes, 0);
  EXPECT_EQ(s.options, 0u);
}

TEST_F(ScaffoldingTest, InitTypedBlockGoesOnWhenRegistrationFails) {
  FakeHost refusing;
  refusing.refuseAt = 1;
  // The sizes are still set after the refusal, so PWork keeps its two entries.
  InitTypedBlock(&refusing.S);
  EXPECT_EQ(refusing.S.numPWork, 2);
}

TEST_F(ScaffoldingTest, PortsFromTables) {
  // DYNAMICALLY_SIZED is negative, not 0, so the second row is a port and does not end the table:
  // three rows count.
  const InputPortSpec inputs[] = {
      {1, 1, TypeCode::ResParam},
      {DYNAMICALLY_SIZED, 0, TypeCode::CpxDouble},
      {3, 1, TypeCode::Dynamic},
      kInputPortsEnd,
  };
  const OutputPortSpec outputs[] = {
      {1, TypeCode::CpxVector}, {2, TypeCode::Double}, kOutputPortsEnd};
  ASSERT_TRUE(SetInputPorts(S, inputs));
  ASSERT_TRUE(SetOutputPorts(S, outputs));
  ASSERT_EQ(ssGetNumInputPorts(S), 3);
  ASSERT_EQ(ssGetNumOutputPorts(S), 2);

  struct Expected {
    int_T width, dft;
    DTypeId id;
    int_T complexity;
  };
  // The double codes map to SS_DOUBLE and differ only in complexity. A registered type is declared
  // COMPLEX_NO even when its elements are complex, as CpxVector is on output 0 below. Dynamic
  // leaves both type and complexity open.
  const Expected in[] = {
      {1, 1, TypeTable[ToInt(TypeCode::ResParam)].id, COMPLEX_NO},
      {DYNAMICALLY_SIZED, 0, SS_DOUBLE, COMPLEX_YES},
      {3, 1, DYNAMICALLY_TYPED, COMPLEX_INHERITED},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ssGetInputPortWidth(S, i), in[i].width);
    EXPECT_EQ(ssGetInputPortDirectFeedThrough(S, i), in[i].dft);
    EXPECT_EQ(ssGetInputPortDataType(S, i), in[i].id);
    EXPECT_EQ(ssGetInputPortComplexSignal(S, i), in[i].complexity);
  }
  EXPECT_EQ(ssGetOutputPortWidth(S, 0), 1);
  EXPECT_EQ(ssGetOutputPortDataType(S, 0), TypeTable[ToInt(TypeCode::CpxVector)].id);
  EXPECT_EQ(ssGetOutputPortComplexSignal(S, 0), COMPLEX_NO);
  EXPECT_EQ(ssGetOutputPortWidth(S, 1), 2);
  EXPECT_EQ(ssGetOutputPortDataType(S, 1), SS_DOUBLE);
  EXPECT_EQ(ssGetOutputPortComplexSignal(S, 1), COMPLEX_NO);
}

TEST_F(ScaffoldingTest, NoTableOrAnEmptyTableDeclaresZeroPorts) {
  // Width 0 ends the table whatever its type code, so the row after it is not counted.
  const OutputPortSpec empty[] = {{0, TypeCode::Vector}, {1, TypeCode::Vector}};
  EXPECT_TRUE(SetOutputPorts(S, empty));
  EXPECT_EQ(ssGetNumOutputPorts(S), 0);
  EXPECT_TRUE(SetInputPorts(S, nullptr));
  EXPECT_EQ(ssGetNumInputPorts(S), 0);
  EXPECT_TRUE(SetOutputPorts(S, nullptr));
}

TEST_F(ScaffoldingTest, RefusedPortCountDeclaresNothing) {
  // Both tables below have two rows before the end row, the count refused here.
  host.refusePortCount = 2;
  const InputPortSpec inputs[] = {{4, 1, TypeCode::Double}, {5, 1, TypeCode::Double}, {0}};
  EXPECT_FALSE(SetInputPorts(S, inputs));
  // After the refusal the count reads -1, neither 0 nor 2.
  EXPECT_EQ(ssGetNumInputPorts(S), -1);
  const OutputPortSpec outputs[] = {{4, TypeCode::Double}, {5, TypeCode::Double}, {0}};
  EXPECT_FALSE(SetOutputPorts(S, outputs));
}

// Adds the PWork array, which has to exist before a store can be put in its entry 0.
class ValueStoreTest : public ScaffoldingTest {
 protected:
  void SetUp() override {
    ScaffoldingTest::SetUp();
    host.allocatePWork();
  }
};

TEST_F(ValueStoreTest, SlotsHoldFreshValuesAtFixedAddresses) {
  // Six rows come before the one with count 0, so the store has six slots and the row of 5 doubles
  // is ignored.
  const SlotSpec table[] = {
      {3, TypeCode::ResParam}, {2, TypeCode::Double},    {2, TypeCode::CpxDouble},
      {1, TypeCode::Vector},   {2, TypeCode::CpxMatrix}, {1, TypeCode::Dynamic},
      {0, TypeCode::Double},   {5, TypeCode::Double},  // after the terminator
  };
  CreateValueStore(S, table);
  ValueStore* store = GetValueStore(S);
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(store->count, 6);
  // Creating the store only lays out the slots; their values appear with AllocateValues.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(store->slots[k], nullptr);
  AllocateValues(S);

  CompositeValue* res = SlotValues<CompositeValue>(S, 0);
  ASSERT_NE(res, nullptr);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(res[j].typeCode, TypeCode::ResParam);
    EXPECT_EQ(ValidateResParam(res[j]), 1);  // fresh: no poles yet
  }
  EXPECT_NE(&res[0], &res[1]);
  // The values of one slot lie next to each other, so element 2 starts two whole CompositeValue
  // sizes after element 0.
  EXPECT_EQ(reinterpret_cast<char*>(&res[2]) - reinterpret_cast<char*>(&res[0]),
            static_cast<std::ptrdiff_t>(2 * sizeof(CompositeValue)));
  EXPECT_EQ(SlotValues<double>(S, 1)[1], 0.0);
  EXPECT_EQ(SlotValues<Complex>(S, 2)[1], Complex(0, 0));
  EXPECT_EQ(SlotValues<RealMatrix>(S, 3)->mode, StorageMode::MST);
  EXPECT_EQ(SlotValues<RealMatrix>(S, 3)->numel, 0);
  EXPECT_EQ(SlotValues<ComplexMatrix>(S, 4)[1].data, nullptr);
  // A Dynamic slot gets no value from the store; its pointer is left to the block.
  EXPECT_EQ(SlotPointer(S, 5), nullptr);

  // Values get storage during the run; the store frees it. The block's own slot is the
  // block's to free.
  SlotValues<RealMatrix>(S, 3)->resize(4, 4);
  SlotValues<CompositeValue>(S, 0)[2].complexItem(ResParamField::z)->resize(1, 8);
  // Kept in a local as well, since the slot can't be reached once the store is destroyed.
  void* own = std::malloc(16);
  SlotPointer(S, 5) = own;
  DestroyValueStore(S);
  // The cleared entry is what the second DestroyValueStore call finds.
  EXPECT_EQ(ssGetPWork(S)[0], nullptr);
  std::free(own);
  DestroyValueStore(S);  // nothing left to destroy
}

TEST_F(ValueStoreTest, NoTableMeansNoStore) {
  // A non-null leftover shows that CreateValueStore writes null itself. Otherwise the calls below
  // would take this pointer for a store.
  ssGetPWork(S)[0] = &host;  // whatever was there before
  CreateValueStore(S, nullptr);
  EXPECT_EQ(ssGetPWork(S)[0], nullptr);
  AllocateValues(S);
  DestroyValueStore(S);
}

TEST_F(ValueStoreTest, MoreSlotsThanTheStoreHoldsMeanNoStore) {
  // One row too many, before the end row is added.
  std::vector<SlotSpec> table(ValueStore::kMaxSlots + 1, SlotSpec{1, TypeCode::Double});
  table.push_back(kSlotsEnd);
  ssGetPWork(S)[0] = &host;
  CreateValueStore(S, table.data());
  EXPECT_EQ(ssGetPWork(S)[0], nullptr);
  // Overwriting this row leaves rows 0 to kMaxSlots - 1, the largest table accepted.
  table[ValueStore::kMaxSlots] = kSlotsEnd;  // exactly as many as it holds
  CreateValueStore(S, table.data());
  ASSERT_NE(GetValueStore(S), nullptr);
  AllocateValues(S);
  EXPECT_EQ(SlotValues<double>(S, ValueStore::kMaxSlots - 1)[0], 0.0);
  DestroyValueStore(S);
}

TEST_F(ValueStoreTest, WithoutPWorkNothingIsCreated) {
  // The fixture has already allocated the array, so entry 0 can still be read below although the
  // declared size is 0.
  host.S.numPWork = 0;
  const SlotSpec table[] = {{1, TypeCode::Vector}, {0}};
  CreateValueStore(S, table);
  AllocateValues(S);
  EXPECT_EQ(ssGetPWork(S)[0], nullptr);
}

TEST_F(ScaffoldingTest, SignalAccessors) {
  const RealMatrix vector(1, 3);
  // A typed signal carries the address of a value, so the host is given the address of that
  // pointer. InputValue follows both steps and yields the original object, not a copy.
  const void* handle = &vector;
  host.connectHandle(0, &handle);
  EXPECT_EQ(InputValue<RealMatrix>(S, 0), &vector);
  EXPECT_EQ(InputHandle(S, 0), &vector);
  // An input carrying NullHandle reads as nullptr, which is what a caller has to test for.
  const void* none = NullHandle;
  host.connectHandle(1, &none);
  EXPECT_EQ(InputValue<CompositeValue>(S, 1), nullptr);

  Complex sample{1.5, -2};
  // A complex signal holds the sample itself, not a handle; the cast only fits the pointer to
  // connectHandle's parameter.
  host.connectHandle(2, reinterpret_cast<const void* const*>(&sample));
  EXPECT_EQ(InputComplex(S, 2), sample);
  double level = 0.25;
  host.connectReal(3, &level);
  EXPECT_EQ(InputReal(S, 3), 0.25);

  host.S.numOutputPorts = 2;
  const void** out = static_cast<const void**>(host.outputBuffer(0));
  SetOutputHandle(S, 0, &vector);
  EXPECT_EQ(out[0], &vector);
  host.outputBuffer(1);
  OutputComplex(S, 1)[0] = {3, 4};
  EXPECT_EQ(static_cast<Complex*>(ssGetOutputPortSignal(S, 1))[0], Complex(3, 4));
}

// A trigger fed a sequence of levels, one evaluation per level.
std::vector<bool> Fire(int kind, const std::vector<double>& levels) {
  FakeHost host;
  double level = 0;
  // Connected once by address: changing level in the loop changes what the trigger reads.
  host.connectReal(0, &level);
  Trigger t{0, 1, 0, kind};
  std::vector<bool> out;
  for (double v : levels) {
    level = v;
    out.push_back(fires(t, &host.S));
  }
  return out;
}

TEST(TriggerTest, KindsFireOnLevelsEdgesAndChanges) {
  struct Case {
    int kind;
    std::vector<double> levels;
    std::vector<bool> fired;
  };
  // Level kinds test "above 0", which is false for NaN, so kind 1 stays quiet on NaN and kind 2,
  // its inverse, fires. Kinds 3 to 5 compare with the level before: for kind 5, levels 0, 1, 0, 0
  // give no, yes, yes, no. Kinds outside 1 to 5 do not fire.
  const Case cases[] = {
      {1, {1}, {true}},
      {1, {0, 2, -1, NAN}, {false, true, false, false}},
      {2, {0, 1, NAN}, {true, false, true}},
      {3, {0, 1, 1, 0, 1}, {false, true, false, false, true}},
      {3, {1, 1}, {false, false}},  // no edge at the first evaluation
      {4, {1, 0, 0, 1, 0}, {false, true, false, false, true}},
      {4, {0}, {false}},
      {5, {1, 1, 0}, {false, false, true}},
      {5, {0, 1, 0, 0}, {false, true, true, false}},
      {0, {0, 1, 0, 1}, {false, false, false, false}},
      {6, {0, 1, 0, 1}, {false, false, false, false}},
      {-1, {1, 1}, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    EXPECT_EQ(Fire(c.kind, c.levels), c.fired);
  }
}

TEST(TriggerTest, FirstEvaluationSetsTheRememberedLevel) {
  FakeHost host;
  double level = 1;
  host.connectReal(0, &level);
  Trigger t{0, 1, 0, 3};
  fires(t, &host.S);
  // The first evaluation clears the flag and stores the high level, so a later high level is not
  // taken for a rising edge.
  EXPECT_EQ(t.first, 0);
  EXPECT_EQ(t.state, 1);
}

TEST_F(ScaffoldingTest, InheritedSampleTime) {
  // Preset to other values so that the call has to overwrite both period and offset.
  host.S.sampleTime[0] = 0.5;
  host.S.offsetTime[0] = 0.1;
  InheritedSampleTime(S);
  EXPECT_EQ(ssGetSampleTime(S, 0), INHERITED_SAMPLE_TIME);
  EXPECT_EQ(ssGetOffsetTime(S, 0), 0.0);
}

}  // namespace
