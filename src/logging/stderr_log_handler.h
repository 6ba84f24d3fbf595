#pragma once

#include <string>
#include <string_view>

#include "base/line_writer.h"
#include "logging/log_handler.h"

namespace drv {

// The handler used when no log file is given: one line per record on standard error,
//   2024-05-01T12:00:00+0200 info tarvik-lift-drv: key=value [source] message
// with local time to the second, the level in lower case, the logger's label and the
// merged metadata sorted by key. Each line goes out whole in one turn of standard error's
// writer, which every other writer there shares, so lines never mix.
class StderrLogHandler : public LogHandler {
 public:
  // `out` is standard error's writer unless a test gives another.
  explicit StderrLogHandler(LineWriter& out = standardError()) : out_(out) {}

  void log(const LogRecord& record) override;

  // The line written for `record`, with `timestamp` as its first field.
  std::string formatLine(const LogRecord& record, std::string_view timestamp) const;

 private:
  LineWriter& out_;
};

}  // namespace drv
