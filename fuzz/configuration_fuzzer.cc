// Fuzzes the configuration reader: the file text is decoded as a LiftGroupConfiguration, on both of
// the JSON reader's routes, which must agree; a configuration that reads must give a combined floor
// list the server numbering can work with, and must write back to the same configuration.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "config/floor_mapping.h"
#include "config/lift_group_configuration.h"
#include "fuzz_checks.h"

namespace drv {

namespace {

bool listsFloor(const LiftGroupConfiguration& config, std::int64_t floor) {
  return std::ranges::any_of(config.lifts, [floor](const auto& lift) {
    return std::ranges::count(lift.allowed, floor) + std::ranges::count(lift.tech, floor) > 0;
  });
}

// Ascending without repeats, holding exactly the lifts' allowed and tech floors, and each
// floor's server number leads back to it.
void checkFloors(const LiftGroupConfiguration& config) {
  const std::vector<std::int64_t> floors = config.combinedFloors();
  fuzzCheck(std::ranges::adjacent_find(floors, std::greater_equal<>()) == floors.end(),
            "combined floors ascend without repeats");
  for (const auto& lift : config.lifts)
    for (const auto* list : {&lift.allowed, &lift.tech})
      for (const std::int64_t floor : *list)
        fuzzCheck(std::ranges::binary_search(floors, floor), "combined floors hold every floor");
  for (const std::int64_t floor : floors) {
    fuzzCheck(listsFloor(config, floor), "combined floors hold only the lifts' floors");
    const auto number = serverFloorNumber(floors, floor);
    fuzzCheck(number && realFloor(floors, *number) == floor, "server floor number maps back");
  }
  fuzzCheck(
      !realFloor(floors, 0) && !realFloor(floors, static_cast<std::int64_t>(floors.size()) + 1),
      "server floor numbers outside the list map to nothing");
}

void checkLifts(const LiftGroupConfiguration& config) {
  const auto count = static_cast<std::int64_t>(config.lifts.size());
  fuzzCheck(!config.liftByIndex(-1) && !config.liftByIndex(count), "no lift outside the list");
  if (count > 0)
    fuzzCheck(config.liftByIndex(count - 1) == &config.lifts.back(), "last lift by index");
}

}  // namespace

}  // namespace drv

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<drv::LiftGroupConfiguration> config;
  try {
    config = drv::decodeOnBothRoutes<drv::LiftGroupConfiguration>(text);
  } catch (const drv::JsonError&) {
    drv::checkFailure(std::current_exception());
    return 0;
  }
  drv::checkFloors(*config);
  drv::checkLifts(*config);
  drv::checkRoundTrip(*config);
  return 0;
}
