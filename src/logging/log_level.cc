#include "logging/log_level.h"

#include <cstddef>

namespace drv {

namespace {

// Indexed by the enum's value, lowest level first.
constexpr std::array<std::string_view, kAllLogLevels.size()> kLevelNames = {
    "trace", "debug", "info", "notice", "warning", "error", "critical"};

}  // namespace

std::string_view logLevelName(LogLevel level) {
  return kLevelNames[static_cast<std::size_t>(level)];
}

std::optional<LogLevel> logLevelFromName(std::string_view name) {
  for (LogLevel level : kAllLogLevels) {
    if (logLevelName(level) == name)
      return level;
  }
  return std::nullopt;
}

}  // namespace drv
