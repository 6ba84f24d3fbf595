#pragma once

#include <cstdint>
#include <type_traits>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "logging/dump.h"

namespace drv::Tarvik {

// A floor as the server knows it. On the wire it is not an object but the array
// [number, flag1, flag2]; the driver always sends flag1 1 and flag2 0.
struct Floor {
  std::int64_t number = 0;  // 1-based server floor number
  std::int64_t flag1 = 0;
  std::int64_t flag2 = 0;
};

// Reads an array of exactly three integers; another length is data corrupted
// ("Array must contain exactly 3 elements").
Floor fromJson(const JsonNode& node, std::type_identity<Floor>);
void toJson(JsonWriter& writer, const Floor& floor);
DumpNode dumpNode(const Floor& floor);

}  // namespace drv::Tarvik
