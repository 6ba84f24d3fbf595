#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace drv {

// The logging facility's levels, lowest first.
enum class LogLevel { Trace, Debug, Info, Notice, Warning, Error, Critical };

inline constexpr std::array kAllLogLevels = {LogLevel::Trace,   LogLevel::Debug,   LogLevel::Info,
                                             LogLevel::Notice,  LogLevel::Warning, LogLevel::Error,
                                             LogLevel::Critical};

// "trace" ... "critical".
std::string_view logLevelName(LogLevel level);
// The level whose lower-case name is exactly `name`; none otherwise.
std::optional<LogLevel> logLevelFromName(std::string_view name);

}  // namespace drv
