/*
 * Checks how signal types are registered with a host, how type codes and host ids map to each
 * other, which fields the composite types have, and which text belongs to a validation code.
 * Registration writes the ids it receives into the global TypeTable, so a refused registration in
 * one test would leave its traces for the next. The fixture therefore registers afresh before each
 * of its tests, and a test about refusals or other ids registers again with its own FakeHost.
 * Field lists and messages do not depend on a host and use plain tests.
 */
#include "typedsignal/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/typedsignal/fake_host.h"

namespace {

// Codes 2 to 11 in TypeCode order. Double and CpxDouble are absent because they map to the
// built-in SS_DOUBLE and need no registered name.
constexpr TypeCode kRegistered[] = {
    TypeCode::Vector,       TypeCode::CpxVector,    TypeCode::Matrix,     TypeCode::CpxMatrix,
    TypeCode::FilterParam,  TypeCode::ResParam,     TypeCode::TransferFn, TypeCode::StateMtcs,
    TypeCode::TesseraParam, TypeCode::LatticeParam,
};

class CatalogueTest : public ::testing::Test {
 protected:
  // Every test starts from a catalogue registered with a host that hands out 14, 15, ...
  void SetUp() override {
    // The host may go out of scope after SetUp: what the tests need from it are the ids stored in
    // TypeTable.
    FakeHost first;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
    // half-filled table.
    ASSERT_TRUE(RegisterSignalTypes(&first.S));
  }
};

TEST_F(CatalogueTest, RegistrationGivesEveryNameAnIdHandleSizeAndTheSharedNullZero) {
  FakeHost host;
  // Starting at 40 shows that the ids come from this registration and not from the one in SetUp,
  // which gave 14 to 23.
  host.firstId = 40;
  ASSERT_TRUE(RegisterSignalTypes(&host.S));
  EXPECT_EQ(host.ids.size(), 10u);
  for (TypeCode code : kRegistered) {
    const TypeTableEntry& row = TypeTable[ToInt(code)];
    SCOPED_TRACE(row.name);
    ASSERT_EQ(host.ids.count(row.name), 1u);
    EXPECT_EQ(row.id, host.ids[row.name]);
    EXPECT_EQ(host.sizes[row.id], static_cast<int_T>(sizeof(void*)));
    // The zero is the address of a null handle, not a null address, so the pointer must be checked
    // before it is read through.
    ASSERT_NE(host.zeros[row.id], nullptr);
    EXPECT_EQ(*static_cast<const void* const*>(host.zeros[row.id]), nullptr);
    EXPECT_EQ(host.zeros[row.id], &NullHandle);
  }
  EXPECT_EQ(host.ids["Vector"], 40);  // registered in TypeCode order
  EXPECT_EQ(host.ids["LatticeParam"], 49);
}

TEST_F(CatalogueTest, RefusedFourthRegistrationStopsWithFalseAndKeepsLaterIds) {
  std::vector<DTypeId> before;
  // Rows 0 and 1 are collected too, so that the copy can be indexed by type code like the table
  // itself.
  for (const TypeTableEntry& row : TypeTable) before.push_back(row.id);

  FakeHost host;
  host.firstId = 100;
  host.refuseAt = 4;
  EXPECT_FALSE(RegisterSignalTypes(&host.S));
  EXPECT_EQ(TypeTable[2].id, 100);
  EXPECT_EQ(TypeTable[3].id, 101);
  EXPECT_EQ(TypeTable[4].id, 102);
  // The refused row takes the invalid id instead of keeping its old one; only the rows after it
  // stay as SetUp left them.
  EXPECT_EQ(TypeTable[5].id, INVALID_DTYPE_ID);
  for (int code = 6; code < kTypeCount; ++code) EXPECT_EQ(TypeTable[code].id, before[code]);
  EXPECT_EQ(host.registrations, 4);
}

TEST_F(CatalogueTest, RefusedSizeStopsWithFalse) {
  FakeHost host;
  host.refuseSizeAt = 2;
  EXPECT_FALSE(RegisterSignalTypes(&host.S));
  // Two registrations, not ten: the size is set right after its name is registered, and a refused
  // size ends the run before the third name.
  EXPECT_EQ(host.registrations, 2);
}

TEST_F(CatalogueTest, HostWithoutServicesRefusesTheFirstName) {
  FakeHost host;
  host.dropServices();
  EXPECT_FALSE(RegisterSignalTypes(&host.S));
  EXPECT_EQ(TypeTable[ToInt(TypeCode::Vector)].id, INVALID_DTYPE_ID);
}

TEST_F(CatalogueTest, TypeCodeToDTypeId) {
  struct Case {
    TypeCode code;
    DTypeId id;
    int_T complexity;
  };
  // With ids from 14 and Vector at code 2, a registered code c gets 14 + c - 2: CpxMatrix is code
  // 5 and gets 17. Code 12 lies just past the last type and falls back to the dynamic setting.
  const Case cases[] = {
      {TypeCode::Dynamic, DYNAMICALLY_TYPED, COMPLEX_INHERITED},
      {TypeCode::Double, SS_DOUBLE, COMPLEX_NO},
      {TypeCode::CpxDouble, SS_DOUBLE, COMPLEX_YES},
      {TypeCode::Vector, 14, COMPLEX_NO},
      {TypeCode::CpxMatrix, 17, COMPLEX_NO},  // registered types are never complex signals
      {TypeCode::LatticeParam, 23, COMPLEX_NO},
      {static_cast<TypeCode>(12), DYNAMICALLY_TYPED, COMPLEX_INHERITED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToInt(c.code));
    const DTypeSetting s = TypeCodeToDTypeId(c.code);
    EXPECT_EQ(s.id, c.id);
    EXPECT_EQ(s.complexity, c.complexity);
  }
}

TEST_F(CatalogueTest, DTypeIdToTypeCode) {
  struct Case {
    DTypeId id;
    int_T complexity;
    TypeCode expected;
  };
  // Complexity takes part in the match: it tells Double from CpxDouble, and it must be COMPLEX_NO
  // for a registered id. Id 19 is 14 + 5, which leads to code 7, ResParam.
  const Case cases[] = {
      {SS_DOUBLE, COMPLEX_NO, TypeCode::Double},
      {SS_DOUBLE, COMPLEX_YES, TypeCode::CpxDouble},
      {14, COMPLEX_NO, TypeCode::Vector},
      {14, COMPLEX_YES, TypeCode::Dynamic},
      {19, COMPLEX_NO, TypeCode::ResParam},
      {-1, COMPLEX_NO, TypeCode::Dynamic},
      {SS_DOUBLE, COMPLEX_INHERITED, TypeCode::Dynamic},
      {SS_INT8, COMPLEX_NO, TypeCode::Dynamic},
      {99, COMPLEX_NO, TypeCode::Dynamic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << "/" << c.complexity);
    EXPECT_EQ(DTypeIdToTypeCode(c.id, c.complexity), c.expected);
  }
}

TEST_F(CatalogueTest, FailedRegistrationIdMatchesNoType) {
  FakeHost host;
  // After this refusal the Vector row itself holds INVALID_DTYPE_ID, so a plain search for an
  // equal id would wrongly answer Vector.
  host.refuseAt = 1;
  EXPECT_FALSE(RegisterSignalTypes(&host.S));
  EXPECT_EQ(DTypeIdToTypeCode(INVALID_DTYPE_ID, COMPLEX_NO), TypeCode::Dynamic);
}

TEST(FieldListTest, CompositeTypesHaveTheirFieldsOthersNone) {
  struct Case {
    TypeCode code;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {TypeCode::Dynamic, {}},
      {TypeCode::CpxMatrix, {}},
      {TypeCode::FilterParam, {"fclass", "type", "order", "w", "R"}},
      {TypeCode::ResParam, {"z", "w", "r", "d"}},
      {TypeCode::TransferFn, {"num", "den"}},
      {TypeCode::StateMtcs, {"A", "B", "C", "D"}},
      {TypeCode::TesseraParam, {"m", "M"}},
      {TypeCode::LatticeParam, {"k", "v"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToInt(c.code));
    const FieldSpec* list = FieldListOf(c.code);
    // These checks are fatal because the loop below indexes the list by the expected names and
    // would run past a shorter one. FieldCount must also accept a null list and give 0.
    ASSERT_EQ(list == nullptr, c.names.empty());
    ASSERT_EQ(FieldCount(list), static_cast<std::int32_t>(c.names.size()));
    ASSERT_LE(FieldCount(list), kMaxFieldCount);
    for (size_t k = 0; k < c.names.size(); ++k) EXPECT_EQ(list[k].name, c.names[k]);
    if (list != nullptr) {
      // The entry after the last field ends the list, so a reader can stop there without knowing
      // the count.
      EXPECT_EQ(list[c.names.size()].kind, FieldKind::End);
      EXPECT_EQ(list[c.names.size()].name, nullptr);
    }
  }
}

TEST(FieldListTest, KindsAndSizes) {
  const FieldSpec* res = FieldListOf(TypeCode::ResParam);
  EXPECT_EQ(res[0].kind, FieldKind::Complex);
  EXPECT_EQ(res[1].kind, FieldKind::Complex);
  EXPECT_EQ(res[2].kind, FieldKind::Real);
  EXPECT_EQ(res[3].rows * res[3].cols, 1);
  const FieldSpec* tessera = FieldListOf(TypeCode::TesseraParam);
  EXPECT_EQ(tessera[0].rows, 0);  // any
  EXPECT_EQ(tessera[0].cols, 1);
  const FieldSpec* filter = FieldListOf(TypeCode::FilterParam);
  EXPECT_EQ(filter[3].cols, 2);
}

TEST(MessageTest, LookupByTypeAndCode) {
  struct Case {
    TypeCode type;
    int code;
    const char* text;
  };
  // Codes start at 1, since 0 is what the validators return for a valid value. The null cases sit
  // just outside the ranges: 0 and 11 for FilterParam, 2 for TesseraParam.
  const Case cases[] = {
      {TypeCode::FilterParam, 1, "'class' must be within the interval of [0, 4]"},
      {TypeCode::FilterParam, 10, "Invalid FilterParam dimension(s)"},
      {TypeCode::ResParam, 1, "empty z vector"},
      {TypeCode::ResParam, 2, "z, w and r vectors must have the same length"},
      {TypeCode::TransferFn, 3, "The numerator is more length than the denominator"},
      {TypeCode::StateMtcs, 1, "A, C or B matrices are empty"},
      {TypeCode::TesseraParam, 1, "Invalid matrix sizes"},
      {TypeCode::LatticeParam, 1, "Zero-length k"},
      {TypeCode::LatticeParam, 3, "Invalid vector size(s)"},
      {TypeCode::FilterParam, 0, nullptr},
      {TypeCode::FilterParam, 11, nullptr},
      {TypeCode::TesseraParam, 2, nullptr},
      {TypeCode::Vector, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << ToInt(c.type) << "/" << c.code);
    if (c.text == nullptr) {
      EXPECT_EQ(MessageOf(c.type, c.code), nullptr);
    } else {
      EXPECT_STREQ(MessageOf(c.type, c.code), c.text);
    }
  }
  EXPECT_STREQ(MessageOf(TypeCode::TesseraParam, 1), MessageOf(TypeCode::StateMtcs, 2));
}

}  // namespace
