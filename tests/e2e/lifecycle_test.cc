// How the driver starts and ends: configuration errors, end of input, SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "e2e/driver_fixture.h"

namespace drv::test {
namespace {

using LifecycleTest = DriverTest;

constexpr const char* kReaderAsked =
    "service=InputReaderService [ServiceGroup] Asking service to shut down";

TEST_F(LifecycleTest, EndOfInputEndsTheDriverWithTheServiceName) {
  start({"-w", "false"});
  nextLine();  // info
  EXPECT_EQ(finish(), 1);
  const std::string err = stderrText();
  EXPECT_NE(err.find("Error: A service has finished unexpectedly."), std::string::npos) << err;
  EXPECT_NE(err.find("InputReaderService"), std::string::npos) << err;
}

TEST_F(LifecycleTest, SigtermEndsTheDriverOnceThePendingLineIsHandled) {
  server_.setHandler([](const FakeHttpServer::Request&) {
    FakeHttpServer::Response response;
    response.body = statusBody({});
    return response;
  });
  start({"-w", "false", "-i", "0"}, kConfig, Log::ToStderr);
  nextLine();                              // info
  ASSERT_TRUE(server_.waitForRequest(1));  // the group runs and watches for SIGTERM
  driver().sendSignal(SIGTERM);
  // The poller ends first; only then is the input reader asked, between two lines.
  ASSERT_TRUE(driver().waitForStderr(kReaderAsked, ProcessRunner::after(kTimeout)));
  writeLine(R"({"type":"call","data":{"lift_id":"A","floor":1}})");
  EXPECT_EQ(nextLine(), kNotImplementedLine);
  EXPECT_EQ(waitForExit(), 0);
  EXPECT_EQ(stderrText().find("Error"), std::string::npos);
}

TEST_F(LifecycleTest, SigtermWithoutFurtherInputEndsAtTheEndOfInput) {
  start({}, kConfig, Log::ToStderr);
  writeLine(R"({"type":"door","data":{"lift_id":"A","open":true}})");
  EXPECT_EQ(nextLine(), kNotImplementedLine);  // the group runs and watches for SIGTERM
  driver().sendSignal(SIGTERM);
  ASSERT_TRUE(driver().waitForStderr(kReaderAsked, ProcessRunner::after(kTimeout)));
  EXPECT_EQ(finish(), 0);
}

TEST_F(LifecycleTest, LargestIntervalSleepsWithoutOverflowAndShutsDown) {
  server_.respondToQueryItem("status", [] {
    FakeHttpServer::Response response;
    response.body = statusBody({});
    return response;
  }());
  start({"-w", "false", "--interval", "9223372036854775807"}, kConfig, Log::ToStderr);
  nextLine();  // info
  ASSERT_TRUE(server_.waitForRequest(1));
  driver().sendSignal(SIGTERM);
  ASSERT_TRUE(driver().waitForStderr(kReaderAsked, ProcessRunner::after(kTimeout)));
  EXPECT_EQ(finish(), 0);
}

TEST_F(LifecycleTest, NegativeIntervalOfAnySizePollsWithoutAPause) {
  server_.respondToQueryItem("status", [] {
    FakeHttpServer::Response response;
    response.body = statusBody({});
    return response;
  }());
  const char* const intervals[] = {
      "-1",
      "-10000000000",          // too many seconds for a count of nanoseconds
      "-9223372036854775808",  // the lowest the command line takes
  };
  for (const char* interval : intervals) {
    SCOPED_TRACE(interval);
    const std::size_t polls = server_.requests().size();
    start({"-w", "false", std::string("--interval=") + interval}, kConfig, Log::ToStderr);
    // The fake server answers at once, so only a pause after a poll keeps the next away.
    EXPECT_TRUE(server_.waitForRequest(polls + 3));
    EXPECT_EQ(finish(), 1);
  }
}

TEST_F(LifecycleTest, BadConfigurationIsReportedAndNothingIsSent) {
  const std::string configs[] = {
      "",                             // empty
      "{\"lifts\": [}",               // not JSON
      R"({"lifts": [{"id": "A"}]})",  // a lift without its keys
      R"({"panels": []})",            // no lifts
  };
  for (const std::string& config : configs) {
    SCOPED_TRACE(config);
    start({"-w", "false"}, config);
    const std::string path = (dir_.path() / "lift-group.json").string();
    std::string escaped;
    for (char c : path) {
      if (c == '/')
        escaped += '\\';
      escaped += c;
    }
    EXPECT_EQ(nextLine(),
              R"({"type":"error","data":"Couldn't read configuration file )" + escaped + "\"}");
    EXPECT_EQ(waitForExit(), 1);
    EXPECT_EQ(stderrText().rfind("Error: ", 0), 0u);
    EXPECT_EQ(driver().readAllStdout(ProcessRunner::after(std::chrono::seconds(1))), "");
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(LifecycleTest, HugeNumbersInKeysNotReadLeaveTheConfigurationAlone) {
  server_.respondToQueryItem("call_elv", [] {
    FakeHttpServer::Response response;
    response.body = R"({"result":true,"elevator":0})";
    return response;
  }());
  // Waiting for "info", the poller stays idle; a configuration that failed would be
  // answered before the order. The note nests as deep as any text may (1,023 filled
  // containers around an empty one), which the number beyond a double must not change.
  const std::string note = std::string(1023, '[') + std::string(1023, ']');
  start({}, R"({"comment": 1e400, "note": )" + note + R"(, "lifts": [{"id": "A", "name": "a",
      "type": "CARGO", "allowed": [1, 2], "tech": [], "vip": [], "lobby": [],
      "x": 18446744073709551616}]})");
  writeLine(R"({"type":"move","data":{"departure":1,"destination":2}})");
  EXPECT_EQ(nextLine(), orderLine(DRV_DEFAULT_USER_ID, "A", 1, 2));
}

TEST_F(LifecycleTest, MissingConfigurationIsReportedBeforeTheInfoMessage) {
  // The last --config-file wins over the fixture's own.
  start({"-w", "false", "--config-file", "no-such-dir/lift-group.json"});
  EXPECT_EQ(
      nextLine(),
      R"({"type":"error","data":"Couldn't read configuration file no-such-dir\/lift-group.json"})");
  EXPECT_EQ(waitForExit(), 1);
  const std::string err = stderrText();
  EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
  EXPECT_EQ(driver().readAllStdout(ProcessRunner::after(std::chrono::seconds(1))), "");
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace drv::test
