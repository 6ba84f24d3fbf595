#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_http_server.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace drv::test {

// One elevator as the fake server reports it.
struct Elevator {
  int index;
  int floor;  // server floor number
  bool isMoving = false;
  const char* direction = "up";
  const char* door = "close";
};

// The body of a successful status answer.
std::string statusBody(const std::vector<Elevator>& elevators);

// Runs the built driver against a FakeHttpServer with a small lift group:
//   lifts A, B, C, all on real floors 0 (tech), 1, 2 and 5, so the server floors are
//   1 -> 0, 2 -> 1, 3 -> 2, 4 -> 5; panels P1 and P2 on floor 1, P3 on floor 5.
class DriverTest : public ::testing::Test {
 protected:
  static constexpr auto kTimeout = std::chrono::seconds(20);
  static const char* const kConfig;

  enum class Log { ToFile, ToStderr };
  // Starts the driver with the server's /api URL, the fixture's config, and `options` after
  // the positionals. It logs at trace level into the log file, or at debug level to
  // standard error. `streams` says which standard descriptors it gets closed or non-blocking.
  void start(const std::vector<std::string>& options = {}, const std::string& config = kConfig,
             Log log = Log::ToFile, const ProcessRunner::Options& streams = {});

  // The next line on the driver's standard output; fails the test when none comes.
  std::string nextLine();
  bool writeLine(const std::string& line) { return driver_->writeLine(line); }
  // Closes input and waits for the exit status (none on timeout).
  std::optional<int> finish();
  std::optional<int> waitForExit();
  std::string stderrText();
  // The log file's content (the driver logs at trace level into it).
  std::string logText() const;
  ProcessRunner& driver() { return *driver_; }

  FakeHttpServer server_;
  // The name the driver is given for the server, which listens on 127.0.0.1.
  std::string serverHost_ = "127.0.0.1";
  TempDir dir_;

 private:
  std::unique_ptr<ProcessRunner> driver_;
};

// Controller lines and the driver's expected answers, written as the driver writes them.
std::string stateLine(const std::string& liftId, int floor, const std::string& carState,
                      const std::string& doorState);
std::string orderLine(const std::string& userId, const std::string& liftId, int departure,
                      int destination);
std::string errorLine(const std::string& text);
extern const char* const kNotImplementedLine;
extern const char* const kRefusalLine;

}  // namespace drv::test
