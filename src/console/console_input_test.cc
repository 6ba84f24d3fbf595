#include "console/console_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "json/json_error.h"
#include "support/pipe.h"
#include "support/recording_log_handler.h"

namespace drv {
namespace {

using test::Pipe;

// A reader on a pipe whose writing end the test feeds and closes.
class ConsoleInputTest : public ::testing::Test {
 protected:
  void feedAndClose(std::string_view bytes) {
    test::writeAll(pipe_.writeEnd.get(), bytes);
    pipe_.writeEnd.reset();
  }

  Pipe pipe_;
  std::shared_ptr<test::RecordingLogHandler> log_ = std::make_shared<test::RecordingLogHandler>();
  ConsoleInput input_{Logger("test", log_, LogLevel::Trace), pipe_.readEnd.get()};
};

TEST(ConsoleInputLines, FollowTheLineRules) {
  struct Case {
    std::string_view input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\nb\r\n\nlast", {"a", "b", "", "last"}},  // LF, CRLF, an empty line, no final LF
      {"x\r", {"x\r"}},                            // a lone final carriage return stays
      {"a\rb\n\r\n", {"a\rb", ""}},                // an inner carriage return stays
      {"a\r\r\n", {"a\r"}},                        // only the one before the line feed goes
      {"", {}},
      {"\n", {""}},
      {"bad \xff byte\n", {"bad \xEF\xBF\xBD byte"}},  // invalid UTF-8 becomes U+FFFD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    Pipe pipe;
    ConsoleInput input(Logger("test", nullptr, LogLevel::Critical), pipe.readEnd.get());
    test::writeAll(pipe.writeEnd.get(), c.input);
    pipe.writeEnd.reset();
    for (const auto& line : c.lines)
      EXPECT_EQ(input.readLine(), line);
    // The end of input, and again after it.
    EXPECT_EQ(input.readLine(), std::nullopt);
    EXPECT_EQ(input.readLine(), std::nullopt);
  }
}

TEST_F(ConsoleInputTest, ReadsLinesLongerThanAnyBuffer) {
  const std::string longLine(300'000, 'x');
  // The pipe holds less than the line, so a writer feeds it while the reader reads.
  std::jthread writer([&] { feedAndClose(longLine + "\r\nnext\n"); });
  EXPECT_EQ(input_.readLine(), longLine);
  EXPECT_EQ(input_.readLine(), "next");
  EXPECT_EQ(input_.readLine(), std::nullopt);
}

TEST_F(ConsoleInputTest, DecodesEachLineAndConsumesABadOne) {
  feedAndClose("7\n\n8\n");
  EXPECT_EQ(input_.readMessage<std::int64_t>(), 7);
  EXPECT_THROW(input_.readMessage<std::int64_t>(), JsonError);  // the empty line
  EXPECT_EQ(input_.readMessage<std::int64_t>(), 8);
  EXPECT_EQ(input_.readMessage<std::int64_t>(), std::nullopt);
}

TEST_F(ConsoleInputTest, LogsTheWaitAndEachLine) {
  feedAndClose("{}\n");
  input_.readLine();
  input_.readLine();
  const auto entries = log_->entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].level, LogLevel::Debug);
  EXPECT_EQ(entries[0].message, "Waiting for message on stdin");
  EXPECT_EQ(entries[1].level, LogLevel::Info);
  EXPECT_EQ(entries[1].message, "Received input");
  EXPECT_EQ(entries[1].metadata.at("message"), "{}");
  EXPECT_EQ(entries[2].message, "Waiting for message on stdin");  // nothing more at the end
}

TEST(InvalidUtf8, IsReplacedPerMaximalSubpart) {
  struct Case {
    std::string_view in;
    std::string out;
  };
  const std::string_view r = "\xEF\xBF\xBD";
  const std::string rr = std::string(r) + std::string(r);
  const std::string rrr = rr + std::string(r);
  const Case cases[] = {
      {"\xC3\xA9 \xF0\x9F\x98\x80", "\xC3\xA9 \xF0\x9F\x98\x80"},  // valid sequences stay
      {"\xFF", std::string(r)},                                    // never a lead byte
      {"\x80", std::string(r)},                                    // a lone continuation
      {"\xC3", std::string(r)},                                    // cut short at the end
      {"\xE2\x82"
       "A",
       std::string(r) + "A"},                      // one replacement for the cut-short sequence
      {"\xC0\xAF", rr},                            // overlong lead bytes are never valid
      {"\xE0\x80\x80", rrr},                       // overlong three-byte form
      {"\xED\xA0\x80", rrr},                       // a surrogate
      {"\xF4\x90\x80\x80", rrr + std::string(r)},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(withInvalidUtf8Replaced(c.in), c.out);
  }
}

}  // namespace
}  // namespace drv
