#include "logging/logger.h"

#include <utility>

namespace drv {

Logger::Logger(std::string label, std::shared_ptr<LogHandler> handler, LogLevel level,
               std::string source)
    : label_(std::move(label)),
      handler_(std::move(handler)),
      level_(level),
      source_(std::move(source)) {}

Logger Logger::withSource(std::string source) const {
  Logger copy = *this;
  copy.source_ = std::move(source);
  return copy;
}

void Logger::log(LogLevel level, std::string_view message, const LogMetadata& metadata,
                 std::source_location where) const {
  if (!isEnabled(level) || !handler_)
    return;
  handler_->log(LogRecord{.level = level,
                          .label = label_,
                          .message = message,
                          .metadata = metadata,
                          .source = source_,
                          .file = where.file_name(),
                          .function = where.function_name(),
                          .line = where.line()});
}

}  // namespace drv
