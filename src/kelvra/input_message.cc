/*
 * Turns one decoded JSON line from the controller into an InputMessage. fromJson reads the
 * envelope's "type" first and returns at once for "info"; otherwise it reads "data" as an object
 * and hands it to the reader for that kind. Each reader fills its payload key by key in the
 * struct's declared order, so the first bad key in that order is the one reported. A type text
 * outside the table goes to the node's enum failure under the name "MessageType".
 */
#include "kelvra/input_message.h"

#include <array>
#include <string_view>
#include <utility>

#include "json/json_reader.h"

namespace drv {

namespace {

// Only to read "type": the texts of the message kinds, matched exactly.
constexpr std::array<std::pair<std::string_view, InputMessage::Kind>, 6> kMessageTypes = {{
    {"info", InputMessage::Kind::Info},
    {"call", InputMessage::Kind::Call},
    {"send", InputMessage::Kind::Send},
    {"door", InputMessage::Kind::Door},
    {"move", InputMessage::Kind::Move},
    {"show_mask", InputMessage::Kind::ShowMask},
}};

// The text is compared byte for byte with each row, so "MOVE" or "showMask" match nothing. Nothing
// is returned after the failure call, so that call has to end the function.
InputMessage::Kind readMessageType(const JsonNode& node) {
  const std::string text = node.readString();
  for (const auto& [typeText, kind] : kMessageTypes)
    if (typeText == text)
      return kind;
  node.failInvalidEnumText("MessageType", text);
}

// "call" and "send" share one reading.
template <class T>
T readLiftFloor(const JsonObjectReader& data) {
  T payload;
  // An optional key that is absent or null gives nullopt, but a present value of the wrong type or
  // text still fails here, before any later key is looked at.
  payload.userId = data.optional<std::string>("uid");
  payload.userType = data.optional<UserType>("user_type");
  payload.lift = data.required<std::string>("lift_id");
  payload.floor = data.required<std::int64_t>("floor");
  return payload;
}

InputMessage::Door readDoor(const JsonObjectReader& data) {
  InputMessage::Door door;
  door.userId = data.optional<std::string>("uid");
  door.userType = data.optional<UserType>("user_type");
  door.lift = data.required<std::string>("lift_id");
  door.open = data.required<bool>("open");
  return door;
}

InputMessage::Move readMove(const JsonObjectReader& data) {
  InputMessage::Move move;
  move.userId = data.optional<std::string>("uid");
  move.userType = data.optional<UserType>("user_type");
  // Unlike the other payloads, a move may come without "lift_id".
  move.lift = data.optional<std::string>("lift_id");
  move.departure = data.required<std::int64_t>("departure");
  move.destination = data.required<std::int64_t>("destination");
  return move;
}

InputMessage::ShowMask readShowMask(const JsonObjectReader& data) {
  InputMessage::ShowMask showMask;
  // Every show_mask key is required, so a null "uid" fails as a missing value instead of leaving
  // the id empty.
  showMask.userId = data.required<std::string>("uid");
  showMask.userType = data.required<UserType>("user_type");
  showMask.panelId = data.required<std::string>("panel_id");
  showMask.mainFloor = data.required<std::int64_t>("main_floor");
  showMask.mask = data.required<std::vector<std::int64_t>>("mask");
  return showMask;
}

}  // namespace

InputMessage fromJson(const JsonNode& node, std::type_identity<InputMessage>) {
  const JsonObjectReader envelope = node.readObject();
  const InputMessage::Kind kind = readMessageType(envelope.required("type"));
  // Returning before "data" is touched means an info may carry data of any type, or none at all.
  if (kind == InputMessage::Kind::Info)
    return {InputMessage::Info{}};
  // A missing "data" fails as a missing key, null as a missing value, and a non-object as a type
  // mismatch, all with the path "data".
  const JsonObjectReader data = envelope.required("data").readObject();
  switch (kind) {
    case InputMessage::Kind::Call:
      return {readLiftFloor<InputMessage::Call>(data)};
    case InputMessage::Kind::Send:
      return {readLiftFloor<InputMessage::Send>(data)};
    case InputMessage::Kind::Door:
      return {readDoor(data)};
    case InputMessage::Kind::Move:
      return {readMove(data)};
    case InputMessage::Kind::ShowMask:
      return {readShowMask(data)};
    // Info has already returned above; this case and the final return only let the switch cover
    // every kind and give every path a value.
    case InputMessage::Kind::Info:
      break;
  }
  return {InputMessage::Info{}};
}

}  // namespace drv
