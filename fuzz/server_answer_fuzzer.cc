// Fuzzes the reader of the server's answers: the body is read as the answer of each of the three
// procedures the driver calls, on both of the JSON reader's routes, which must agree. A success is
// dumped as the log dumps it and must write back to the same record; a status success also goes
// through the conversion to the controller's lift states, against a small lift group.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/lift_group_configuration.h"
#include "fuzz_checks.h"
#include "logging/dump.h"
#include "services/elevator_state_conversion.h"
#include "tarvik/call.h"
#include "tarvik/open_panel.h"
#include "tarvik/response.h"
#include "tarvik/status.h"

namespace drv {

namespace {

// Two lifts over floors -1..3; floor 3 is a tech floor of the second lift only.
const LiftGroupConfiguration& liftGroup() {
  static const LiftGroupConfiguration config{
      .lifts = {{.id = "L1", .name = "Left", .allowed = {-1, 0, 1, 2}},
                {.id = "L2", .name = "Right", .allowed = {0, 1, 2}, .tech = {3}}},
  };
  return config;
}

void checkLiftStates(const Status::Response& status) {
  static const std::vector<std::int64_t> floors = liftGroup().combinedFloors();
  const std::vector<OutputMessage::State> states =
      kelvraState(status, liftGroup(), floors, renderingLogger());
  fuzzCheck(states.size() <= status.elevators.size(), "no more states than elevators");
  for (const auto& state : states) {
    fuzzCheck(std::ranges::binary_search(floors, state.floor), "a state's floor is configured");
    fuzzCheck(isAscii(encodeJson(OutputMessage::state(state))), "a state message is ASCII");
  }
  fuzzCheck(!dumpText(dumpNode(states)).empty(), "states dump");
}

// Reads `body` as the answer to a procedure whose response record is Payload; `use` gets
// the payload of a success.
template <class Payload, class Use>
void readAnswer(std::string_view body, Use use) {
  std::optional<Tarvik::Response<Payload>> response;
  try {
    response = decodeOnBothRoutes<Tarvik::Response<Payload>>(body);
  } catch (const JsonError&) {
    checkFailure(std::current_exception());
    return;
  }
  fuzzCheck(!dumpText(Tarvik::dumpNode(*response)).empty(), "answer dump");
  if (!response->isSuccess())
    return;
  checkRoundTrip(response->payload());
  use(response->payload());
}

}  // namespace

}  // namespace drv

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  drv::readAnswer<drv::Status::Response>(body, drv::checkLiftStates);
  drv::readAnswer<drv::Call::Response>(body, [](const auto&) {});
  drv::readAnswer<drv::OpenPanel::Response>(body, [](const auto&) {});
  return 0;
}
