#pragma once

#include <functional>
#include <string_view>

#include "logging/log_level.h"
#include "logging/log_value.h"

namespace drv {

// One record as a handler receives it, after the logger's level test.
struct LogRecord {
  LogLevel level;
  std::string_view label;  // the logger's label
  std::string_view message;
  const LogMetadata& metadata;
  std::string_view source;  // "tarvik_lift_drv" for the driver's own records
  std::string_view file;
  std::string_view function;
  unsigned line;
};

using LogMetadataProvider = std::function<LogMetadata()>;

// Writes log records somewhere. Implementations are called from any thread at once.
// A handler holds metadata of its own and an optional provider; records merge them
// (record over provider over handler) before they are written.
class LogHandler {
 public:
  virtual ~LogHandler() = default;
  virtual void log(const LogRecord& record) = 0;

  void setMetadata(LogMetadata metadata) { metadata_ = std::move(metadata); }
  void setMetadataProvider(LogMetadataProvider provider) { provider_ = std::move(provider); }

 protected:
  // The handler's metadata, overlaid by the provider's, overlaid by the record's.
  LogMetadata mergedMetadata(const LogMetadata& recordMetadata) const;

 private:
  LogMetadata metadata_;
  LogMetadataProvider provider_;
};

}  // namespace drv
