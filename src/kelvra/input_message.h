#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "kelvra/user_type.h"

namespace drv {

class JsonNode;

// A message from the controller, read from one input line: {"type": ..., "data": {...}}.
// The driver only reads these; it never writes one.
struct InputMessage {
  // "call" (and, with the same keys, "send").
  struct Call {
    std::optional<std::string> userId;  // "uid"
    std::optional<UserType> userType;   // "user_type"
    std::string lift;                   // "lift_id": the controller's lift id
    std::int64_t floor = 0;             // "floor": a controller floor
    bool operator==(const Call&) const = default;
  };
  struct Send {
    std::optional<std::string> userId;  // "uid"
    std::optional<UserType> userType;   // "user_type"
    std::string lift;                   // "lift_id"
    std::int64_t floor = 0;             // "floor"
    bool operator==(const Send&) const = default;
  };
  struct Door {
    std::optional<std::string> userId;  // "uid"
    std::optional<UserType> userType;   // "user_type"
    std::string lift;                   // "lift_id"
    bool open = false;                  // "open"
    bool operator==(const Door&) const = default;
  };
  // A user asks for a lift from `departure` to `destination` (controller floors).
  struct Move {
    std::optional<std::string> userId;  // "uid": as the controller knows the user
    std::optional<UserType> userType;   // "user_type"
    std::optional<std::string> lift;    // "lift_id"
    std::int64_t departure = 0;         // "departure": where the user boards
    std::int64_t destination = 0;       // "destination": where the user wants to go
    bool operator==(const Move&) const = default;
  };
  // Floors to show on one destination-dispatch panel. Also built for each panel on the
  // departure floor of a "move".
  struct ShowMask {
    std::string userId;                      // "uid"
    UserType userType = UserType::Ordinary;  // "user_type"
    std::string panelId;                     // "panel_id"
    std::int64_t mainFloor = 0;              // "main_floor": the floor the panel stands on
    std::vector<std::int64_t> mask;          // "mask": controller floors to show, maybe none
    bool operator==(const ShowMask&) const = default;
  };
  // "info" carries nothing: its "data", if any, is never looked at.
  struct Info {
    bool operator==(const Info&) const = default;
  };

  // The cases in the order of their kinds; dispatch with std::visit or kind().
  using Payload = std::variant<Call, Send, Door, Move, ShowMask, Info>;
  enum class Kind { Call, Send, Door, Move, ShowMask, Info };

  Kind kind() const { return static_cast<Kind>(payload.index()); }
  bool operator==(const InputMessage&) const = default;

  Payload payload;
};

// Reads the envelope, then (unless the type is "info") the payload of its type, key by key
// in declared order. Throws JsonError at the first key that fails; a "type" text outside
// the six is data corrupted.
InputMessage fromJson(const JsonNode& node, std::type_identity<InputMessage>);

}  // namespace drv
