// The standard streams a controller may hand over besides plain blocking pipes.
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

}  // namespace
}  // namespace drv::test
