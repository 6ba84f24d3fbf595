#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "logging/dump.h"
#include "tarvik/floor.h"
#include "tarvik/user_type.h"

// The records of the server's "open_pnl" procedure: a floor mask shown on one panel.
namespace drv::OpenPanel {

struct Request {
  std::string userId;               // "user_id"
  Tarvik::UserType userType{};      // "user_type"
  std::int64_t mainFloor = 0;       // "main_floor", a bare server floor number
  std::string panelId;              // "pnl_id"
  std::vector<Tarvik::Floor> mask;  // "pnl_mask", written as [] when empty
};

// The server's acceptance carries nothing: reading asks for no key, writing gives {}.
struct Response {};

Request fromJson(const JsonNode& node, std::type_identity<Request>);
void toJson(JsonWriter& writer, const Request& request);
DumpNode dumpNode(const Request& request);

Response fromJson(const JsonNode& node, std::type_identity<Response>);
void toJson(JsonWriter& writer, const Response& response);
DumpNode dumpNode(const Response& response);

}  // namespace drv::OpenPanel
