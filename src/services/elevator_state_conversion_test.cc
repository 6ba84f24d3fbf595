/*
 * Tests kelvraState with three configured lifts sharing floors 1, 2 and 5. One table of server
 * elevators checks floor mapping, lift ids, car and door states, order, and the error records for
 * dropped elevators. A second test covers an empty floor list and an empty response.
 */
#include "services/elevator_state_conversion.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/lift_group_configuration.h"
#include "logging/log_handler.h"
#include "logging/logger.h"
#include "tarvik/status.h"

namespace drv {
namespace {

// Keeps the messages of the records it receives.
class RecordingHandler : public LogHandler {
 public:
  void log(const LogRecord& record) override {
    // The lock guards messages against concurrent log calls.
    std::scoped_lock lock(mutex_);
    messages.emplace_back(record.message);
  }
  std::vector<std::string> messages;

 private:
  std::mutex mutex_;
};

using Direction = Tarvik::ElevatorState::Direction;
using Door = Tarvik::ElevatorState::DoorState;
using CarState = OutputMessage::State::CarState;
using DoorState = OutputMessage::State::DoorState;

LiftGroupConfiguration threeLifts() {
  LiftGroupConfiguration config;
  for (const char* id : {"A", "B", "C"})
    config.lifts.push_back({id, id, LiftType::Passenger, {1, 2, 5}, {}, {}, {}});
  return config;
}

Tarvik::ElevatorState elevator(std::int64_t index, std::int64_t floor, bool isMoving = false,
                               Direction direction = Direction::Up, Door door = Door::Close) {
  // The defaults describe a stopped elevator going up with its door closed; the last field is left
  // empty.
  return {direction, door, index, floor, isMoving, std::nullopt};
}

TEST(ElevatorStateConversion, MapsFloorsLiftsAndStatesInServerOrder) {
  auto handler = std::make_shared<RecordingHandler>();
  const Logger logger("test", handler, LogLevel::Trace);
  const LiftGroupConfiguration config = threeLifts();
  const std::vector<std::int64_t> floors = config.combinedFloors();  // 1, 2, 5
  const Status::Response response{{
      elevator(2, 3, true, Direction::Down, Door::Open),  // the last floor of the list
      elevator(0, 1, false, Direction::Down),             // stopped whatever the direction
      elevator(3, 2, true, Direction::Up),                // no lift at index 3
      elevator(-1, 1),                                    // nor at -1
      elevator(1, 0),                                     // floor 0: dropped
      elevator(1, 4),                                     // one past the list: dropped
      elevator(1, -2),                                    // negative: dropped
  }};
  // Results keep server order. The three dropped elevators leave no entry, and indexes 3 and -1
  // keep their number as the id.
  const std::vector<OutputMessage::State> expected = {
      {"C", 5, CarState::MovingDown, DoorState::Opened},
      {"A", 1, CarState::Stopped, DoorState::Closed},
      {"3", 2, CarState::MovingUp, DoorState::Closed},
      {"-1", 1, CarState::Stopped, DoorState::Closed},
  };
  EXPECT_EQ(kelvraState(response, config, floors, logger), expected);
  // Each dropped elevator leaves one error record, in the order the elevators were met.
  EXPECT_EQ(handler->messages, (std::vector<std::string>{
                                   "Could not map Tarvik floor 0 to real floor. Skipping.",
                                   "Could not map Tarvik floor 4 to real floor. Skipping.",
                                   "Could not map Tarvik floor -2 to real floor. Skipping.",
                               }));
}

TEST(ElevatorStateConversion, EmptyFloorListDropsEveryElevator) {
  auto handler = std::make_shared<RecordingHandler>();
  const Logger logger("test", handler, LogLevel::Trace);
  const Status::Response response{{elevator(0, 1), elevator(1, 1)}};
  // With no floors, no server floor can map, so both elevators are dropped with one error each.
  EXPECT_TRUE(kelvraState(response, threeLifts(), {}, logger).empty());
  EXPECT_EQ(handler->messages.size(), 2u);
  // An empty response gives no states and adds no records, so the count stays at two.
  EXPECT_TRUE(kelvraState(Status::Response{}, threeLifts(), {1}, logger).empty());
  EXPECT_EQ(handler->messages.size(), 2u);
}

}  // namespace
}  // namespace drv
