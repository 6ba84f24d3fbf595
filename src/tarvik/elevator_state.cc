/*
 * Converts ElevatorState to and from its JSON object and into a dump tree. Direction and door use
 * the same text pairs in both directions, so whatever toJson writes reads back. Reading turns any
 * other text into a data-corrupted failure through the node. "orders" is optional when reading and
 * is left out when writing if it is none.
 */
#include "tarvik/elevator_state.h"

#include <string>
#include <string_view>

namespace drv::Tarvik {
namespace {

using Direction = ElevatorState::Direction;
using DoorState = ElevatorState::DoorState;

// Every value other than Up writes "down"; with only two enumerators, this is exact.
std::string_view directionText(Direction direction) {
  return direction == Direction::Up ? "up" : "down";
}

std::string_view doorStateText(DoorState doorState) {
  return doorState == DoorState::Open ? "open" : "close";
}

// Matching is exact and case-sensitive, so "Up" or "closed" fails through failInvalidEnumText.
Direction readDirection(const JsonNode& node) {
  const std::string text = node.readString();
  if (text == "up")
    return Direction::Up;
  if (text == "down")
    return Direction::Down;
  node.failInvalidEnumText("Direction", text);
}

DoorState readDoorState(const JsonNode& node) {
  const std::string text = node.readString();
  if (text == "open")
    return DoorState::Open;
  if (text == "close")
    return DoorState::Close;
  node.failInvalidEnumText("DoorState", text);
}

}  // namespace

ElevatorState fromJson(const JsonNode& node, std::type_identity<ElevatorState>) {
  const JsonObjectReader object = node.readObject();
  ElevatorState state;
  // The untyped required hands back the key's node, so a bad enum text fails at that key.
  state.direction = readDirection(object.required("direction"));
  state.doorState = readDoorState(object.required("door"));
  state.elevator = object.required<std::int64_t>("elevator");
  state.floor = object.required<std::int64_t>("floor");
  state.isMoving = object.required<bool>("run");
  // An absent or null key reads as none, while [] reads as an empty list, which stays distinct
  // from none.
  state.orders = object.optional<std::vector<std::int64_t>>("orders");
  return state;
}

void toJson(JsonWriter& writer, const ElevatorState& state) {
  writer.beginObject();
  writer.key("direction");
  writer.value(directionText(state.direction));
  writer.key("door");
  writer.value(doorStateText(state.doorState));
  writer.key("elevator");
  writer.value(state.elevator);
  writer.key("floor");
  writer.value(state.floor);
  writer.key("run");
  writer.value(state.isMoving);
  // The key is written only when orders is present, so a state decoded without orders encodes back
  // without the key.
  if (state.orders) {
    writer.key("orders");
    writer.beginArray();
    for (const std::int64_t order : *state.orders)
      writer.value(order);
    writer.endArray();
  }
  writer.endObject();
}

// Enums dump as variants named by their wire texts; orders dumps as some or nil.
DumpNode dumpNode(const ElevatorState& state) {
  return DumpNode::structure(
      "Tarvik.ElevatorState",
      {{"direction", dumpNode(state.direction)},
       {"doorState", dumpNode(state.doorState)},
       {"elevator", drv::dumpNode(state.elevator)},
       {"floor", drv::dumpNode(state.floor)},
       {"isMoving", drv::dumpNode(state.isMoving)},
       {"orders", state.orders ? DumpNode::some(drv::dumpNode(*state.orders)) : DumpNode::nil()}});
}

DumpNode dumpNode(Direction direction) {
  return DumpNode::variant("Tarvik.ElevatorState.Direction", std::string(directionText(direction)));
}

DumpNode dumpNode(DoorState doorState) {
  return DumpNode::variant("Tarvik.ElevatorState.DoorState", std::string(doorStateText(doorState)));
}

}  // namespace drv::Tarvik
