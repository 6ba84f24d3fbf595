#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/lift_group_configuration.h"
#include "kelvra/output_message.h"
#include "logging/logger.h"
#include "services/service.h"
#include "services/start_signal.h"

namespace drv {

class ConsoleOutput;
class TarvikClient;

// The state road: once the start signal fires, polls the server for every elevator, pausing
// one interval after each poll, and reports each lift whose state differs from the one last
// accepted for that lift id. A refusal or a failed poll is reported to the controller and
// the polling goes on; only a failure to report a failure ends the service.
class LiftStatePullService : public Service {
 public:
  LiftStatePullService(LiftGroupConfiguration config, const Logger& logger, TarvikClient& client,
                       std::chrono::seconds interval, StartSignal::Receiver stream,
                       ConsoleOutput& console);

  std::string_view name() const override { return "LiftStatePullService"; }
  void run(ServiceContext& context) override;

 private:
  // One status request and its report; throws what the caller reports as a failed poll.
  void pollOnce(ServiceContext& context);
  // True, and the cache updated, when `state` differs from the one last accepted for its
  // lift. The cache changes before the message is written, so a state whose write failed
  // is not written again until it changes.
  bool isChanged(const OutputMessage::State& state);

  LiftGroupConfiguration config_;
  Logger logger_;
  TarvikClient& client_;
  std::chrono::seconds interval_;
  StartSignal::Receiver stream_;
  ConsoleOutput& console_;
  std::vector<std::int64_t> floors_;
  std::map<std::string, OutputMessage::State, std::less<>> cache_;
};

// "5.0 seconds": the interval as the start record shows it.
std::string intervalText(std::chrono::seconds interval);

}  // namespace drv
