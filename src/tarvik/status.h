#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "logging/dump.h"
#include "tarvik/elevator_state.h"

// The records of the server's "status" procedure: the state of every elevator.
namespace drv::Status {

struct Request {
  std::int64_t elevator = 0;   // the poller always sends 252
  std::optional<bool> orders;  // written only when present, never as null
  bool operator==(const Request&) const = default;
};

struct Response {
  std::vector<Tarvik::ElevatorState> elevators;  // an empty list is valid
  bool operator==(const Response&) const = default;
};

Request fromJson(const JsonNode& node, std::type_identity<Request>);
void toJson(JsonWriter& writer, const Request& request);
DumpNode dumpNode(const Request& request);

Response fromJson(const JsonNode& node, std::type_identity<Response>);
void toJson(JsonWriter& writer, const Response& response);
DumpNode dumpNode(const Response& response);

}  // namespace drv::Status
