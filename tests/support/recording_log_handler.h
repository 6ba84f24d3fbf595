#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "logging/log_handler.h"

namespace drv::test {

// A log handler that keeps every record it receives, with the metadata as texts.
class RecordingLogHandler : public LogHandler {
 public:
  struct Entry {
    LogLevel level;
    std::string message;
    std::map<std::string, std::string> metadata;
  };

  void log(const LogRecord& record) override;
  std::vector<Entry> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace drv::test
