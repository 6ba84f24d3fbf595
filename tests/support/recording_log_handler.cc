/*
 * Records each log call as an Entry, with merged metadata turned to text outside the lock; the
 * mutex guards only the append and the copy that entries() returns.
 */
#include "support/recording_log_handler.h"

namespace drv::test {

void RecordingLogHandler::log(const LogRecord& record) {
  Entry entry{record.level, std::string(record.message), {}};
  for (const auto& [key, value] : mergedMetadata(record.metadata))
    entry.metadata.emplace(key, value.text());
  std::scoped_lock lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<RecordingLogHandler::Entry> RecordingLogHandler::entries() const {
  std::scoped_lock lock(mutex_);
  return entries_;
}

}  // namespace drv::test
