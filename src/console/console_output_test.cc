#include "console/console_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "json/json_writer.h"
#include "kelvra/output_message.h"
#include "logging/stderr_log_handler.h"
#include "support/file_size_limit.h"
#include "support/lines.h"
#include "support/pipe.h"
#include "support/recording_log_handler.h"
#include "support/temp_dir.h"

namespace drv {
namespace {

using test::Pipe;

// A writer on two pipes; the test reads what reached "standard output" and "standard
// error" once it closes the writing ends.
class ConsoleOutputTest : public ::testing::Test {
 protected:
  std::string stdoutText() {
    out_.writeEnd.reset();
    return test::readToEnd(out_.readEnd.get());
  }
  std::string stderrText() {
    err_.writeEnd.reset();
    return test::readToEnd(err_.readEnd.get());
  }

  Pipe out_;
  Pipe err_;
  LineWriter outWriter_{out_.writeEnd.get()};
  LineWriter errWriter_{err_.writeEnd.get()};
  std::shared_ptr<test::RecordingLogHandler> log_ = std::make_shared<test::RecordingLogHandler>();
  ConsoleOutput console_{Logger("test", log_, LogLevel::Trace), outWriter_, errWriter_};
};

TEST_F(ConsoleOutputTest, WritesOneLinePerMessageOnAPipe) {
  console_.writeStdout(OutputMessage::error("Not implemented"));
  console_.sendInfo();
  EXPECT_EQ(stdoutText(),
            "{\"type\":\"error\",\"data\":\"Not implemented\"}\n"
            "{\"type\":\"info\",\"data\":{\"name\":\"Tarvik Lift Driver\",\"version\":\"v1.4.1\","
            "\"supported_commands\":[\"move\",\"show_mask\"]}}\n");
  EXPECT_EQ(stderrText(), "");
  const auto entries = log_->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, LogLevel::Trace);
  EXPECT_EQ(entries[0].message, "Writing message to stdout");
  EXPECT_EQ(entries[0].metadata.at("message"), R"({"type":"error","data":"Not implemented"})");
}

TEST_F(ConsoleOutputTest, RefusesAMessageBeyondAsciiAndWritesNothing) {
  const OutputMessage messages[] = {
      OutputMessage::error("caf\xC3\xA9"),
      OutputMessage::state({"lift \xC3\xA9", 1, OutputMessage::State::CarState::Stopped,
                            OutputMessage::State::DoorState::Opened}),
      OutputMessage::order({"\xE2\x82\xAC", "A", 1, 2}),
  };
  for (const auto& message : messages) {
    try {
      console_.writeStdout(message);
      ADD_FAILURE() << "written: " << encodeJson(message);
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Couldn't encode output message");
    }
  }
  // DEL is ASCII and goes out raw.
  console_.writeStdout(OutputMessage::error("\x7f"));
  EXPECT_EQ(stdoutText(), "{\"type\":\"error\",\"data\":\"\x7f\"}\n");
}

TEST_F(ConsoleOutputTest, ReportsAFailedWriteOnStandardErrorOnly) {
  // As in the driver, a reader that has gone must fail the write, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  out_.readEnd.reset();
  EXPECT_NO_THROW(console_.writeStdout(OutputMessage::error("lost")));
  // The text and the line feed each fail.
  EXPECT_EQ(stderrText(),
            "Couldn't write to standard output: Broken pipe\n"
            "Couldn't write to standard output: Broken pipe\n");
}

TEST(ConsoleOutput, SynchronizesARegularFile) {
  test::TempDir dir;
  const auto path = dir.path() / "out.jsonl";
  const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(file.isOpen());
  LineWriter out(file.get());
  ConsoleOutput console(Logger("test", nullptr, LogLevel::Critical), out);
  console.writeStdout(OutputMessage::error("a/b"));
  EXPECT_EQ(test::TempDir::readFile(path), "{\"type\":\"error\",\"data\":\"a\\/b\"}\n");
}

// Standard output on a file that runs out of room part way through a message: the fragment
// keeps a line of its own, and the next message that fits starts on a new line.
TEST(ConsoleOutput, StartsANewLineAfterAMessageCutShort) {
  test::TempDir dir;
  const auto path = dir.path() / "out.jsonl";
  const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(file.isOpen());
  Pipe err;
  LineWriter out(file.get());
  LineWriter errors(err.writeEnd.get());
  ConsoleOutput console(Logger("test", nullptr, LogLevel::Critical), out, errors);
  const std::string first = encodeJson(OutputMessage::error("first"));
  const OutputMessage cut = OutputMessage::error("cut short");
  console.writeStdout(OutputMessage::error("first"));
  {
    const test::FileSizeLimit full(static_cast<off_t>(first.size() + 1 + 10));
    console.writeStdout(cut);
    console.writeStdout(OutputMessage::error("lost"));
  }
  console.writeStdout(OutputMessage::error("next"));
  EXPECT_EQ(test::TempDir::readFile(path), first + "\n" + encodeJson(cut).substr(0, 10) + "\n" +
                                               encodeJson(OutputMessage::error("next")) + "\n");
  err.writeEnd.reset();
  EXPECT_NE(test::readToEnd(err.readEnd.get())
                .find("Couldn't write to standard output: File too large\n"),
            std::string::npos);
}

// The console's reports of failed writes and the log's lines share standard error: a report
// never lands inside a log line, however long.
TEST(ConsoleOutput, ReportsFailedWritesBetweenLogLines) {
  ::signal(SIGPIPE, SIG_IGN);
  Pipe out;
  Pipe err;
  out.readEnd.reset();  // the controller has gone: every write of a message fails
  LineWriter lost(out.writeEnd.get());
  LineWriter errors(err.writeEnd.get());  // standard error's one writer, as in the driver
  ConsoleOutput console(Logger("test", nullptr, LogLevel::Critical), lost, errors);
  const Logger log("drv", std::make_shared<StderrLogHandler>(errors), LogLevel::Info);
  constexpr int kPerWriter = 200;
  const std::string longMessage(40'000, 'x');
  std::string text;
  {
    std::jthread reader([&] { text = test::readToEnd(err.readEnd.get()); });
    {
      std::jthread logging([&] {
        for (int i = 0; i < kPerWriter; ++i)
          log.info(longMessage);
      });
      std::jthread writing([&] {
        for (int i = 0; i < kPerWriter; ++i)
          console.writeStdout(OutputMessage::error("lost"));
      });
    }
    err.writeEnd.reset();
  }
  int logLines = 0;
  int reports = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line == "Couldn't write to standard output: Broken pipe")
      ++reports;
    else if (line.ends_with("] " + longMessage))
      ++logLines;
    else
      ADD_FAILURE() << line.substr(0, 80) << "..." << line.size();
  }
  EXPECT_EQ(logLines, kPerWriter);
  EXPECT_EQ(reports, 2 * kPerWriter);  // the text and the line feed of each message
}

