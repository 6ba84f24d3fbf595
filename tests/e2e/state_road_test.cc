// The poller end to end: the real binary, pipes, and a fake server that plays a sequence of
// status answers.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "e2e/driver_fixture.h"

namespace drv::test {
namespace {

// Plays `answers` to the status polls in turn, then repeats the last one.
void playStatus(FakeHttpServer& server, std::vector<FakeHttpServer::Response> answers) {
  // The counter is a shared atomic, so every copy of the handler shares one count and each poll
  // takes its own index.
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  server.setHandler([answers = std::move(answers), next](const FakeHttpServer::Request&) {
    const std::size_t n = (*next)++;
    // The index is clamped to the last answer. With three answers, polls 0, 1 and 2 each get their
    // own, and poll 5 gets answers[2].
    return answers[std::min(n, answers.size() - 1)];
  });
}

// A status answer listing `elevators`, with the response's default status code.
FakeHttpServer::Response ok(const std::vector<Elevator>& elevators) {
  FakeHttpServer::Response response;
  response.body = statusBody(elevators);
  return response;
}

FakeHttpServer::Response answer(int status, std::string body) {
  FakeHttpServer::Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

using StateRoadTest = DriverTest;

TEST_F(StateRoadTest, ReportsEveryLiftFirstThenOnlyChanges) {
  const Elevator a{0, 2};
  const Elevator b{1, 4, true, "down"};
  const Elevator bStopped{1, 4, false, "down", "open"};
  // The answers are, in turn: both lifts; both unchanged; B missing; both in reverse order; B
  // stopped with its door open. Only the first and last change anything, so three state lines
  // follow info.
  playStatus(server_, {ok({a, b}), ok({a, b}), ok({a}), ok({b, a}), ok({bStopped, a})});
  start({"-w", "false", "-i", "0"});
  EXPECT_EQ(nextLine().rfind(R"({"type":"info",)", 0), 0u);
  // Status floor 2 of elevator 0 reads as lift A on floor 1.
  EXPECT_EQ(nextLine(), stateLine("A", 1, "STOPPED", "DOOR_CLOSED"));
  EXPECT_EQ(nextLine(), stateLine("B", 5, "MOVE_DOWN", "DOOR_CLOSED"));
  // Unchanged answers, a lift missing for a poll and coming back unchanged: silence.
  EXPECT_EQ(nextLine(), stateLine("B", 5, "STOPPED", "DOOR_OPENED"));
  EXPECT_EQ(finish(), 1);
  const std::string log = logText();
  // "-i 0" appears in the log as an interval of 0.0 seconds.
  EXPECT_NE(log.find("Starting pulling " + server_.baseUrl() + "/api with interval 0.0 seconds"),
            std::string::npos);
}

TEST_F(StateRoadTest, WaitsForTheFirstInfoBeforePolling) {
  playStatus(server_, {ok({{2, 1}})});
  start();
  // Without "-w false", the poller waits for the first info message. 300 ms without a request
  // shows it has not started.
  EXPECT_FALSE(server_.waitForRequest(1, std::chrono::milliseconds(300)));
  writeLine(R"({"type":"info"})");
  EXPECT_EQ(nextLine().rfind(R"({"type":"info",)", 0), 0u);
  EXPECT_EQ(nextLine(), stateLine("C", 0, "STOPPED", "DOOR_CLOSED"));
  // The query carries the URL-encoded JSON {"elevator":252}.
  EXPECT_EQ(server_.requests().front().target, "/api?status=%7B%22elevator%22:252%7D");
}

TEST_F(StateRoadTest, ReportsServerTroublesAndGoesOn) {
  // The answers are: a refusal, an HTTP 500, a success without elevators, then a valid status. The
  // last one repeats for every later poll.
  playStatus(server_, {
                          answer(200, R"({"result":false,"error":"maintenance"})"),
                          answer(500, "oops"),
                          answer(200, R"({"result":true})"),
                          ok({{0, 9}, {7, 1, true, "up", "open"}}),
                      });
  start({"-w", "false", "-i", "0"});
  nextLine();  // info
  EXPECT_EQ(nextLine(), kRefusalLine);
  EXPECT_EQ(nextLine(), errorLine("Invalid status code 500"));
  const std::string decodingError = nextLine();
  // Only the mention of the missing field is checked, not the exact decoding message.
  EXPECT_NE(decodingError.find("elevators"), std::string::npos) << decodingError;
  // Floor 9 is unmappable: that elevator is dropped; index 7 names no lift.
  EXPECT_EQ(nextLine(), stateLine("7", 0, "MOVE_UP", "DOOR_OPENED"));
  EXPECT_EQ(finish(), 1);
  const std::string log = logText();
  EXPECT_NE(log.find("Could not map Tarvik floor 9 to real floor. Skipping."), std::string::npos);
  // Each failure is both reported on standard output and logged.
  EXPECT_NE(log.find("Error while pulling"), std::string::npos);
}

TEST_F(StateRoadTest, StateThatCannotBeWrittenIsReportedOnceAndNotRetried) {
  const std::string config = R"({"lifts": [
      {"id": "L\u00e9", "name": "", "type": "CARGO", "allowed": [1], "tech": [], "vip": [], "lobby": []},
      {"id": "M", "name": "", "type": "CARGO", "allowed": [1], "tech": [], "vip": [], "lobby": []}]})";
  playStatus(server_, {ok({{0, 1}, {1, 1}}), ok({{0, 1}, {1, 1}}),
                       ok({{0, 1}, {1, 1, false, "up", "open"}})});
  start({"-w", "false", "-i", "0"}, config);
  nextLine();  // info
  EXPECT_EQ(nextLine(), errorLine("Couldn't encode output message"));
  // The next poll writes the lift behind it, not the unwritable one again.
  EXPECT_EQ(nextLine(), stateLine("M", 1, "STOPPED", "DOOR_CLOSED"));
  EXPECT_EQ(nextLine(), stateLine("M", 1, "STOPPED", "DOOR_OPENED"));
}

}  // namespace
}  // namespace drv::test
