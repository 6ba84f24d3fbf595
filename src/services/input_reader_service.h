#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "config/lift_group_configuration.h"
#include "kelvra/input_message.h"
#include "logging/logger.h"
#include "services/service.h"
#include "services/start_signal.h"

namespace drv {

class ConsoleInput;
class ConsoleOutput;
class TarvikClient;

// The command road: reads the controller's messages one line at a time and carries each
// out completely before reading the next. "info" is answered (the first one also lets the
// poller start), "call", "send" and "door" are refused, "move" and "show_mask" go to the
// server. A failed line is logged and answered with an "error" message; only a failure to
// write that answer ends the service.
class InputReaderService : public Service {
 public:
  InputReaderService(StartSignal::Sender continuation, LiftGroupConfiguration config,
                     ConsoleOutput& console, ConsoleInput& input, TarvikClient& client,
                     const Logger& logger);

  std::string_view name() const override { return "InputReaderService"; }
  // Ends at the end of input, and when cancelled or asked to shut down, both noticed only
  // between lines.
  void run(ServiceContext& context) override;

  // Carries out one message; throws its first failure without logging it.
  void processMessage(const InputMessage& message, ServiceContext& context);

 private:
  // "call", "send" and "door" are read in full but not carried out.
  void refuse();
  void processMove(const InputMessage::Move& move, ServiceContext& context);
  void processShowMask(const InputMessage::ShowMask& showMask, ServiceContext& context);
  // Shows the move's destination on each panel in turn; the first failure ends it.
  void signalPanels(const std::vector<LiftGroupConfiguration::DDS>& panels,
                    const InputMessage::Move& move, ServiceContext& context);

  std::optional<StartSignal::Sender> continuation_;
  LiftGroupConfiguration config_;
  ConsoleOutput& output_;
  ConsoleInput& input_;
  TarvikClient& client_;
  Logger logger_;
  std::vector<std::int64_t> floors_;
};

}  // namespace drv
