// Both services go on after any failure they can report to the controller, and end with
// the failure to report one: these tests give them an output where every write fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/line_writer.h"
#include "config/lift_group_configuration.h"
#include "console/console_input.h"
#include "console/console_output.h"
#include "json/json_reader.h"
#include "services/input_reader_service.h"
#include "services/lift_state_pull_service.h"
#include "services/service.h"
#include "services/start_signal.h"
#include "support/fake_http_client.h"
#include "support/pipe.h"
#include "support/recording_log_handler.h"
#include "tarvik/async_tarvik_client.h"

namespace drv {
namespace {

// What the output's synchronization fails with: no descriptor at all.
constexpr const char* kUnwritable = "Couldn't synchronize standard output: Bad file descriptor";

// One lift on server floor 1, and an output for both services. The output has no
// descriptor, so each message is lost (its write failures described on err_) and fails in
// the synchronization, as on an output whose device has broken.
class FailureReportTest : public ::testing::Test {
 protected:
  int countOf(const std::string& message) const {
    const auto entries = log_->entries();
    return static_cast<int>(std::ranges::count_if(
        entries, [&](const auto& entry) { return entry.message == message; }));
  }

  std::shared_ptr<test::RecordingLogHandler> log_ = std::make_shared<test::RecordingLogHandler>();
  Logger logger_{"test", log_, LogLevel::Trace};
  LiftGroupConfiguration config_ = decodeJson<LiftGroupConfiguration>(
      R"({"lifts":[{"id":"A","name":"a","type":"PASSENGER","allowed":[1],"tech":[],)"
      R"("vip":[],"lobby":[]}]})");
  test::Pipe err_;
  LineWriter badOut_{-1};
  LineWriter errWriter_{err_.writeEnd.get()};
  ConsoleOutput output_{logger_, badOut_, errWriter_};
  ServiceContext context_;
};

using InputReaderServiceTest = FailureReportTest;
using LiftStatePullServiceTest = FailureReportTest;

TEST_F(InputReaderServiceTest, EndsWithTheFailureOfAnErrorReplyAndReadsNoFurther) {
  test::Pipe in;
  test::writeAll(in.writeEnd.get(), "not json\n{\"type\":\"info\"}\n");
  in.writeEnd.reset();
  ConsoleInput input(logger_, in.readEnd.get());
  test::FakeHttpClient http;  // no line gets as far as the server
  AsyncTarvikClient client(Url::parse("http://127.0.0.1/api").value(), "u", "p", http, logger_);
  StartSignal start;
  InputReaderService reader(start.sender(), config_, output_, input, client, logger_);
  try {
    reader.run(context_);
    FAIL() << "the reader must fail";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), kUnwritable);  // the reply's failure, not the line's
  }
  EXPECT_EQ(countOf("Message processing failed"), 1);
  EXPECT_EQ(countOf("Received input"), 1);  // the "info" line was not read
}

TEST_F(LiftStatePullServiceTest, EndsWithTheFailureOfAnErrorReportAndPollsNoFurther) {
  struct Case {
    const char* name;
    int status;
    const char* body;  // empty: the request fails
    int messages;      // the messages tried: the report of the failure is the last
  };
  const Case cases[] = {
      {"a failed poll", 0, "", 1},
      {"a refusal", 200, R"({"result":false})", 2},
      {"a state", 200,
       R"({"result":true,"elevators":[{"direction":"up","door":"close","elevator":0,)"
       R"("floor":1,"run":false}]})",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int written = countOf("Writing message to stdout");
    test::FakeHttpClient http;
    AsyncTarvikClient client(Url::parse("http://127.0.0.1/api").value(), "u", "p", http, logger_);
    if (*c.body == '\0')
      http.fail(std::make_exception_ptr(Error("no route")));
    else
      http.reply(c.status, c.body);
    StartSignal start;
    start.sender().close();  // the poller starts at once
    LiftStatePullService poller(config_, logger_, client, std::chrono::seconds(0), start.receiver(),
                                output_);
    try {
      poller.run(context_);
      FAIL() << "the poller must fail";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), kUnwritable);
    }
    EXPECT_EQ(countOf("Writing message to stdout") - written, c.messages);
    EXPECT_EQ(http.exchanges().size(), 1u);
  }
}

}  // namespace
}  // namespace drv
