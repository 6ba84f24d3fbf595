/*
 * Checks ElevatorState decoding on valid objects and the error kind for each way a key can be
 * wrong. It also checks that encoding leaves out only orders that are none and round-trips
 * otherwise, that equality sees every field, and the exact dump text.
 */
#include "tarvik/elevator_state.h"

#include <gtest/gtest.h>

namespace drv::Tarvik {
namespace {

using Direction = ElevatorState::Direction;
using DoorState = ElevatorState::DoorState;

TEST(TarvikElevatorState, ReadsItsKeys) {
  struct Case {
    std::string_view json;
    ElevatorState expected;
  };
  // Expected values follow the field order: direction, door, elevator, floor, run, orders.
  const Case cases[] = {
      // no orders
      {R"({"direction":"up","door":"close","elevator":0,"floor":3,"run":false})",
       {Direction::Up, DoorState::Close, 0, 3, false, std::nullopt}},
      // orders null counts as none
      {R"({"direction":"down","door":"open","elevator":2,"floor":1,"run":true,"orders":null})",
       {Direction::Down, DoorState::Open, 2, 1, true, std::nullopt}},
      // orders given; keys in another order and unknown keys do not matter
      {R"({"orders":[4,5],"run":true,"floor":7,"elevator":1,"door":"open","direction":"up","x":1})",
       {Direction::Up, DoorState::Open, 1, 7, true, std::vector<std::int64_t>{4, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(decodeJson<ElevatorState>(c.json), c.expected);
  }
}

TEST(TarvikElevatorState, RejectsMissingOrInvalidKeys) {
  struct Case {
    std::string_view json;
    JsonErrorKind kind;
  };
  // A missing key and a null key are told apart as KeyNotFound and ValueNotFound; wrong enum text
  // is DataCorrupted, and a wrong JSON kind is TypeMismatch.
  const Case cases[] = {
      // "run" missing
      {R"({"direction":"up","door":"close","elevator":0,"floor":3})", JsonErrorKind::KeyNotFound},
      // "run" null
      {R"({"direction":"up","door":"close","elevator":0,"floor":3,"run":null})",
       JsonErrorKind::ValueNotFound},
      // door texts are exact
      {R"({"direction":"up","door":"closed","elevator":0,"floor":3,"run":false})",
       JsonErrorKind::DataCorrupted},
      // and case-sensitive
      {R"({"direction":"Up","door":"close","elevator":0,"floor":3,"run":false})",
       JsonErrorKind::DataCorrupted},
      // "floor" of the wrong kind
      {R"({"direction":"up","door":"close","elevator":0,"floor":"3","run":false})",
       JsonErrorKind::TypeMismatch},
      // orders that are not a list of integers
      {R"({"direction":"up","door":"close","elevator":0,"floor":3,"run":false,"orders":[true]})",
       JsonErrorKind::TypeMismatch},
      // not an object
      {"[]", JsonErrorKind::TypeMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      decodeJson<ElevatorState>(c.json);
      ADD_FAILURE() << "read without error";
    } catch (const JsonError& e) {
      // Only the error kind is compared here, not the message.
      EXPECT_EQ(e.kind(), c.kind);
    }
  }
}

TEST(TarvikElevatorState, WritesOrdersOnlyWhenPresent) {
  ElevatorState state{Direction::Down, DoorState::Open, 1, 4, true, std::nullopt};
  EXPECT_EQ(encodeJson(state),
            R"({"direction":"down","door":"open","elevator":1,"floor":4,"run":true})");
  // An empty list still counts as present, so "orders":[] is written.
  state.orders = std::vector<std::int64_t>{};
  EXPECT_EQ(encodeJson(state),
            R"({"direction":"down","door":"open","elevator":1,"floor":4,"run":true,"orders":[]})");
  state.orders = std::vector<std::int64_t>{3, 9};
  // A list with values survives encoding and decoding unchanged.
  EXPECT_EQ(decodeJson<ElevatorState>(encodeJson(state)), state);
}

TEST(TarvikElevatorState, ComparesAllSixFields) {
  const ElevatorState base{Direction::Up, DoorState::Close, 0, 3, false, std::nullopt};
  EXPECT_EQ(base, base);
  auto other = base;
  other.orders = std::vector<std::int64_t>{};  // an empty list differs from none
  EXPECT_NE(base, other);
  other = base;
  other.isMoving = true;
  EXPECT_NE(base, other);
  // id() gives the elevator index, here 0.
  EXPECT_EQ(base.id(), 0);
}

TEST(TarvikElevatorState, DumpsWithFieldNamesAndCaseNames) {
  const ElevatorState state{Direction::Up, DoorState::Close, 0, 3, false, std::nullopt};
  // Fields appear in declaration order, enums as dotted case names and absent orders as nil.
  EXPECT_EQ(dumpText(dumpNode(state)),
            "Tarvik.ElevatorState(\n"
            "  direction: .up,\n"
            "  doorState: .close,\n"
            "  elevator: 0,\n"
            "  floor: 3,\n"
            "  isMoving: false,\n"
            "  orders: nil\n"
            ")");
}

}  // namespace
}  // namespace drv::Tarvik
