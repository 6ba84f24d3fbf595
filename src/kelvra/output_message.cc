/*
 * Writes OutputMessage and its payloads as compact JSON through JsonWriter, and reads State, Order
 * and the two state enums back. Each of the car and door states lives in one table that gives, per
 * value, the wire text used by both writing and reading and the case name used in dumps. Writing,
 * reading and dumping therefore all use the same rows. The envelope's type text is picked by the
 * variant's index.
 */
#include "kelvra/output_message.h"

#include <array>
#include <string_view>
#include <type_traits>
#include <utility>

namespace drv {
namespace {

using CarState = OutputMessage::State::CarState;
using DoorState = OutputMessage::State::DoorState;

// Each case with its wire text and its name in dumps.
template <class Enum>
struct EnumCase {
  // One row per enum value. `text` is the upper-case wire text, written and expected exactly;
  // `name` is the lower camel-case name printed after "." in dumps.
  Enum value;
  std::string_view text;
  std::string_view name;
};

// The order of rows does not matter, since every lookup scans the whole array.
constexpr std::array<EnumCase<CarState>, 3> kCarStates = {{
    {CarState::Stopped, "STOPPED", "stopped"},
    {CarState::MovingUp, "MOVE_UP", "movingUp"},
    {CarState::MovingDown, "MOVE_DOWN", "movingDown"},
}};

constexpr std::array<EnumCase<DoorState>, 4> kDoorStates = {{
    {DoorState::Opening, "DOOR_OPENING", "opening"},
    {DoorState::Opened, "DOOR_OPENED", "opened"},
    {DoorState::Closing, "DOOR_CLOSING", "closing"},
    {DoorState::Closed, "DOOR_CLOSED", "closed"},
}};

// A linear scan of at most four rows. The fallback below only lets every path return a reference
// into the static table.
template <class Enum, std::size_t N>
const EnumCase<Enum>& caseOf(const std::array<EnumCase<Enum>, N>& cases, Enum value) {
  for (const auto& c : cases) {
    if (c.value == value)
      return c;
  }
  return cases.front();  // unreachable: every value has its row
}

template <class Enum, std::size_t N>
Enum readEnum(const JsonNode& node, const std::array<EnumCase<Enum>, N>& cases,
              std::string_view typeName) {
  // A non-string fails inside readString before any matching. A string outside the table ends in
  // failInvalidEnumText with `typeName`, which the tests show as data corrupted.
  const std::string text = node.readString();
  for (const auto& c : cases) {
    if (c.text == text)
      return c.value;
  }
  node.failInvalidEnumText(typeName, text);
}

// The envelope's "type" text of each case, in the order of the variant's alternatives.
constexpr std::array<std::string_view, 4> kMessageTypes = {"info", "state", "order", "error"};

}  // namespace

void toJson(JsonWriter& writer, const OutputMessage& message) {
  writer.beginObject();
  writer.key("type");
  // The index maps Info 0 to "info", State 1 to "state", Order 2 to "order" and the string 3 to
  // "error". Reordering either the variant or kMessageTypes would mislabel messages.
  writer.value(kMessageTypes[message.payload.index()]);
  writer.key("data");
  // For Info, State and Order, overload resolution on the payload type picks the matching toJson
  // below, each of which writes an object.
  std::visit(
      [&writer](const auto& payload) {
        // An error carries its text directly as "data", not wrapped in an object.
        if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, std::string>)
          writer.value(payload);
        else
          toJson(writer, payload);
      },
      message.payload);
  writer.endObject();
}

void toJson(JsonWriter& writer, const OutputMessage::Info& info) {
  writer.beginObject();
  writer.key("name");
  writer.value(info.name);
  writer.key("version");
  writer.value(info.version);
  writer.key("supported_commands");
  writer.beginArray();
  // Commands are written in list order; an empty list becomes [].
  for (const auto& command : info.supportedCommands)
    writer.value(command);
  writer.endArray();
  writer.endObject();
}

void toJson(JsonWriter& writer, const OutputMessage::State& state) {
  writer.beginObject();
  writer.key("lift_id");
  writer.value(state.liftId);
  writer.key("floor");
  writer.value(state.floor);
  writer.key("carstate");
  // The car and door states go through their own overloads, so their texts come from the tables.
  toJson(writer, state.carState);
  writer.key("doorstate");
  toJson(writer, state.doorState);
  writer.endObject();
}

void toJson(JsonWriter& writer, const OutputMessage::Order& order) {
  writer.beginObject();
  writer.key("user_id");
  // Keys are written in this fixed order. The tests compare whole strings, so reordering them
  // breaks those tests.
  writer.value(order.userId);
  writer.key("lift_id");
  writer.value(order.liftId);
  writer.key("departure");
  writer.value(order.departure);
  writer.key("destination");
  writer.value(order.destination);
  writer.endObject();
}

void toJson(JsonWriter& writer, CarState carState) {
  writer.value(caseOf(kCarStates, carState).text);
}

void toJson(JsonWriter& writer, DoorState doorState) {
  writer.value(caseOf(kDoorStates, doorState).text);
}

// Keys are read in the order lift_id, floor, carstate, doorstate. The first one missing or wrong
// throws, and the keys after it are not read.
OutputMessage::State fromJson(const JsonNode& node, std::type_identity<OutputMessage::State>) {
  const JsonObjectReader object = node.readObject();
  OutputMessage::State state;
  state.liftId = object.required<std::string>("lift_id");
  state.floor = object.required<std::int64_t>("floor");
  state.carState = object.required<CarState>("carstate");
  state.doorState = object.required<DoorState>("doorstate");
  return state;
}

OutputMessage::Order fromJson(const JsonNode& node, std::type_identity<OutputMessage::Order>) {
  const JsonObjectReader object = node.readObject();
  OutputMessage::Order order;
  order.userId = object.required<std::string>("user_id");
  order.liftId = object.required<std::string>("lift_id");
  order.departure = object.required<std::int64_t>("departure");
  order.destination = object.required<std::int64_t>("destination");
  return order;
}

// Passes the type name that appears in the error description.
CarState fromJson(const JsonNode& node, std::type_identity<CarState>) {
  return readEnum(node, kCarStates, "CarState");
}

DoorState fromJson(const JsonNode& node, std::type_identity<DoorState>) {
  return readEnum(node, kDoorStates, "DoorState");
}

DumpNode dumpNode(const OutputMessage::State& state) {
  // The dump is built from the dotted type name and lower camel-case field names, for example
  // OutputMessage.State with liftId, floor, carState and doorState.
  return DumpNode::structure("OutputMessage.State", {{"liftId", dumpNode(state.liftId)},
                                                     {"floor", dumpNode(state.floor)},
                                                     {"carState", dumpNode(state.carState)},
                                                     {"doorState", dumpNode(state.doorState)}});
}

// The dump shows the table's name, not its wire text: MovingUp dumps as .movingUp but is written
// as "MOVE_UP".
DumpNode dumpNode(CarState carState) {
  return DumpNode::variant("OutputMessage.State.CarState",
                           std::string(caseOf(kCarStates, carState).name));
}

DumpNode dumpNode(DoorState doorState) {
  return DumpNode::variant("OutputMessage.State.DoorState",
                           std::string(caseOf(kDoorStates, doorState).name));
}

}  // namespace drv
