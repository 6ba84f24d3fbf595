#include "logging/stderr_log_handler.h"

#include <ctime>

namespace drv {

namespace {

// Local time to the second with its zone offset, or "<unknown>" when the C library
// cannot compute the local time.
std::string currentTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr)
    return "<unknown>";
  char buffer[64];
  const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S%z", &local);
  if (length == 0)
    return "<unknown>";
  return std::string(buffer, length);
}

}  // namespace

std::string StderrLogHandler::formatLine(const LogRecord& record,
                                         std::string_view timestamp) const {
  std::string line(timestamp);
  line += ' ';
  line += logLevelName(record.level);
  if (!record.label.empty()) {
    line += ' ';
    line += record.label;
  }
  line += ':';
  for (const auto& [key, value] : mergedMetadata(record.metadata)) {
    line += ' ';
    line += key;
    line += '=';
    line += value.text();
  }
  line += " [";
  line += record.source;
  line += "] ";
  line += record.message;
  line += '\n';
  return line;
}

void StderrLogHandler::log(const LogRecord& record) {
  // A line that cannot be written is lost; logging never stops the driver.
  out_.writeLines(formatLine(record, currentTimestamp()));
}

}  // namespace drv
