/*
 * Linear scan of an object's members; the earliest duplicate key wins.
 */
#include "json/json_value.h"

namespace drv {

const JsonValue* JsonValue::find(std::string_view key) const {
  for (const auto& [name, value] : asObject())
    if (name == key)
      return &value;
  return nullptr;
}

}  // namespace drv
