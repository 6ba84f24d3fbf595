#pragma once

#include <string_view>

#include "base/line_writer.h"
#include "logging/logger.h"

namespace drv {

struct OutputMessage;

// The single writer of the controller's channel: each message goes out as one line of
// compact JSON, whole, even with writers on several threads, and is synchronized with the
// device before the call returns.
//
// A failed write is not the caller's failure: the message is lost and the failure's
// description goes to standard error, because standard output carries JSON lines only. A
// message cut short that way keeps a line of its own: the next one starts on a new line.
// The caller learns of a message that is not pure ASCII ("Couldn't encode output
// message", nothing written) and of a failed synchronization (Error with the errno text).
class ConsoleOutput {
 public:
  // Tests hand in writers of their own.
  explicit ConsoleOutput(Logger logger, LineWriter& out = standardOutput(),
                         LineWriter& err = standardError());

  void writeStdout(const OutputMessage& message);
  // The info message: the driver's name, version and the commands it carries out.
  void sendInfo();

 private:
  // Reports a failed write, `error` when not 0, on standard error.
  void report(int error);
  void synchronize();

  Logger logger_;
  LineWriter& out_;
  LineWriter& err_;
};

}  // namespace drv
