/*
 * Builds records for a Logger and forwards them to its shared handler. The handler also holds the
 * level that every copy of the logger is checked against.
 */
#include "logging/logger.h"

#include <utility>

#include "logging/function_name.h"

namespace drv {

Logger::Logger(std::string label, std::shared_ptr<LogHandler> handler, LogLevel level,
               std::string source)
    : label_(std::move(label)), handler_(std::move(handler)), source_(std::move(source)) {
  // With no handler the level is stored nowhere, and isEnabled stays false for every level.
  if (handler_)
    handler_->setLogLevel(level);
}

Logger Logger::withSource(std::string source) const {
  // The copy shares handler_, so a level set through either logger applies to both.
  Logger copy = *this;
  copy.source_ = std::move(source);
  return copy;
}

void Logger::log(LogLevel level, std::string_view message, const LogMetadata& metadata,
                 std::source_location where) const {
  if (!isEnabled(level))
    return;
  // Only records that pass pay for cutting the signature down to the name.
  const std::string function = functionName(where.function_name());
  handler_->log(LogRecord{.level = level,
                          .label = label_,
                          .message = message,
                          .metadata = metadata,
                          .source = source_,
                          .file = where.file_name(),
                          .function = function,
                          .line = where.line()});
}

}  // namespace drv
