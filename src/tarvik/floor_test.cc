/*
 * Checks that Floor reads only a three-integer array and gives the fixed explanation for a wrong
 * length. It also checks that element and object shapes fail as type mismatch and that the fields
 * are written in order.
 */
#include "tarvik/floor.h"

#include <gtest/gtest.h>

namespace drv::Tarvik {
namespace {

TEST(TarvikFloor, ReadsAnArrayOfExactlyThreeIntegers) {
  const auto floor = decodeJson<Floor>("[3,1,0]");
  EXPECT_EQ(floor.number, 3);
  EXPECT_EQ(floor.flag1, 1);
  EXPECT_EQ(floor.flag2, 0);
}

TEST(TarvikFloor, RejectsOtherShapes) {
  struct Case {
    std::string_view json;
    JsonErrorKind kind;
  };
  const Case cases[] = {
      {"[3,1]", JsonErrorKind::DataCorrupted},      // too short
      {"[3,1,0,0]", JsonErrorKind::DataCorrupted},  // too long
      {"[]", JsonErrorKind::DataCorrupted},
      {R"([3,"1",0])", JsonErrorKind::TypeMismatch},  // an element that is no integer
      {R"({"number":3})", JsonErrorKind::TypeMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      decodeJson<Floor>(c.json);
      ADD_FAILURE() << "read without error";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      // Only length failures carry the fixed explanation text.
      if (c.kind == JsonErrorKind::DataCorrupted) {
        EXPECT_EQ(e.explanation(), "Array must contain exactly 3 elements");
      }
    }
  }
}

TEST(TarvikFloor, WritesItsThreeFieldsInOrder) { EXPECT_EQ(encodeJson(Floor{3, 1, 0}), "[3,1,0]"); }

}  // namespace
}  // namespace drv::Tarvik
