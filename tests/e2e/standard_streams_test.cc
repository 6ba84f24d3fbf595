// The standard streams a controller may hand over besides plain blocking pipes: closed
// descriptors and non-blocking pipes. The driver must neither mistake them for the end of
// its input nor lose or cut a line.
#include <gtest/gtest.h>

#include <string>

#include "e2e/driver_fixture.h"

namespace drv::test {
namespace {

using StandardStreamsTest = DriverTest;

TEST_F(StandardStreamsTest, ClosedInputIsAnEmptyOne) {
  start({}, kConfig, Log::ToStderr, {.closedDescriptors = {0}});
  EXPECT_EQ(waitForExit(), 1);
  const std::string err = stderrText();
  EXPECT_NE(err.find("Error: A service has finished unexpectedly."), std::string::npos) << err;
  EXPECT_NE(err.find("InputReaderService"), std::string::npos) << err;
}

// A closed output or error descriptor must not be taken over by a file the driver opens,
// such as its log file, which would then get what belongs to the controller or the user.
TEST_F(StandardStreamsTest, ClosedOutputOrErrorTakesNoneOfTheDriversFiles) {
  server_.respondToQueryItem("status", [] {
    FakeHttpServer::Response response;
    response.body = statusBody({{0, 1}});
    return response;
  }());
  struct Case {
    int fd;
    const char* stray;  // what the driver writes there, at the start of a line
  };
  const Case cases[] = {
      {1, R"({"type":"info")"},  // the first message
      {2, "Error: "},            // the end of input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fd);
    const std::size_t polls = server_.requests().size();
    start({"-w", "false", "-i", "0"}, kConfig, Log::ToFile, {.closedDescriptors = {c.fd}});
    ASSERT_TRUE(server_.waitForRequest(polls + 2));  // the info message is out
    EXPECT_EQ(finish(), 1);
    const std::string log = logText();
    EXPECT_TRUE(log.starts_with("["));
    EXPECT_EQ(log.find(std::string("\n") + c.stray), std::string::npos) << log;
  }
}

TEST_F(StandardStreamsTest, NonBlockingInputIsWaitedFor) {
  server_.respondToQueryItem("status", [] {
    FakeHttpServer::Response response;
    response.body = statusBody({});
    return response;
  }());
  start({}, kConfig, Log::ToStderr, {.nonBlockingDescriptors = {0}});
  // Nothing has been written yet when the driver first reads.
  ASSERT_TRUE(
      driver().waitForStderr("Waiting for message on stdin", ProcessRunner::after(kTimeout)));
  ASSERT_TRUE(writeLine(R"({"type":"info"})"));
  EXPECT_TRUE(nextLine().starts_with(R"({"type":"info")"));
  // The poll shows the info has been handled; the reader waits again on an empty pipe.
  ASSERT_TRUE(server_.waitForRequest(1));
  ASSERT_TRUE(writeLine(R"({"type":"call","data":{"lift_id":"A","floor":1}})"));
  EXPECT_EQ(nextLine(), kNotImplementedLine);
  EXPECT_EQ(finish(), 1);  // only now is the input at its end
}

// A message far larger than the pipe meets a controller that is not reading yet: the driver
// waits for room instead of cutting the line, and the next message starts a line of its own.
TEST_F(StandardStreamsTest, NonBlockingOutputGetsEveryMessageWhole) {
  start({}, kConfig, Log::ToFile, {.nonBlockingDescriptors = {1}});
  // The error reply quotes the unknown type, a megabyte long.
  const std::string type(std::size_t{1} << 20, 'x');
  ASSERT_TRUE(writeLine(R"({"type":")" + type + R"("})"));
  ASSERT_TRUE(writeLine(R"({"type":"call","data":{"lift_id":"A","floor":1}})"));
  const std::string error = nextLine();
  EXPECT_TRUE(error.starts_with(R"({"type":"error","data":")")) << error.substr(0, 80);
  EXPECT_TRUE(error.ends_with(type + R"("})")) << error.size();
  EXPECT_EQ(nextLine(), kNotImplementedLine);
  EXPECT_EQ(finish(), 1);
  EXPECT_EQ(stderrText().find("Couldn't write"), std::string::npos);
}

}  // namespace
}  // namespace drv::test
