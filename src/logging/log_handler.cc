/*
 * Implements LogHandler's metadata: single-key reads and writes on the handler's own map, and the
 * merge that gives each record its final metadata.
 */
#include "logging/log_handler.h"

namespace drv {

std::optional<LogValue> LogHandler::metadataValue(std::string_view key) const {
  const auto found = metadata_.find(key);
  if (found == metadata_.end())
    return std::nullopt;
  return found->second;
}

void LogHandler::setMetadataValue(const std::string& key, std::optional<LogValue> value) {
  if (value)
    metadata_.insert_or_assign(key, std::move(*value));
  else
    metadata_.erase(key);
}

// Copies the handler's map, then lets each provider entry, and then each record entry, replace any
// entry with the same key. An empty provider is skipped.
LogMetadata LogHandler::mergedMetadata(const LogMetadata& recordMetadata) const {
  LogMetadata merged = metadata_;
  if (provider_) {
    // The provider is called once per merge, and its result is a temporary, so its values are
    // moved in.
    for (auto& [key, value] : provider_())
      merged.insert_or_assign(key, std::move(value));
  }
  for (const auto& [key, value] : recordMetadata)
    merged.insert_or_assign(key, value);
  return merged;
}

}  // namespace drv
