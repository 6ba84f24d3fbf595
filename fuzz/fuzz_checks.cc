#include "fuzz_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "kelvra/output_message.h"
#include "logging/dump.h"
#include "logging/log_handler.h"

namespace drv {

namespace {

class RenderingLogHandler : public LogHandler {
 public:
  void log(const LogRecord& record) override {
    std::size_t size = record.message.size();
    for (const auto& [key, value] : mergedMetadata(record.metadata))
      size += key.size() + value.text().size();
    renderedSize_ = size;  // kept, so the rendering is not optimised away
  }

 private:
  std::size_t renderedSize_ = 0;
};

// A JSON failure keeps its path and explanation ASCII as well, since they are dumped into
// the log on their own.
void checkJsonErrorParts(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const JsonError& error) {
    for (const auto& element : error.path())
      fuzzCheck(isAscii(element), "JSON error path is ASCII");
    fuzzCheck(isAscii(error.explanation()), "JSON error explanation is ASCII");
  } catch (...) {
  }
}

// Two number texts are the same when they are written alike; an int64 equals a number
// text that reads as it (the DOM parser gives -0 as the int64 0, the exact walk keeps "-0").
bool sameNumber(const JsonValue& a, const JsonValue& b) {
  if (a.kind() == JsonValue::Kind::NumberText && b.kind() == JsonValue::Kind::NumberText)
    return a.numberText() == b.numberText();
  try {
    return JsonNode(a, {}).readInt64() == JsonNode(b, {}).readInt64();
  } catch (const JsonError&) {
    return false;  // a text that is no int64 beside an int64
  }
}

// Whether the two routes' values for one text are the same.
bool sameJson(const JsonValue& a, const JsonValue& b) {
  using Kind = JsonValue::Kind;
  const auto isNumber = [](Kind kind) {
    return kind == Kind::Int64 || kind == Kind::NumberText;
  };
  if (isNumber(a.kind()) && isNumber(b.kind()))
    return sameNumber(a, b);
  if (a.kind() != b.kind())
    return false;
  switch (a.kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.asBool() == b.asBool();
    case Kind::String:
      return a.asString() == b.asString();
    case Kind::Array:
      return std::ranges::equal(a.asArray(), b.asArray(), sameJson);
    case Kind::Object:
      return std::ranges::equal(a.asObject(), b.asObject(), [](const auto& x, const auto& y) {
        return x.first == y.first && sameJson(x.second, y.second);
      });
    case Kind::Int64:
    case Kind::NumberText:
      break;
  }
  return false;
}

}  // namespace

std::pair<JsonValue, JsonValue> parseOnBothRoutes(std::string_view text) {
  std::optional<JsonValue> exact;
  std::exception_ptr exactFailure;
  try {
    exact = internal::parseJsonExactly(text);
  } catch (const JsonError&) {
    exactFailure = std::current_exception();
  }
  internal::DomParse dom;
  try {
    dom = internal::parseJsonWithDom(text);
  } catch (const JsonError& error) {
    checkSameFailure(error, exactFailure);
    throw;
  }
  // A number the DOM parser refuses leaves the text to the exact walk alone.
  fuzzCheck(exact || dom.hasRefusedANumber, "the exact route reads what the DOM parser reads");
  if (exactFailure)
    std::rethrow_exception(exactFailure);
  if (!dom.value)
    return {*exact, *exact};
  fuzzCheck(sameJson(*dom.value, *exact), "both routes parse the same value");
  return {std::move(*dom.value), std::move(*exact)};
}

void checkSameFailure(const JsonError& error, const std::exception_ptr& failure) {
  fuzzCheck(failure != nullptr, "both routes fail");
  try {
    std::rethrow_exception(failure);
  } catch (const JsonError& other) {
    fuzzCheck(other.kind() == error.kind() && other.path() == error.path(),
              "both routes fail with the same kind and path");
  }
}

void fuzzCheck(bool condition, std::string_view what) {
  if (condition)
    return;
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

bool isAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  return true;
}

void checkFailure(const std::exception_ptr& failure) {
  const std::string description = describe(failure);
  fuzzCheck(isAscii(description), "failure description is ASCII");
  checkJsonErrorParts(failure);
  const std::string line = encodeJson(OutputMessage::error(description));
  fuzzCheck(line.find('\n') == std::string::npos, "error message is one line");
  const JsonValue message = parseJson(line);
  const JsonValue* data = message.find("data");
  fuzzCheck(data && data->asString() == description, "error message reads back");
  fuzzCheck(!dumpText(dumpNode(failure)).empty(), "failure dump is not empty");
}

Logger renderingLogger() {
  return Logger("fuzz", std::make_shared<RenderingLogHandler>(), LogLevel::Trace);
}

}  // namespace drv
