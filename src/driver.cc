#include "driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "base/errno_text.h"
#include "base/error.h"
#include "base/unique_fd.h"
#include "cli/command_line.h"
#include "config/lift_group_configuration.h"
#include "console/console_input.h"
#include "console/console_output.h"
#include "http/curl_http_client.h"
#include "json/json_reader.h"
#include "logging/file_log_handler.h"
#include "logging/logger.h"
#include "logging/stderr_log_handler.h"
#include "services/input_reader_service.h"
#include "services/lift_state_pull_service.h"
#include "services/service_group.h"
#include "services/start_signal.h"
#include "tarvik/async_tarvik_client.h"

namespace drv {
namespace {

constexpr std::string_view kLoggerLabel = "tarvik-lift-drv";

// The one logger every component logs through. With a log file its records are appended
// there; otherwise they go to standard error, never to standard output, which belongs to
// the controller.
Logger createLogger(const Entrypoint& entrypoint) {
  std::shared_ptr<LogHandler> handler;
  if (entrypoint.logFile)
    handler = std::make_shared<FileLogHandler>(std::string(kLoggerLabel), *entrypoint.logFile);
  else
    handler = std::make_shared<StderrLogHandler>();
  return Logger(std::string(kLoggerLabel), std::move(handler), entrypoint.logLevel);
}

std::string readWholeFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.isOpen())
    throw Error("Couldn't open file " + path + ": " + errnoText(errno));
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0)
      return content;
    if (got < 0) {
      if (errno == EINTR)
        continue;
      throw Error("Couldn't read file " + path + ": " + errnoText(errno));
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

// The lift group, read once. The controller hears of a missing or bad file before the
// driver stops; a failure to tell it changes nothing.
LiftGroupConfiguration readConfiguration(const Entrypoint& entrypoint, ConsoleOutput& output) {
  try {
    return decodeJson<LiftGroupConfiguration>(readWholeFile(entrypoint.configFile));
  } catch (...) {
    try {
      output.writeStdout(
          OutputMessage::error("Couldn't read configuration file " + entrypoint.configFile));
    } catch (...) {
    }
    throw;
  }
}

// A driver that does not wait for the controller's "info" introduces itself first and lets
// the poller start at once; a failure to introduce itself fails start-up.
void introduceDriver(const Entrypoint& entrypoint, ConsoleOutput& output,
                     StartSignal::Sender& start) {
  if (entrypoint.waitForInfo)
    return;
  output.sendInfo();
  start.send(true);
  start.close();
}

}  // namespace

void runDriver(const Entrypoint& entrypoint) {
  // JSON is written and read by free functions (encodeJson, decodeJson) with fixed
  // settings, so there are no reader and writer objects to create first.
  const Logger logger = createLogger(entrypoint);
  ConsoleOutput output(logger);
  ConsoleInput input(logger);
  const LiftGroupConfiguration config = readConfiguration(entrypoint, output);

  // One HTTP client for the process; the services that use it end before it does.
  CurlHttpClient httpClient;
  AsyncTarvikClient client(entrypoint.address, entrypoint.user, entrypoint.password, httpClient,
                           logger);

  StartSignal startSignal;
  StartSignal::Sender start = startSignal.sender();
  introduceDriver(entrypoint, output, start);

  LiftStatePullService poller(config, logger, client, std::chrono::seconds(entrypoint.interval),
                              startSignal.receiver(), output);
  InputReaderService reader(std::move(start), config, output, input, client, logger);

  // The input reader first: on SIGTERM the poller is asked to end first.
  ServiceGroup group({&reader, &poller}, logger);
  group.run();
}

}  // namespace drv
