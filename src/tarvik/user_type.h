#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "kelvra/user_type.h"
#include "logging/dump.h"

namespace drv::Tarvik {

// The server's kind of user, sent as the integer value of its case.
enum class UserType : std::int64_t {
  Ordinary = 0,
  Disabled = 1,
  Vip = 2,
  Cleaning = 3,
  Escort = 4,
};

// The kind with this integer value; none outside 0 to 4.
std::optional<UserType> userTypeFromValue(std::int64_t value);

// Any integer outside 0 to 4 is data corrupted.
UserType fromJson(const JsonNode& node, std::type_identity<UserType>);
void toJson(JsonWriter& writer, UserType userType);
DumpNode dumpNode(UserType userType);

}  // namespace drv::Tarvik

namespace drv {

// The controller's kind of user as the server knows it; the two lists match case for case.
Tarvik::UserType tarvikUserType(UserType userType);

}  // namespace drv
