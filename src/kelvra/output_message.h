#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "logging/dump.h"

namespace drv {

// A message to the controller, written as one JSON line {"type": ..., "data": ...}.
// The driver never reads one back; only State and Order have a reading side, for tests.
struct OutputMessage {
  // The driver introduces itself: {"name", "version", "supported_commands"}.
  struct Info {
    std::string name;
    std::string version;
    std::vector<std::string> supportedCommands;

    bool operator==(const Info&) const = default;
  };

  // Where one lift is and what it does. Equality over all four fields decides whether a
  // lift's state has changed since it was last reported.
  struct State {
    enum class CarState { Stopped, MovingUp, MovingDown };      // "STOPPED", "MOVE_UP", ...
    enum class DoorState { Opening, Opened, Closing, Closed };  // "DOOR_OPENING", ...

    std::string liftId;  // key "lift_id"
    std::int64_t floor = 0;
    CarState carState = CarState::Stopped;    // key "carstate"
    DoorState doorState = DoorState::Closed;  // key "doorstate"

    bool operator==(const State&) const = default;
  };

  // A lift call the server accepted: which lift serves which user between two floors.
  struct Order {
    std::string userId;  // key "user_id"
    std::string liftId;  // key "lift_id"
    std::int64_t departure = 0;
    std::int64_t destination = 0;

    bool operator==(const Order&) const = default;
  };

  // The cases in order: info, state, order, error (whose payload is the error text itself).
  std::variant<Info, State, Order, std::string> payload;

  static OutputMessage info(Info payload) { return {std::move(payload)}; }
  static OutputMessage state(State payload) { return {std::move(payload)}; }
  static OutputMessage order(Order payload) { return {std::move(payload)}; }
  static OutputMessage error(std::string text) { return {std::move(text)}; }

  bool operator==(const OutputMessage&) const = default;
};

// Never fails: the messages hold only texts, integers and lists of texts.
void toJson(JsonWriter& writer, const OutputMessage& message);
void toJson(JsonWriter& writer, const OutputMessage::Info& info);
void toJson(JsonWriter& writer, const OutputMessage::State& state);
void toJson(JsonWriter& writer, const OutputMessage::Order& order);
void toJson(JsonWriter& writer, OutputMessage::State::CarState carState);
void toJson(JsonWriter& writer, OutputMessage::State::DoorState doorState);

// Every key is required; a car or door state text must match exactly (upper case).
// Throw JsonError.
OutputMessage::State fromJson(const JsonNode& node, std::type_identity<OutputMessage::State>);
OutputMessage::Order fromJson(const JsonNode& node, std::type_identity<OutputMessage::Order>);
OutputMessage::State::CarState fromJson(const JsonNode& node,
                                        std::type_identity<OutputMessage::State::CarState>);
OutputMessage::State::DoorState fromJson(const JsonNode& node,
                                         std::type_identity<OutputMessage::State::DoorState>);

DumpNode dumpNode(const OutputMessage::State& state);
DumpNode dumpNode(OutputMessage::State::CarState carState);
DumpNode dumpNode(OutputMessage::State::DoorState doorState);

}  // namespace drv
