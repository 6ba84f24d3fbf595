#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace drv {

// The server numbers floors 1, 2, 3... along the combined floor list `floors`
// (LiftGroupConfiguration::combinedFloors()).

// 1 + the first position of `realFloor` in `floors`, or none when it is not listed.
std::optional<std::int64_t> serverFloorNumber(const std::vector<std::int64_t>& floors,
                                              std::int64_t realFloor);
// The entry at position `serverFloorNumber` - 1, or none outside 1..floors.size().
std::optional<std::int64_t> realFloor(const std::vector<std::int64_t>& floors,
                                      std::int64_t serverFloorNumber);

}  // namespace drv
