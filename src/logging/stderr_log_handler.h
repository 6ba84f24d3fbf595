#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "logging/log_handler.h"

namespace drv {

// The handler used when no log file is given: one line per record on standard error,
//   2024-05-01T12:00:00+0200 info tarvik-lift-drv: key=value [source] message
// with local time to the second, the level in lower case, the logger's label and the
// merged metadata sorted by key. Each line goes out in one write, so lines from several
// threads never mix.
class StderrLogHandler : public LogHandler {
 public:
  // `fd` is the descriptor written to; standard error unless a test gives another.
  explicit StderrLogHandler(int fd = 2) : fd_(fd) {}

  void log(const LogRecord& record) override;

  // The line written for `record`, with `timestamp` as its first field.
  std::string formatLine(const LogRecord& record, std::string_view timestamp) const;

 private:
  int fd_;
  std::mutex mutex_;  // one line at a time on fd_
};

}  // namespace drv
