/*
 * Converts real floors to the server's 1-based floor numbers and back, by position in the combined
 * floor list.
 */
#include "config/floor_mapping.h"

#include <algorithm>

namespace drv {

std::optional<std::int64_t> serverFloorNumber(const std::vector<std::int64_t>& floors,
                                              std::int64_t realFloor) {
  const auto found = std::find(floors.begin(), floors.end(), realFloor);
  if (found == floors.end())
    return std::nullopt;
  // find stops at the first match; in {0, 1, 2, 3, 5} floor 3 is at offset 3, giving 4.
  return 1 + (found - floors.begin());
}

std::optional<std::int64_t> realFloor(const std::vector<std::int64_t>& floors,
                                      std::int64_t serverFloorNumber) {
  if (serverFloorNumber < 1 || static_cast<std::uint64_t>(serverFloorNumber) > floors.size())
    return std::nullopt;
  return floors[static_cast<std::size_t>(serverFloorNumber - 1)];
}

}  // namespace drv
