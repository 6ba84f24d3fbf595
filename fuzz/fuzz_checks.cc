#include "fuzz_checks.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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

}  // namespace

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
