#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "logging/dump.h"

namespace drv::Tarvik {

// One elevator as the status procedure reports it. Its identity is `elevator`.
struct ElevatorState {
  enum class Direction { Up, Down };     // "up", "down"
  enum class DoorState { Open, Close };  // "open", "close"

  Direction direction = Direction::Up;
  DoorState doorState = DoorState::Close;           // key "door"
  std::int64_t elevator = 0;                        // 0-based index in the configured lift list
  std::int64_t floor = 0;                           // server floor number
  bool isMoving = false;                            // key "run"
  std::optional<std::vector<std::int64_t>> orders;  // read but not used by the driver

  std::int64_t id() const { return elevator; }
  bool operator==(const ElevatorState&) const = default;
};

// Direction and door texts are matched exactly ("Up" or "closed" are data corrupted);
// "orders" absent or null reads as none.
ElevatorState fromJson(const JsonNode& node, std::type_identity<ElevatorState>);
// "orders" is left out when it is none.
void toJson(JsonWriter& writer, const ElevatorState& state);
DumpNode dumpNode(const ElevatorState& state);
DumpNode dumpNode(ElevatorState::Direction direction);
DumpNode dumpNode(ElevatorState::DoorState doorState);

}  // namespace drv::Tarvik
