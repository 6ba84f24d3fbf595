/*
 * Maps each UserType to its upper-case wire text through one table, and builds both the reverse
 * lookup and the JSON read and write on those two conversions.
 */
#include "kelvra/user_type.h"

#include <array>
#include <utility>

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace drv {

namespace {

constexpr std::array<std::pair<UserType, std::string_view>, 5> kTexts = {{
    {UserType::Ordinary, "ORDINARY"},
    {UserType::Disabled, "DISABLED"},
    {UserType::Vip, "VIP"},
    {UserType::Cleaning, "CLEANING"},
    {UserType::Escort, "ESCORT"},
}};

}  // namespace

std::string_view userTypeText(UserType type) {
  // The enumerator's value is the table index, so the rows must stay in declaration order, from
  // Ordinary at 0 to Escort at 4.
  return kTexts[static_cast<std::size_t>(type)].second;
}

std::optional<UserType> userTypeFromText(std::string_view text) {
  for (const auto& [type, typeText] : kTexts)
    if (typeText == text)
      return type;
  return std::nullopt;
}

UserType fromJson(const JsonNode& node, std::type_identity<UserType>) {
  const std::string text = node.readString();
  const auto type = userTypeFromText(text);
  if (!type)
    node.failInvalidEnumText("UserType", text);
  return *type;
}

void toJson(JsonWriter& writer, UserType type) { writer.value(userTypeText(type)); }

}  // namespace drv
