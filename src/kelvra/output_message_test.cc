/*
 * Pins the exact JSON text each output case produces, every wire text of the state enums and how
 * strictly they are read, the round trip of State and Order, State equality, and the dump layout
 * of a State.
 */
#include "kelvra/output_message.h"

#include <gtest/gtest.h>

#include "json/json_error.h"

namespace drv {
namespace {

using CarState = OutputMessage::State::CarState;
using DoorState = OutputMessage::State::DoorState;

TEST(OutputMessage, WritesEachCaseInItsEnvelope) {
  struct Case {
    OutputMessage message;
    std::string_view json;
  };
  // Each expected string is the whole line, so key order and the absence of spaces are checked
  // too. In the configuration-error case the writer escapes "/" as "\/", the quotation mark as \",
  // and the newline as "\n".
  const Case cases[] = {
      {OutputMessage::info({"Tarvik Lift Driver", "v1.4.1", {"move", "show_mask"}}),
       R"({"type":"info","data":{"name":"Tarvik Lift Driver","version":"v1.4.1",)"
       R"("supported_commands":["move","show_mask"]}})"},
      {OutputMessage::state({"A", -2, CarState::MovingDown, DoorState::Opened}),
       R"({"type":"state","data":{"lift_id":"A","floor":-2,"carstate":"MOVE_DOWN",)"
       R"("doorstate":"DOOR_OPENED"}})"},
      {OutputMessage::order({"0000000042", "B", 0, 7}),
       R"({"type":"order","data":{"user_id":"0000000042","lift_id":"B","departure":0,)"
       R"("destination":7}})"},
      // The error text is the "data" value itself, also when empty.
      {OutputMessage::error("Not implemented"), R"({"type":"error","data":"Not implemented"})"},
      {OutputMessage::error(""), R"({"type":"error","data":""})"},
      // The path in the configuration error keeps its escapes on one line.
      {OutputMessage::error("Couldn't read configuration file /etc/a\"b\n"),
       R"({"type":"error","data":"Couldn't read configuration file \/etc\/a\"b\n"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(encodeJson(c.message), c.json);
  }
}

TEST(OutputMessage, WritesEveryCarAndDoorStateText) {
  struct Case {
    CarState car;
    DoorState door;
    std::string_view json;
  };
  // Together the three rows use every car state and three door states; Opened is covered by the
  // envelope test above.
  const Case cases[] = {
      {CarState::Stopped, DoorState::Opening, R"("carstate":"STOPPED","doorstate":"DOOR_OPENING")"},
      {CarState::MovingUp, DoorState::Closing,
       R"("carstate":"MOVE_UP","doorstate":"DOOR_CLOSING")"},
      {CarState::MovingDown, DoorState::Closed,
       R"("carstate":"MOVE_DOWN","doorstate":"DOOR_CLOSED")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string json = encodeJson(OutputMessage::State{"1", 1, c.car, c.door});
    // Only a substring is searched for, so the other fields of the State do not matter here.
    EXPECT_NE(json.find(c.json), std::string::npos) << json;
  }
}

TEST(OutputMessageState, IsEqualOnlyWhenAllFourFieldsMatch) {
  // Each inequality below changes exactly one field of `base`.
  const OutputMessage::State base{"A", 3, CarState::Stopped, DoorState::Opened};
  EXPECT_EQ(base, (OutputMessage::State{"A", 3, CarState::Stopped, DoorState::Opened}));
  EXPECT_NE(base, (OutputMessage::State{"B", 3, CarState::Stopped, DoorState::Opened}));
  EXPECT_NE(base, (OutputMessage::State{"A", 4, CarState::Stopped, DoorState::Opened}));
  EXPECT_NE(base, (OutputMessage::State{"A", 3, CarState::MovingUp, DoorState::Opened}));
  EXPECT_NE(base, (OutputMessage::State{"A", 3, CarState::Stopped, DoorState::Closed}));
}

TEST(OutputMessageState, ReadsBackWhatItWrites) {
  // The lift id holds quotation marks, so the round trip also goes through string escaping and
  // unescaping.
  const OutputMessage::State state{"lift \"7\"", -1, CarState::MovingUp, DoorState::Closing};
  EXPECT_EQ(decodeJson<OutputMessage::State>(encodeJson(state)), state);
  const OutputMessage::Order order{"u", "B", -3, 12};
  EXPECT_EQ(decodeJson<OutputMessage::Order>(encodeJson(order)), order);
}

TEST(OutputMessageState, RefusesStateTextsThatAreNotExact) {
  struct Case {
    std::string_view json;
    JsonErrorKind kind;
  };
  // Lower case, or a door text without its "DOOR_" prefix, is corrupted data. A missing key is
  // KeyNotFound, and a floor written as a string is a type mismatch.
  const Case cases[] = {
      {R"({"lift_id":"A","floor":1,"carstate":"move_up","doorstate":"DOOR_OPENED"})",
       JsonErrorKind::DataCorrupted},
      {R"({"lift_id":"A","floor":1,"carstate":"STOPPED","doorstate":"OPENED"})",
       JsonErrorKind::DataCorrupted},
      {R"({"lift_id":"A","floor":1,"carstate":"STOPPED"})", JsonErrorKind::KeyNotFound},
      {R"({"lift_id":"A","floor":"1","carstate":"STOPPED","doorstate":"DOOR_OPENED"})",
       JsonErrorKind::TypeMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      decodeJson<OutputMessage::State>(c.json);
      ADD_FAILURE() << "read without failure";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
  }
}

TEST(OutputMessageState, DumpsItsFieldsAndCaseNames) {
  const OutputMessage::State state{"A", 3, CarState::MovingUp, DoorState::Opened};
  // Fields are indented by two spaces and separated by ",\n". Strings are quoted, and enum cases
  // appear as "." followed by the case name.
  EXPECT_EQ(dumpText(dumpNode(state)),
            "OutputMessage.State(\n"
            "  liftId: \"A\",\n"
            "  floor: 3,\n"
            "  carState: .movingUp,\n"
            "  doorState: .opened\n"
            ")");
}

}  // namespace
}  // namespace drv
