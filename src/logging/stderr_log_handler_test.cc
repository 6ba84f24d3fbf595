/*
 * Tests StderrLogHandler. formatLine gets a fixed timestamp so its output can be compared exactly,
 * and log writes through a pipe to check that one stamped line comes out.
 */
#include "logging/stderr_log_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "base/line_writer.h"
#include "base/unique_fd.h"

namespace drv {
namespace {

// Builds a record with a fixed source, file, function and line. Only the source appears in a
// formatted line.
LogRecord record(LogLevel level, std::string_view label, std::string_view message,
                 const LogMetadata& metadata) {
  return LogRecord{.level = level,
                   .label = label,
                   .message = message,
                   .metadata = metadata,
                   .source = "tarvik_lift_drv",
                   .file = "/src/services/poller.cc",
                   .function = "run()",
                   .line = 12};
}

TEST(StderrLogHandler, FormatsLabelAndSortedMetadataWithRecordWinning) {
  StderrLogHandler handler;
  handler.setMetadata({{"x", "handler"}, {"y", "handler"}, {"z", "handler"}});
  handler.setMetadataProvider([] { return LogMetadata{{"x", "provider"}, {"y", "provider"}}; });
  const LogMetadata metadata{{"x", "record"}, {"a", LogValue::List{"1"}}};
  // Key x is set at all three layers and the record's value wins; y comes from the provider over
  // the handler; z comes only from the handler. Keys come out sorted, so a is first.
  EXPECT_EQ(handler.formatLine(record(LogLevel::Info, "tarvik-lift-drv", "hello", metadata),
                               "2024-05-01T12:00:00+0200"),
            "2024-05-01T12:00:00+0200 info tarvik-lift-drv: a=[\"1\"] x=record y=provider "
            "z=handler [tarvik_lift_drv] hello\n");
}

TEST(StderrLogHandler, OmitsEmptyLabelAndMetadata) {
  StderrLogHandler handler;
  EXPECT_EQ(handler.formatLine(record(LogLevel::Warning, "", "m", {}), "T"),
            "T warning: [tarvik_lift_drv] m\n");
}

TEST(StderrLogHandler, WritesOneStampedLine) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  LineWriter out(writeEnd.get());
  StderrLogHandler handler(out);
  handler.log(record(LogLevel::Error, "drv", "failed", {}));
  // Closing the write end makes the read below get end of file instead of blocking if nothing was
  // written.
  writeEnd.reset();

  std::string text(256, '\0');
  const ssize_t size = ::read(readEnd.get(), text.data(), text.size());
  ASSERT_GT(size, 0);
  text.resize(static_cast<std::size_t>(size));
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex(
          R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} error drv: \[tarvik_lift_drv\] failed\n)")))
      << text;
}

}  // namespace
}  // namespace drv
