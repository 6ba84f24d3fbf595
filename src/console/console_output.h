#pragma once

#include <mutex>
#include <string_view>

#include "logging/logger.h"

namespace drv {

struct OutputMessage;

// The single writer of the controller's channel: each message goes out as one line of
// compact JSON, whole, even with writers on several threads, and is synchronized with the
// device before the call returns.
//
// A failed write is not the caller's failure: the message is lost and the failure's
// description goes to standard error, because standard output carries JSON lines only.
// The caller learns of a message that is not pure ASCII ("Couldn't encode output
// message", nothing written) and of a failed synchronization (Error with the errno text).
class ConsoleOutput {
 public:
  // `stdoutFd` and `stderrFd` are not owned; tests hand in pipes.
  explicit ConsoleOutput(Logger logger, int stdoutFd = 1, int stderrFd = 2);

  void writeStdout(const OutputMessage& message);
  // The info message: the driver's name, version and the commands it carries out.
  void sendInfo();

 private:
  // Writes all of `bytes`; a failure is reported on standard error only.
  void writeOrReport(std::string_view bytes);
  void synchronize();

  Logger logger_;
  int stdoutFd_;
  int stderrFd_;
  std::mutex mutex_;  // one message at a time on stdoutFd_
};

}  // namespace drv
