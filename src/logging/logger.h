#pragma once

#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "logging/log_handler.h"
#include "logging/log_level.h"
#include "logging/log_value.h"

namespace drv {

// A labelled logger: drops records below its handler's level and hands the rest to the
// handler, with the call site's qualified function name. Cheap to copy; copies share the
// handler, and so its level. Safe to use from any thread.
class Logger {
 public:
  static constexpr std::string_view kDriverSource = "tarvik_lift_drv";

  // `level` becomes the handler's level. Without a handler nothing is logged.
  Logger(std::string label, std::shared_ptr<LogHandler> handler, LogLevel level,
         std::string source = std::string(kDriverSource));

  bool isEnabled(LogLevel level) const { return handler_ && level >= handler_->logLevel(); }
  // The same logger with another source, for the records of a library layer.
  Logger withSource(std::string source) const;

  void log(LogLevel level, std::string_view message, const LogMetadata& metadata = {},
           std::source_location where = std::source_location::current()) const;

  void trace(std::string_view message, const LogMetadata& metadata = {},
             std::source_location where = std::source_location::current()) const {
    log(LogLevel::Trace, message, metadata, where);
  }
  void debug(std::string_view message, const LogMetadata& metadata = {},
             std::source_location where = std::source_location::current()) const {
    log(LogLevel::Debug, message, metadata, where);
  }
  void info(std::string_view message, const LogMetadata& metadata = {},
            std::source_location where = std::source_location::current()) const {
    log(LogLevel::Info, message, metadata, where);
  }
  void notice(std::string_view message, const LogMetadata& metadata = {},
              std::source_location where = std::source_location::current()) const {
    log(LogLevel::Notice, message, metadata, where);
  }
  void warning(std::string_view message, const LogMetadata& metadata = {},
               std::source_location where = std::source_location::current()) const {
    log(LogLevel::Warning, message, metadata, where);
  }
  void error(std::string_view message, const LogMetadata& metadata = {},
             std::source_location where = std::source_location::current()) const {
    log(LogLevel::Error, message, metadata, where);
  }
  void critical(std::string_view message, const LogMetadata& metadata = {},
                std::source_location where = std::source_location::current()) const {
    log(LogLevel::Critical, message, metadata, where);
  }

 private:
  std::string label_;
  std::shared_ptr<LogHandler> handler_;
  std::string source_;
};

}  // namespace drv
