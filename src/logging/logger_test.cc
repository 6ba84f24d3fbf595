/*
 * Tests Logger against a handler that records each record. The tests cover filtering by level,
 * reading the level live from the handler, and passing label, source, call site and metadata
 * through. The last test checks that level names round-trip and match exactly.
 */
#include "logging/logger.h"

#include <gtest/gtest.h>

#include <vector>

namespace drv {
namespace {

// Keeps a copy of what each record carried.
class RecordingHandler : public LogHandler {
 public:
  struct Entry {
    LogLevel level;
    std::string label, message, source, file, function, metadata;
    unsigned line;
  };
  // Flattens the merged metadata into key=value; pairs, so that one string comparison can check
  // it.
  void log(const LogRecord& record) override {
    std::string metadata;
    for (const auto& [key, value] : mergedMetadata(record.metadata))
      metadata += key + "=" + value.text() + ";";
    entries.push_back({record.level, std::string(record.label), std::string(record.message),
                       std::string(record.source), std::string(record.file),
                       std::string(record.function), metadata, record.line});
  }
  std::vector<Entry> entries;
};

TEST(Logger, DropsRecordsBelowItsLevel) {
  auto handler = std::make_shared<RecordingHandler>();
  // With Notice, the four levels from Notice up pass in call order, and trace, debug and info are
  // dropped.
  const Logger logger("drv", handler, LogLevel::Notice);
  logger.trace("t");
  logger.debug("d");
  logger.info("i");
  logger.notice("n");
  logger.warning("w");
  logger.error("e");
  logger.critical("c");
  std::vector<std::string> messages;
  for (const auto& entry : handler->entries)
    messages.push_back(entry.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"n", "w", "e", "c"}));
  EXPECT_EQ(handler->entries.back().level, LogLevel::Critical);
}

// The level lives in the handler: the logger sets it, and a later change of the handler's
// level decides what passes.
TEST(Logger, ComparesEachRecordWithTheHandlersLevel) {
  auto handler = std::make_shared<RecordingHandler>();
  // A handler starts at Info before any logger sets its level.
  EXPECT_EQ(handler->logLevel(), LogLevel::Info);
  const Logger logger("drv", handler, LogLevel::Notice);
  EXPECT_EQ(handler->logLevel(), LogLevel::Notice);

  struct Case {
    LogLevel handlerLevel;
    LogLevel recordLevel;
    bool passes;
  };
  const Case cases[] = {
      {LogLevel::Notice, LogLevel::Info, false},      {LogLevel::Notice, LogLevel::Notice, true},
      {LogLevel::Trace, LogLevel::Trace, true},       {LogLevel::Info, LogLevel::Debug, false},
      {LogLevel::Info, LogLevel::Warning, true},      {LogLevel::Critical, LogLevel::Error, false},
      {LogLevel::Critical, LogLevel::Critical, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(logLevelName(c.handlerLevel)) + " handler, " +
                 std::string(logLevelName(c.recordLevel)) + " record");
    // The level is set after the logger was built, so the logger's construction level no longer
    // matters; for example, a Critical handler drops an Error record.
    handler->setLogLevel(c.handlerLevel);
    handler->entries.clear();
    logger.log(c.recordLevel, "m");
    EXPECT_EQ(handler->entries.size(), c.passes ? 1u : 0u);
    // isEnabled must agree with what log() actually delivers.
    EXPECT_EQ(logger.isEnabled(c.recordLevel), c.passes);
  }
}

TEST(Logger, PassesCallSiteSourceAndMetadata) {
  auto handler = std::make_shared<RecordingHandler>();
  const Logger logger("tarvik-lift-drv", handler, LogLevel::Trace);
  // Captures the number of the next line, where the default source_location argument is taken.
  const unsigned line = __LINE__ + 1;
  logger.info("hello", {{"key", "value"}});
  logger.withSource("http").debug("from a library");

  ASSERT_EQ(handler->entries.size(), 2u);
  const auto& first = handler->entries[0];
  EXPECT_EQ(first.label, "tarvik-lift-drv");
  EXPECT_EQ(first.source, "tarvik_lift_drv");
  EXPECT_TRUE(first.file.ends_with("logger_test.cc")) << first.file;
  // The expected name includes gtest's generated test class and the anonymous namespace, spelled
  // as the function name reports them.
  EXPECT_EQ(first.function,
            "drv::{anonymous}::Logger_PassesCallSiteSourceAndMetadata_Test::TestBody");
  EXPECT_EQ(first.line, line);
  EXPECT_EQ(first.metadata, "key=value;");
  // withSource changes only the source; the label and handler stay the same.
  EXPECT_EQ(handler->entries[1].source, "http");
  EXPECT_EQ(handler->entries[1].label, "tarvik-lift-drv");
}

TEST(LogLevel, NamesRoundTrip) {
  for (LogLevel level : kAllLogLevels)
    EXPECT_EQ(logLevelFromName(logLevelName(level)), level);
  EXPECT_EQ(logLevelName(LogLevel::Warning), "warning");
  // Matching is case-sensitive and accepts only full names.
  EXPECT_EQ(logLevelFromName("Info"), std::nullopt);
  EXPECT_EQ(logLevelFromName("warn"), std::nullopt);
}

}  // namespace
}  // namespace drv
