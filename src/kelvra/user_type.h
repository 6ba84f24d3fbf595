#pragma once

#include <optional>
#include <string_view>
#include <type_traits>

namespace drv {

class JsonNode;
class JsonWriter;

// The controller's kind of user. A message without one counts as Ordinary.
enum class UserType { Ordinary, Disabled, Vip, Cleaning, Escort };

// The wire text: "ORDINARY", "DISABLED", "VIP", "CLEANING", "ESCORT".
std::string_view userTypeText(UserType type);
// The kind whose text is exactly `text` (same case, no blanks), or none.
std::optional<UserType> userTypeFromText(std::string_view text);

// Reads a JSON string holding one of the texts; another text is data corrupted, another
// kind of value a type mismatch.
UserType fromJson(const JsonNode& node, std::type_identity<UserType>);
void toJson(JsonWriter& writer, UserType type);

}  // namespace drv
