/*
 * Checks how LiftGroupConfiguration builds the combined floor list, and how serverFloorNumber and
 * realFloor map along it, including absent floors and empty lists.
 */
#include "config/floor_mapping.h"

#include <gtest/gtest.h>

#include "config/lift_group_configuration.h"

namespace drv {
namespace {

// Only the four floor lists vary; id, name and type are fixed because no test here reads them.
LiftGroupConfiguration::Lift liftWith(std::vector<std::int64_t> allowed,
                                      std::vector<std::int64_t> tech,
                                      std::vector<std::int64_t> vip = {},
                                      std::vector<std::int64_t> lobby = {}) {
  return {"id",           "name",          LiftType::Passenger, std::move(allowed), std::move(tech),
          std::move(vip), std::move(lobby)};
}

// The expected lists come out sorted with repeats removed, whatever the order inside or across
// lifts, and vip and lobby floors never appear in them.
TEST(FloorMapping, CombinedFloorsUniteAllowedAndTechInOrder) {
  struct Case {
    const char* why;
    std::vector<LiftGroupConfiguration::Lift> lifts;
    std::vector<std::int64_t> floors;
  };
  const Case cases[] = {
      {"two lifts", {liftWith({3, 1, 2}, {0}), liftWith({5, 3}, {})}, {0, 1, 2, 3, 5}},
      {"negative floors first", {liftWith({1}, {-1, -2})}, {-2, -1, 1}},
      {"vip and lobby take no part", {liftWith({1}, {}, {7}, {8})}, {1}},
      {"repeats stand once", {liftWith({2, 2, 1}, {1}), liftWith({2}, {2})}, {1, 2}},
      {"no lifts", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(LiftGroupConfiguration{c.lifts}.combinedFloors(), c.floors);
  }
}

// With {0, 1, 2, 3, 5}, the missing floor 4 has no server number, and server numbers 0, -1 and 6
// fall outside 1..5. Empty lists give none in both directions.
TEST(FloorMapping, MapsBothWaysAlongTheFloorList) {
  const std::vector<std::int64_t> floors = {0, 1, 2, 3, 5};
  EXPECT_EQ(serverFloorNumber(floors, 0), 1);
  EXPECT_EQ(serverFloorNumber(floors, 3), 4);
  EXPECT_EQ(serverFloorNumber(floors, 5), 5);
  EXPECT_EQ(serverFloorNumber(floors, 4), std::nullopt);
  EXPECT_EQ(realFloor(floors, 5), 5);
  EXPECT_EQ(realFloor(floors, 1), 0);
  EXPECT_EQ(realFloor(floors, 0), std::nullopt);
  EXPECT_EQ(realFloor(floors, 6), std::nullopt);
  EXPECT_EQ(realFloor(floors, -1), std::nullopt);
  EXPECT_EQ(serverFloorNumber({-2, -1, 1}, -2), 1);
  EXPECT_EQ(serverFloorNumber({}, 0), std::nullopt);
  EXPECT_EQ(realFloor({}, 1), std::nullopt);
}

}  // namespace
}  // namespace drv
