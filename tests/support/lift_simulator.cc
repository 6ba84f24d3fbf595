/*
 * Installs itself as the server's handler and answers by query item. "status" reports every lift,
 * "call_elv" decodes a call and queues it on the nearest lift, "open_pnl" always succeeds, and
 * anything else is refused with a JSON error. Time is counted in whole steps since lastStep_ and
 * applied lazily under mutex_ whenever a status or a call arrives. Each lift serves its stops in
 * the order they were queued.
 */
#include "support/lift_simulator.h"

#include <cstdlib>
#include <exception>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "tarvik/call.h"
#include "tarvik/elevator_state.h"

namespace drv::test {

namespace {

FakeHttpServer::Response jsonAnswer(std::string body) {
  FakeHttpServer::Response response;
  response.headers = {{"Content-Type", "application/json"}};
  response.body = std::move(body);
  return response;
}

FakeHttpServer::Response refusal(const std::string& text) {
  JsonWriter writer;
  writer.beginObject();
  writer.key("result");
  writer.value(false);
  writer.key("error");
  writer.value(text);
  writer.endObject();
  return jsonAnswer(writer.take());
}

}  // namespace

// The server keeps a handler that points to this object, so the simulator must outlive every
// request the server answers. step must be positive, or advance never finishes.
LiftSimulator::LiftSimulator(FakeHttpServer& server, int liftCount, std::int64_t floorCount,
                             std::chrono::milliseconds step)
    : floorCount_(floorCount),
      step_(step),
      lifts_(static_cast<std::size_t>(liftCount)),
      lastStep_(std::chrono::steady_clock::now()) {
  // Spread the lifts over the building so the first report is not all on floor 1.
  for (std::size_t i = 0; i < lifts_.size(); ++i)
    lifts_[i].floor = 1 + static_cast<std::int64_t>(i) * (floorCount - 1) /
                              std::max<std::int64_t>(1, liftCount - 1);
  server.setHandler([this](const FakeHttpServer::Request& request) { return answer(request); });
}

FakeHttpServer::Response LiftSimulator::answer(const FakeHttpServer::Request& request) {
  // queryValue needs a value, so "?status" alone is refused and "?status=1" is answered. "status"
  // is checked before the others.
  if (request.queryValue("status"))
    return status();
  if (const auto text = request.queryValue("call_elv"))
    return call(*text);
  if (request.queryValue("open_pnl"))
    return jsonAnswer(R"({"result":true})");
  return refusal("Unknown procedure");
}

FakeHttpServer::Response LiftSimulator::status() {
  std::scoped_lock lock(mutex_);
  advance();
  JsonWriter writer;
  writer.beginObject();
  writer.key("result");
  writer.value(true);
  writer.key("elevators");
  writer.beginArray();
  for (std::size_t i = 0; i < lifts_.size(); ++i) {
    const Lift& lift = lifts_[i];
    using State = Tarvik::ElevatorState;
    toJson(writer, State{lift.isGoingUp ? State::Direction::Up : State::Direction::Down,
                         lift.isDoorOpen ? State::DoorState::Open : State::DoorState::Close,
                         static_cast<std::int64_t>(i), lift.floor, lift.isMoving, std::nullopt});
  }
  writer.endArray();
  writer.endObject();
  return jsonAnswer(writer.take());
}

FakeHttpServer::Response LiftSimulator::call(const std::string& requestText) {
  Call::Request request;
  // Decoding and floor checks happen before the lock is taken; a decoding error's message becomes
  // the refusal text.
  try {
    request = decodeJson<Call::Request>(requestText);
  } catch (const std::exception& e) {
    return refusal(e.what());
  }
  const std::int64_t from = request.sourceFloor.number;
  const std::int64_t to = request.destinationFloor.number;
  if (from < 1 || from > floorCount_ || to < 1 || to > floorCount_)
    return refusal("No such floor");

  std::scoped_lock lock(mutex_);
  advance();
  std::size_t nearest = 0;
  for (std::size_t i = 1; i < lifts_.size(); ++i) {
    // The cost is the distance plus 2 for each queued stop, and ties keep the lower index. Lift 0
    // on floor 5 with 2 stops costs 6 for a call from floor 3, the same as an idle lift 1 on floor
    // 9, so lift 0 is chosen.
    const auto distance = [&](const Lift& lift) {
      return std::llabs(lift.floor - from) + 2 * static_cast<long long>(lift.stops.size());
    };
    if (distance(lifts_[i]) < distance(lifts_[nearest]))
      nearest = i;
  }
  // Both floors are queued even if the lift is already there; it still stops and opens its doors
  // for one step.
  lifts_[nearest].stops.push_back(from);
  lifts_[nearest].stops.push_back(to);
  return jsonAnswer(R"({"result":true,"elevator":)" + std::to_string(nearest) + "}");
}

void LiftSimulator::advance() {
  const auto now = std::chrono::steady_clock::now();
  // lastStep_ moves forward by whole steps rather than being set to now, so leftover time carries
  // over. With a 100 ms step and 250 ms elapsed, two steps run and 50 ms remain.
  while (now - lastStep_ >= step_) {
    lastStep_ += step_;
    for (Lift& lift : lifts_)
      step(lift);
  }
}

// Each step does one thing. It closes open doors, idles with no stops, opens the doors at the
// first stop and drops it, or moves one floor toward it. For example, a lift on floor 2 with stop
// 4 reaches floor 3, then floor 4 still moving, then stops there with doors open, and then closes
// them.
void LiftSimulator::step(Lift& lift) {
  if (lift.isDoorOpen) {
    lift.isDoorOpen = false;
    return;
  }
  if (lift.stops.empty()) {
    lift.isMoving = false;
    return;
  }
  const std::int64_t target = lift.stops.front();
  if (target == lift.floor) {
    lift.stops.pop_front();
    lift.isMoving = false;
    lift.isDoorOpen = true;
    return;
  }
  lift.isGoingUp = target > lift.floor;
  lift.isMoving = true;
  lift.floor += lift.isGoingUp ? 1 : -1;
}

}  // namespace drv::test
