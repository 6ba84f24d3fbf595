#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "logging/log_level.h"
#include "logging/log_value.h"

namespace drv {

// One record as a handler receives it, after the logger's level test.
struct LogRecord {
  LogLevel level;
  std::string_view label;  // the logger's label
  std::string_view message;
  const LogMetadata& metadata;
  std::string_view source;    // "tarvik_lift_drv" for the driver's own records
  std::string_view file;      // the call site's source file
  std::string_view function;  // the call site's qualified function name, drv::Poller::run
  unsigned line;
};

using LogMetadataProvider = std::function<LogMetadata()>;

// Writes log records somewhere. `log` is called from any thread at once. The level may be
// changed at any time; the metadata and the provider are set before the handler is shared
// between threads. Records merge the handler's metadata, then the provider's entries, then
// their own, a later entry replacing an earlier one with the same key.
class LogHandler {
 public:
  virtual ~LogHandler() = default;
  // Writes one record; nothing fails.
  virtual void log(const LogRecord& record) = 0;

  // Loggers drop records below this level before they reach `log`. Info at first.
  LogLevel logLevel() const { return logLevel_.load(std::memory_order_relaxed); }
  void setLogLevel(LogLevel level) { logLevel_.store(level, std::memory_order_relaxed); }

  const LogMetadata& metadata() const { return metadata_; }
  void setMetadata(LogMetadata metadata) { metadata_ = std::move(metadata); }
  // One entry of the handler's metadata; none when the key is absent.
  std::optional<LogValue> metadataValue(std::string_view key) const;
  // Sets one entry of the handler's metadata; none removes the key.
  void setMetadataValue(const std::string& key, std::optional<LogValue> value);

  // None (an empty function) at first.
  const LogMetadataProvider& metadataProvider() const { return provider_; }
  void setMetadataProvider(LogMetadataProvider provider) { provider_ = std::move(provider); }

 protected:
  // The metadata a record is written with.
  LogMetadata mergedMetadata(const LogMetadata& recordMetadata) const;

 private:
  std::atomic<LogLevel> logLevel_{LogLevel::Info};
  LogMetadata metadata_;
  LogMetadataProvider provider_;
};

}  // namespace drv
