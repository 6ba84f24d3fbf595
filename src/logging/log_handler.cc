#include "logging/log_handler.h"

namespace drv {

LogMetadata LogHandler::mergedMetadata(const LogMetadata& recordMetadata) const {
  LogMetadata merged = metadata_;
  if (provider_) {
    for (auto& [key, value] : provider_())
      merged.insert_or_assign(key, std::move(value));
  }
  for (const auto& [key, value] : recordMetadata)
    merged.insert_or_assign(key, value);
  return merged;
}

}  // namespace drv
