#include "tarvik/user_type.h"

#include <string>

namespace drv::Tarvik {

std::optional<UserType> userTypeFromValue(std::int64_t value) {
  if (value < static_cast<std::int64_t>(UserType::Ordinary) ||
      value > static_cast<std::int64_t>(UserType::Escort))
    return std::nullopt;
  return static_cast<UserType>(value);
}

UserType fromJson(const JsonNode& node, std::type_identity<UserType>) {
  const std::int64_t value = node.readInt64();
  const auto userType = userTypeFromValue(value);
  if (!userType)
    node.fail(JsonErrorKind::DataCorrupted,
              "Cannot initialize UserType from invalid Int value " + std::to_string(value));
  return *userType;
}

void toJson(JsonWriter& writer, UserType userType) {
  writer.value(static_cast<std::int64_t>(userType));
}

DumpNode dumpNode(UserType userType) {
  static constexpr const char* kCaseNames[] = {"ordinary", "disabled", "vip", "cleaning", "escort"};
  return DumpNode::variant("Tarvik.UserType", kCaseNames[static_cast<std::size_t>(userType)]);
}

}  // namespace drv::Tarvik

namespace drv {

Tarvik::UserType tarvikUserType(UserType userType) {
  switch (userType) {
    case UserType::Ordinary:
      return Tarvik::UserType::Ordinary;
    case UserType::Disabled:
      return Tarvik::UserType::Disabled;
    case UserType::Vip:
      return Tarvik::UserType::Vip;
    case UserType::Cleaning:
      return Tarvik::UserType::Cleaning;
    case UserType::Escort:
      return Tarvik::UserType::Escort;
  }
  return Tarvik::UserType::Ordinary;  // unreachable: the switch covers every case
}

}  // namespace drv
