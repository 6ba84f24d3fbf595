#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "logging/dump.h"
#include "tarvik/floor.h"
#include "tarvik/user_type.h"

// The records of the server's "call_elv" procedure: a lift call from one floor to another.
namespace drv::Call {

struct Request {
  std::string userId;              // "user_id"
  Tarvik::UserType userType{};     // "user_type"
  Tarvik::Floor sourceFloor;       // "source_floor"
  Tarvik::Floor destinationFloor;  // "destination_floor"
};

struct Response {
  std::int64_t elevator = 0;  // 0-based index of the lift that serves the call
  bool operator==(const Response&) const = default;
};

Request fromJson(const JsonNode& node, std::type_identity<Request>);
void toJson(JsonWriter& writer, const Request& request);
DumpNode dumpNode(const Request& request);

Response fromJson(const JsonNode& node, std::type_identity<Response>);
void toJson(JsonWriter& writer, const Response& response);
DumpNode dumpNode(const Response& response);

}  // namespace drv::Call
