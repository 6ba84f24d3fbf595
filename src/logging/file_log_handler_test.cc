/*
 * Tests FileLogHandler in two ways: by calling formatLine with a fixed timestamp, and by logging
 * to files in a temporary directory and reading them back line by line. Lines read back carry a
 * real timestamp, so withoutTimestamp checks its shape with kTimestamp and compares only what
 * follows it. The cases cover metadata order and precedence, creating directories and appending, a
 * disk that fills part way through a line, the fallback writer when the path cannot be opened,
 * whole lines from two threads at once, and both factories.
 */
#include "logging/file_log_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <thread>

#include "base/line_writer.h"
#include "base/unique_fd.h"
#include "logging/dump.h"
#include "logging/logger.h"
#include "support/file_size_limit.h"
#include "support/lines.h"
#include "support/temp_dir.h"

namespace drv {
namespace {

// Matches the bracketed timestamp and the blank after it, e.g. "[2024-05-01 12:00:00.123] ", with
// exactly three digits of milliseconds.
const std::regex kTimestamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )");

// The record keeps `metadata` by reference and `message` as a view, so both must outlive the
// returned record. The tests pass them within the same full expression that logs or formats the
// record.
LogRecord record(std::string_view message, const LogMetadata& metadata) {
  return LogRecord{.level = LogLevel::Warning,
                   .label = "tarvik-lift-drv",
                   .message = message,
                   .metadata = metadata,
                   .source = "tarvik_lift_drv",
                   .file = "/build/src/services/input_reader_service.cc",
                   .function = "drv::InputReaderService::handle",
                   .line = 87};
}

// The line as written, with the timestamp at its start checked and cut away.
std::string withoutTimestamp(const std::string& line) {
  std::smatch match;
  // match_continuous anchors the match at the line's first character, so a timestamp found later
  // in the line does not count. On failure the returned text matches no expected value, so the
  // comparison fails and shows the line.
  if (!std::regex_search(line, match, kTimestamp, std::regex_constants::match_continuous))
    return "no timestamp: " + line;
  return match.suffix();
}

class FileLogHandlerTest : public testing::Test {
 protected:
  test::TempDir dir_;
  // Opening /dev/null lets a handler be built just for formatLine without creating a file.
  const std::string nullPath_ = "/dev/null";
};

TEST_F(FileLogHandlerTest, FormatsFieldsAndSortedMetadata) {
  FileLogHandler handler("tarvik-lift-drv", nullPath_);
  // The entries are given with response first, but the expected line lists them by key. Only the
  // last component of the record's file path is printed.
  const LogMetadata metadata{{"response", dump(DumpNode::structure("R", {}))},
                             {"error", "Invalid status code 500"}};
  EXPECT_EQ(handler.formatLine(record("Call failed", metadata), "2024-05-01 12:00:00.007"),
            "[2024-05-01 12:00:00.007] [WARNING] [tarvik_lift_drv] input_reader_service.cc:87 "
            "drv::InputReaderService::handle - Call failed {error=Invalid status code 500, "
            "response=R()}\n");
  // No metadata: the line ends right after the message; a message's own line feeds stay.
  EXPECT_EQ(handler.formatLine(record("two\nlines", {}), "T"),
            "[T] [WARNING] [tarvik_lift_drv] input_reader_service.cc:87 "
            "drv::InputReaderService::handle - two\nlines\n");
}

TEST_F(FileLogHandlerTest, RecordMetadataWinsOverProviderOverHandler) {
  FileLogHandler handler("drv", nullPath_, [] {
    return LogMetadata{{"x", "provider"}, {"y", "provider"}};
  });
  // Each key tests one level: x is set at all three levels and the record wins, y is set by the
  // provider and the handler and the provider wins, and z comes from the handler alone.
  handler.setMetadata({{"x", "handler"}, {"y", "handler"}, {"z", "handler"}});
  const LogMetadata metadata{{"x", "record"}};
  EXPECT_TRUE(handler.formatLine(record("m", metadata), "T")
                  .ends_with(" - m {x=record, y=provider, z=handler}\n"));
}

TEST_F(FileLogHandlerTest, CreatesMissingDirectoriesAndAppends) {
  // Neither "a" nor "a/b" exists yet, so the handler must create both directories.
  const auto path = dir_.path() / "a" / "b" / "drv.log";
  {
    const Logger logger("tarvik-lift-drv", std::make_shared<FileLogHandler>("x", path),
                        LogLevel::Info);
    logger.info("first", {{"k", "v"}});
    logger.info("second");
  }
  const auto lines = test::linesOf(test::TempDir::readFile(path));
  ASSERT_EQ(lines.size(), 2u);
  // The function is this test's body as the call site spells it, with the anonymous namespace
  // written {anonymous}. The line number is left free.
  EXPECT_TRUE(std::regex_match(
      withoutTimestamp(lines[0]),
      std::regex(
          R"(\[INFO\] \[tarvik_lift_drv\] file_log_handler_test\.cc:\d+ )"
          R"(drv::\{anonymous\}::FileLogHandlerTest_CreatesMissingDirectoriesAndAppends_Test::TestBody )"
          R"(- first \{k=v\})")))
      << lines[0];
  EXPECT_TRUE(withoutTimestamp(lines[1]).ends_with(" - second")) << lines[1];
}

TEST_F(FileLogHandlerTest, KeepsExistingContent) {
  // The second as a run before this one may leave its last line, cut short by a full disk.
  for (const std::string old : {"old line\n", "old line"}) {
    SCOPED_TRACE(old);
    const auto path = dir_.writeFile("drv.log", old);
    FileLogHandler handler("drv", path);
    handler.log(record("new", {}));
    const auto lines = test::linesOf(test::TempDir::readFile(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "old line");
    EXPECT_TRUE(lines[1].ends_with(" - new")) << lines[1];
  }
}

// A disk that runs out of room part way through a line: the fragment keeps a line of its
// own, and the next line that fits starts on a new line.
TEST_F(FileLogHandlerTest, StartsANewLineAfterALineCutShort) {
  const auto path = dir_.path() / "drv.log";
  FileLogHandler handler("drv", path);
  handler.log(record("first", {}));
  {
    // The limit allows what "first" took plus 10 bytes. The expected 10-byte fragment of "cut
    // short", and no trace of "lost", follow from this allowance.
    const test::FileSizeLimit full(static_cast<off_t>(test::TempDir::readFile(path).size() + 10));
    handler.log(record("cut short", {}));
    handler.log(record("lost", {}));
  }
  handler.log(record("next", {}));
  const auto lines = test::linesOf(test::TempDir::readFile(path));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with(" - first")) << lines[0];
  // Only the fragment of "cut short" is on this line, so the handler must have put a line feed
  // before "next".
  EXPECT_EQ(lines[1].size(), 10u) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(" - next")) << lines[2];
}

