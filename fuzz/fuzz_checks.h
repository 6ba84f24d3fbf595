#pragma once

#include <concepts>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "logging/dump.h"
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

// The JSON reader parses most texts with the DOM parser, and walks a text again keeping
// each number's text only when a number needs it; both routes must judge every text alike.
// Parses `text` on both and aborts unless the exact walk refuses what the DOM parser
// refuses, with the same kind and path, and reads what it reads, to the same value where
// the DOM parser gives one (an int64 on one route equals a number text on the other that
// reads as it). A number the DOM parser refuses leaves the text to the exact walk alone.
// Returns parseJson's value and the exact walk's, or throws parseJson's failure.
std::pair<JsonValue, JsonValue> parseOnBothRoutes(std::string_view text);

// Aborts unless `failure` is a JsonError of the same kind and path as `error`.
void checkSameFailure(const JsonError& error, const std::exception_ptr& failure);

// Reads `text` as T on both routes and aborts unless both give the same record (by ==, or
// by its structural dump where T has no ==) or fail alike. Returns the fast route's
// record, or throws its failure.
template <class T>
T decodeOnBothRoutes(std::string_view text) {
  const auto [fast, exact] = parseOnBothRoutes(text);
  std::optional<T> fromExact;
  std::exception_ptr exactFailure;
  try {
    fromExact = JsonNode(exact, {}).read<T>();
  } catch (const JsonError&) {
    exactFailure = std::current_exception();
  }
  try {
    T record = JsonNode(fast, {}).read<T>();
    if constexpr (std::equality_comparable<T>)
      fuzzCheck(fromExact && record == *fromExact, "both routes read the same record");
    else
      fuzzCheck(fromExact && dumpText(dumpNode(record)) == dumpText(dumpNode(*fromExact)),
                "both routes read the same record");
    return record;
  } catch (const JsonError& error) {
    checkSameFailure(error, exactFailure);
    throw;
  }
}

// Writing a decoded record and reading it back gives the same record: the writer escapes
// whatever text the reader let through.
template <class T>
void checkRoundTrip(const T& value) {
  if constexpr (std::equality_comparable<T>)
    fuzzCheck(decodeJson<T>(encodeJson(value)) == value, "written record reads back the same");
}

}  // namespace drv
