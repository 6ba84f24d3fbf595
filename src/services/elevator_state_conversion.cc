/*
 * Converts the server's status response into the controller's per-lift states. Each elevator's
 * server floor goes through realFloor against the combined floor list; for example, floor 3 with
 * floors {1, 2, 5} gives real floor 5. Its index goes through liftByIndex to find the lift id.
 */
#include "services/elevator_state_conversion.h"

#include <string>

#include "config/floor_mapping.h"
#include "config/lift_group_configuration.h"
#include "logging/logger.h"
#include "tarvik/status.h"

namespace drv {

namespace {

using CarState = OutputMessage::State::CarState;
using DoorState = OutputMessage::State::DoorState;

CarState carState(const Tarvik::ElevatorState& elevator) {
  // A stopped elevator is Stopped whatever direction it reports; a moving one is MovingDown for
  // any direction other than Up.
  if (!elevator.isMoving)
    return CarState::Stopped;
  return elevator.direction == Tarvik::ElevatorState::Direction::Up ? CarState::MovingUp
                                                                    : CarState::MovingDown;
}

DoorState doorState(const Tarvik::ElevatorState& elevator) {
  // Any door state other than Open is reported as Closed.
  return elevator.doorState == Tarvik::ElevatorState::DoorState::Open ? DoorState::Opened
                                                                      : DoorState::Closed;
}

}  // namespace

std::vector<OutputMessage::State> kelvraState(const Status::Response& response,
                                              const LiftGroupConfiguration& config,
                                              const std::vector<std::int64_t>& floors,
                                              const Logger& logger) {
  std::vector<OutputMessage::State> states;
  states.reserve(response.elevators.size());
  for (const Tarvik::ElevatorState& elevator : response.elevators) {
    const std::optional<std::int64_t> floor = realFloor(floors, elevator.floor);
    if (!floor) {
      logger.error("Could not map Tarvik floor " + std::to_string(elevator.floor) +
                   " to real floor. Skipping.");
      continue;
    }
    const LiftGroupConfiguration::Lift* lift = config.liftByIndex(elevator.elevator);
    // Without a configured lift, the id is the index as text, e.g. "-1".
    states.push_back({lift ? lift->id : std::to_string(elevator.elevator), *floor,
                      carState(elevator), doorState(elevator)});
  }
  return states;
}

}  // namespace drv
