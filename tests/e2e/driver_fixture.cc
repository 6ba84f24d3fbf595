/*
 * Supports the end-to-end driver tests. It builds fake-server status bodies, starts the driver
 * binary with a generated config file and log options, reads its output lines against a timeout,
 * and builds the JSON lines the controller and driver exchange. start must run first, since
 * nextLine, finish, waitForExit and stderrText all use the process it creates.
 */
#include "e2e/driver_fixture.h"

#include "json/json_writer.h"
#include "tarvik/elevator_state.h"

namespace drv::test {

// Only lift A lists a tech floor, and lift C lists its allowed floors as 5 then 1.
const char* const DriverTest::kConfig = R"({
  "lifts": [
    {"id": "A", "name": "a", "type": "PASSENGER", "allowed": [1, 2, 5], "tech": [0],
     "vip": [], "lobby": []},
    {"id": "B", "name": "b", "type": "PASSENGER", "allowed": [1, 2, 5], "tech": [],
     "vip": [], "lobby": []},
    {"id": "C", "name": "c", "type": "CARGO", "allowed": [5, 1], "tech": [],
     "vip": [], "lobby": []}
  ],
  "panels": [
    {"id": "P1", "name": "p1", "floor": 1, "lifts": ["A"]},
    {"id": "P2", "name": "p2", "floor": 1, "lifts": ["B"]},
    {"id": "P3", "name": "p3", "floor": 5, "lifts": []}
  ]
})";

const char* const kNotImplementedLine = R"({"type":"error","data":"Not implemented"})";
const char* const kRefusalLine = R"({"type":"error","data":"Tarvik server returned result=false"})";

std::string statusBody(const std::vector<Elevator>& elevators) {
  using State = Tarvik::ElevatorState;
  JsonWriter w;
  w.beginObject();
  w.key("result");
  w.value(true);
  w.key("elevators");
  w.beginArray();
  // Any direction other than "up" becomes Down, and any door other than "open" becomes Close. For
  // example, Elevator{0, 1} yields Up, Close, index 0, floor 1, not moving, with the last field
  // empty.
  for (const Elevator& e : elevators)
    toJson(
        w,
        State{std::string_view(e.direction) == "up" ? State::Direction::Up : State::Direction::Down,
              std::string_view(e.door) == "open" ? State::DoorState::Open : State::DoorState::Close,
              e.index, e.floor, e.isMoving, std::nullopt});
  w.endArray();
  w.endObject();
  return w.take();
}

void DriverTest::start(const std::vector<std::string>& options, const std::string& config, Log log,
                       const ProcessRunner::Options& streams) {
  const auto configPath = dir_.writeFile("lift-group.json", config);
  // The host comes from serverHost_, so a test can set it before start to a name that must be
  // looked up, while the port always comes from server_.
  const std::string url = "http://" + serverHost_ + ":" + std::to_string(server_.port()) + "/api";
  std::vector<std::string> arguments = {url, "operator", "secret", "--config-file",
                                        configPath.string()};
  if (log == Log::ToFile)
    arguments.insert(arguments.end(),
                     {"--log-file", (dir_.path() / "driver.log").string(), "--log-level", "trace"});
  else
    arguments.insert(arguments.end(), {"--log-level", "debug"});
  // Test options go last, so a test's own --log-file follows the fixture's logging arguments.
  arguments.insert(arguments.end(), options.begin(), options.end());
  driver_ = std::make_unique<ProcessRunner>(DRV_BINARY_PATH, arguments, streams);
}

std::string DriverTest::nextLine() {
  const auto line = driver_->readLine(ProcessRunner::after(kTimeout));
  // On timeout or end of output, this records a non-fatal failure and returns an empty string, so
  // the test continues and later comparisons fail visibly.
  if (!line) {
    ADD_FAILURE() << "no line from the driver; stderr: " << stderrText();
    return "";
  }
  return *line;
}

std::optional<int> DriverTest::finish() {
  driver_->closeInput();
  return waitForExit();
}

std::optional<int> DriverTest::waitForExit() {
  return driver_->wait(ProcessRunner::after(kTimeout));
}

std::string DriverTest::stderrText() {
  // The short 100 ms deadline collects whatever stderr has arrived without waiting for the process
  // to end.
  return driver_->readAllStderr(ProcessRunner::after(std::chrono::milliseconds(100)));
}

std::string DriverTest::logText() const { return TempDir::readFile(dir_.path() / "driver.log"); }

std::string stateLine(const std::string& liftId, int floor, const std::string& carState,
                      const std::string& doorState) {
  // Tests compare with EXPECT_EQ, so key order and spacing must match the driver byte for byte.
  // For example, ("A", 0, "STOPPED", "DOOR_CLOSED") gives
  // {"type":"state","data":{"lift_id":"A","floor":0,"carstate":"STOPPED","doorstate":"DOOR_CLOSED"}}.
  return R"({"type":"state","data":{"lift_id":")" + liftId + R"(","floor":)" +
         std::to_string(floor) + R"(,"carstate":")" + carState + R"(","doorstate":")" + doorState +
         R"("}})";
}

std::string orderLine(const std::string& userId, const std::string& liftId, int departure,
                      int destination) {
  return R"({"type":"order","data":{"user_id":")" + userId + R"(","lift_id":")" + liftId +
         R"(","departure":)" + std::to_string(departure) + R"(,"destination":)" +
         std::to_string(destination) + "}}";
}

std::string errorLine(const std::string& text) {
  // The text goes through writeJsonString, whereas stateLine and orderLine splice their strings in
  // raw.
  return R"({"type":"error","data":)" + writeJsonString(text) + "}";
}

}  // namespace drv::test