TEST_F(ConsoleOutputTest, KeepsLinesWholeWithTwoWriters) {
  constexpr int kPerWriter = 500;
  const auto writeMany = [this](const OutputMessage& message) {
    for (int i = 0; i < kPerWriter; ++i)
      console_.writeStdout(message);
  };
  const OutputMessage first = OutputMessage::error(std::string(3000, 'a'));
  const OutputMessage second = OutputMessage::state(
      {"B", 9, OutputMessage::State::CarState::MovingUp, OutputMessage::State::DoorState::Closed});
  std::string text;
  {
    // The pipe is smaller than the output, so the test reads while the writers write.
    std::jthread reader([&] { text = test::readToEnd(out_.readEnd.get()); });
    {
      std::jthread a(writeMany, first);
      std::jthread b(writeMany, second);
    }
    out_.writeEnd.reset();
  }
  const std::set<std::string> expected = {encodeJson(first), encodeJson(second)};
  std::istringstream lines(text);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    ASSERT_TRUE(expected.contains(line)) << line.substr(0, 80);
  EXPECT_EQ(count, 2 * kPerWriter);
}

// The trace record of each message is part of its one turn at the output, so a log read
// beside the controller's lines shows them in the same order.
TEST_F(ConsoleOutputTest, LogsMessagesInTheOrderOfTheirLines) {
  constexpr int kPerWriter = 2000;
  const auto writeMany = [this](const std::string& writer) {
    for (int i = 0; i < kPerWriter; ++i)
      console_.writeStdout(OutputMessage::error(writer + std::to_string(i)));
  };
  std::string text;
  {
    std::jthread reader([&] { text = test::readToEnd(out_.readEnd.get()); });
    {
      std::jthread a(writeMany, "a");
      std::jthread b(writeMany, "b");
    }
    out_.writeEnd.reset();
  }
  const std::vector<std::string> lines = test::linesOf(text);
  std::vector<std::string> logged;
  for (const auto& entry : log_->entries())
    logged.push_back(entry.metadata.at("message"));
  ASSERT_EQ(lines.size(), std::size_t{2 * kPerWriter});
  EXPECT_TRUE(logged == lines);
}

}  // namespace
}  // namespace drv
