#include "services/lift_state_pull_service.h"

#include <algorithm>
#include <exception>

#include "base/error.h"
#include "console/console_output.h"
#include "logging/dump.h"
#include "services/elevator_state_conversion.h"
#include "tarvik/procedure.h"
#include "tarvik/tarvik_client.h"

namespace drv {

namespace {

// Asks the server for all elevators at once.
constexpr std::int64_t kAllElevators = 252;

// Any interval is accepted, but the clock's nanosecond count must not overflow: the pause
// is brought into 0 .. kLongestSleep while it still counts seconds. Below 0, polls follow
// one another without a pause, however far below.
constexpr std::chrono::seconds kLongestSleep = std::chrono::hours(24 * 365 * 100);

std::chrono::seconds pauseFor(std::chrono::seconds interval) {
  return std::clamp(interval, std::chrono::seconds::zero(), kLongestSleep);
}

}  // namespace

std::string intervalText(std::chrono::seconds interval) {
  return std::to_string(interval.count()) + ".0 seconds";
}

LiftStatePullService::LiftStatePullService(LiftGroupConfiguration config, const Logger& logger,
                                           TarvikClient& client, std::chrono::seconds interval,
                                           StartSignal::Receiver stream, ConsoleOutput& console)
    : config_(std::move(config)),
      logger_(logger),
      client_(client),
      interval_(interval),
      stream_(std::move(stream)),
      console_(console),
      floors_(config_.combinedFloors()) {}

void LiftStatePullService::run(ServiceContext& context) {
  logger_.debug("Waiting for info message to start");
  // Whatever ends the wait (true, false, the end of the channel, a stop request) starts
  // the loop, whose test then decides.
  stream_.receive(context);
  logger_.debug("Starting pulling " + client_.baseUrl().text() + " with interval " +
                intervalText(interval_));
  while (!context.shouldStop()) {
    try {
      pollOnce(context);
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      if (logger_.isEnabled(LogLevel::Error))
        logger_.error("Error while pulling", {{"error", dump(failure)}});
      // A failure to report the failure ends the service.
      console_.writeStdout(OutputMessage::error(describe(failure)));
    }
    if (!context.sleepFor(pauseFor(interval_)))
      return;
  }
}

void LiftStatePullService::pollOnce(ServiceContext& context) {
  logger_.trace("Requesting state");
  const auto result = client_.call(procedures::status, Status::Request{kAllElevators, std::nullopt},
                                   context.cancellationToken());
  if (logger_.isEnabled(LogLevel::Trace))
    logger_.trace("Got response", {{"response", dump(result)}});
  if (!result.isSuccess()) {
    // The server's own text is only in the trace record above.
    console_.writeStdout(OutputMessage::error("Tarvik server returned result=false"));
    return;
  }
  for (const OutputMessage::State& state : kelvraState(result.payload(), config_, floors_, logger_))
    if (isChanged(state))
      console_.writeStdout(OutputMessage::state(state));
}

bool LiftStatePullService::isChanged(const OutputMessage::State& state) {
  const auto found = cache_.find(state.liftId);
  if (found != cache_.end() && found->second == state)
    return false;
  cache_.insert_or_assign(state.liftId, state);
  return true;
}

}  // namespace drv