TEST_F(FileLogHandlerTest, FallsBackWhenThePathCannotBeOpened) {
  // Neither a directory nor an empty path can be opened as the log file, so both must send the
  // line to the fallback.
  for (const std::string& path : {dir_.path().string(), std::string()}) {
    SCOPED_TRACE(path);
    int fds[2];
    // The pipe's write end goes to the fallback writer, so the line meant for standard error can
    // be read back from the read end.
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    {
      LineWriter fallback(writeEnd.get());
      FileLogHandler handler("drv", path, {}, fallback);
      handler.log(record("to stderr", {}));
    }
    // Closing the write end once the handler and writer are gone makes the read return 0 on an
    // empty pipe, where it would otherwise wait. With nothing written, ASSERT_GT then fails
    // instead of the test hanging.
    writeEnd.reset();
    // One read of up to 1024 bytes holds the single short line expected.
    std::string text(1024, '\0');
    const ssize_t size = ::read(readEnd.get(), text.data(), text.size());
    ASSERT_GT(size, 0);
    text.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(withoutTimestamp(text),
              "[WARNING] [tarvik_lift_drv] input_reader_service.cc:87 "
              "drv::InputReaderService::handle - to stderr\n");
  }
}

TEST_F(FileLogHandlerTest, ThreadsWriteWholeLines) {
  const auto path = dir_.path() / "drv.log";
  const Logger logger("drv", std::make_shared<FileLogHandler>("drv", path), LogLevel::Info);
  constexpr int kLinesPerThread = 200;
  // Each message repeats one letter, so any mixing of two lines leaves a text after " - " that
  // matches neither message. That text would be counted under a key of its own.
  const std::string messages[] = {std::string(3000, 'a'), std::string(3000, 'b')};
  {
    std::jthread first([&] {
      for (int i = 0; i < kLinesPerThread; ++i)
        logger.info(messages[0]);
    });
    std::jthread second([&] {
      for (int i = 0; i < kLinesPerThread; ++i)
        logger.info(messages[1]);
    });
  }
  std::map<std::string, int> counts;
  for (const auto& line : test::linesOf(test::TempDir::readFile(path))) {
    // The messages contain no " - ", so the last one found marks where the message starts.
    const auto dash = line.rfind(" - ");
    ASSERT_NE(dash, std::string::npos) << line.substr(0, 100);
    ++counts[line.substr(dash + 3)];
  }
  // Exactly 200 of each message and no other key: a torn or merged line would add a key or lower a
  // count.
  EXPECT_EQ(counts, (std::map<std::string, int>{{messages[0], kLinesPerThread},
                                                {messages[1], kLinesPerThread}}));
}

TEST_F(FileLogHandlerTest, FactoriesOpenTheFileForEachLabel) {
  const auto path = dir_.path() / "drv.log";
  // The path is fixed when the factory is made and the label is given at each call.
  const auto plain = FileLogHandler::factory(path)("first");
  EXPECT_EQ(std::dynamic_pointer_cast<FileLogHandler>(plain)->label(), "first");

  const auto withProvider = FileLogHandler::factory(path, [] {
    return LogMetadata{{"from", "captured"}};
  });
  // An empty provider at call time makes the handler use the captured one, while a provider given
  // at the call replaces it. Both handlers append to the same file.
  withProvider("second", {})->log(record("a", {}));
  withProvider("third", [] { return LogMetadata{{"from", "given"}}; })->log(record("b", {}));
  const auto lines = test::linesOf(test::TempDir::readFile(path));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(" - a {from=captured}")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" - b {from=given}")) << lines[1];
}

}  // namespace
}  // namespace drv
