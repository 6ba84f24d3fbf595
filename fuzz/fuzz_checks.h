#pragma once

#include <concepts>
#include <exception>
#include <string_view>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "logging/logger.h"

namespace drv {

// Helpers shared by the fuzz targets: a failed check aborts, so libFuzzer keeps the input
// that broke the invariant as a crash.

// Prints `what` and aborts when `condition` is false.
void fuzzCheck(bool condition, std::string_view what);

bool isAscii(std::string_view text);

// The checks every caught failure of a reader must pass. The driver answers each bad line
// or answer with an "error" message built from the failure's description, so the
// description must be ASCII and that message one whole line; the structural dump of the
// failure is rendered as the log would render it.
void checkFailure(const std::exception_ptr& failure);

// A logger whose handler renders every record's metadata, as a real handler does, and then
// drops the record.
Logger renderingLogger();

// Writing a decoded record and reading it back gives the same record: the writer escapes
// whatever text the reader let through.
template <class T>
void checkRoundTrip(const T& value) {
  if constexpr (std::equality_comparable<T>)
    fuzzCheck(decodeJson<T>(encodeJson(value)) == value, "written record reads back the same");
}

}  // namespace drv
