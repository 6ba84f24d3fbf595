// The controller's commands end to end: the real binary, pipes, and a fake server.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "e2e/driver_fixture.h"

namespace drv::test {
namespace {

FakeHttpServer::Response json(std::string body, int status = 200) {
  FakeHttpServer::Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

// The requests of one procedure, as (query item value) texts, in order.
std::vector<std::string> sent(const FakeHttpServer& server, const std::string& procedure) {
  std::vector<std::string> values;
  for (const auto& request : server.requests())
    if (auto value = request.queryValue(procedure))
      values.push_back(*value);
  return values;
}

using CommandRoadTest = DriverTest;

TEST_F(CommandRoadTest, MoveSignalsPanelsThenCallsAndReportsTheOrder) {
  server_.respondToQueryItem("open_pnl", json(R"({"result":true})"));
  server_.respondToQueryItem("call_elv", json(R"({"result":true,"elevator":1})"));
  start();
  writeLine(R"({"type":"move","data":{"uid":"12","departure":5,"destination":1}})");
  // The order carries the id as received and the controller's floors.
  EXPECT_EQ(nextLine(), orderLine("12", "B", 5, 1));
  // Floors 0, 1, 2, 5 are server floors 1 to 4; the server gets the normalized id.
  EXPECT_EQ(
      sent(server_, "open_pnl"),
      std::vector<std::string>{
          R"({"user_id":"18","user_type":0,"main_floor":4,"pnl_id":"P3","pnl_mask":[[2,1,0]]})"});
  EXPECT_EQ(
      sent(server_, "call_elv"),
      std::vector<std::string>{
          R"({"user_id":"18","user_type":0,"source_floor":[4,1,0],"destination_floor":[2,1,0]})"});
  const auto first = server_.requests().front();
  EXPECT_EQ(first.header("Authorization"), "Basic b3BlcmF0b3I6c2VjcmV0");  // operator:secret
  EXPECT_EQ(first.path, "/api");
  EXPECT_EQ(finish(), 1);
}

TEST_F(CommandRoadTest, HugeNumbersInKeysNotReadLeaveTheMoveAlone) {
  server_.respondToQueryItem("call_elv", json(R"({"result":true,"elevator":0})"));
  start();
  writeLine(R"({"type":"move","x":18446744073709551616,)"
            R"("data":{"departure":2,"destination":0.0e5,"x":-1e999999999999}})");
  EXPECT_EQ(nextLine(), orderLine(DRV_DEFAULT_USER_ID, "A", 2, 0));
}

TEST_F(CommandRoadTest, MoveWithoutUidUsesTheDefaultIdUnchanged) {
  server_.respondToQueryItem("call_elv", json(R"({"result":true,"elevator":2})"));
  start();
  writeLine(R"({"type":"move","data":{"departure":2,"destination":0,"user_type":"ESCORT"}})");
  EXPECT_EQ(nextLine(), orderLine(DRV_DEFAULT_USER_ID, "C", 2, 0));
  EXPECT_EQ(sent(server_, "call_elv"),
            std::vector<std::string>{
                R"({"user_id":")" DRV_DEFAULT_USER_ID
                R"(","user_type":4,"source_floor":[3,1,0],"destination_floor":[1,1,0]})"});
}

TEST_F(CommandRoadTest, VipMoveGoesToTheFirstPanelOnlyAndEndsThere) {
  server_.respondToQueryItem("open_pnl", json(R"({"result":false})"));  // a refusal is no failure
  start();
  writeLine(
      R"({"type":"move","data":{"uid":"7","user_type":"VIP","departure":1,"destination":5}})");
  EXPECT_EQ(nextLine(), errorLine("nil"));
  writeLine(R"({"type":"call","data":{"lift_id":"A","floor":1}})");
  EXPECT_EQ(nextLine(), kNotImplementedLine);  // and no order before it
  EXPECT_EQ(
      sent(server_, "open_pnl"),
      std::vector<std::string>{
          R"({"user_id":"7","user_type":2,"main_floor":2,"pnl_id":"P1","pnl_mask":[[4,1,0]]})"});
  EXPECT_TRUE(sent(server_, "call_elv").empty());
}

TEST_F(CommandRoadTest, FailedPanelSkipsTheRestButNotTheCall) {
  for (const char* userType : {"ORDINARY", "VIP"}) {
    SCOPED_TRACE(userType);
    server_.respondToQueryItem("open_pnl", json("", 500));
    server_.respondToQueryItem("call_elv", json(R"({"result":true,"elevator":0})"));
    start();
    writeLine(std::string(R"({"type":"move","data":{"uid":"1","user_type":")") + userType +
              R"(","departure":1,"destination":2}})");
    EXPECT_EQ(nextLine(), orderLine("1", "A", 1, 2));
    EXPECT_EQ(finish(), 1);
    EXPECT_NE(logText().find("Error displaying move mask on DDSs"), std::string::npos);
  }
  // One panel request per move: P2 was never asked.
  const auto panels = sent(server_, "open_pnl");
  ASSERT_EQ(panels.size(), 2u);
  for (const auto& panel : panels)
    EXPECT_NE(panel.find(R"("pnl_id":"P1")"), std::string::npos);
}

TEST_F(CommandRoadTest, RefusedPanelIsAnsweredAndTheNextPanelStillSignalled) {
  server_.respondToQueryItem("open_pnl", json(R"({"result":false,"error":"Panel busy"})"));
  server_.respondToQueryItem("call_elv", json(R"({"result":true,"elevator":1})"));
  start();
  writeLine(R"({"type":"move","data":{"uid":"1","departure":1,"destination":5}})");
  EXPECT_EQ(nextLine(), errorLine("Panel busy"));
  EXPECT_EQ(nextLine(), errorLine("Panel busy"));
  EXPECT_EQ(nextLine(), orderLine("1", "B", 1, 5));
  EXPECT_EQ(sent(server_, "open_pnl").size(), 2u);
}

TEST_F(CommandRoadTest, MovesThatWriteNothing) {
  std::atomic<int> calls = 0;
  server_.setHandler([&calls](const FakeHttpServer::Request& request) {
    if (!request.queryValue("call_elv"))
      return json(R"({"result":true})");
    // First a refusal without text, then an elevator index outside the lift list.
    return ++calls == 1 ? json(R"({"result":false})") : json(R"({"result":true,"elevator":3})");
  });
  start();
  writeLine(R"({"type":"move","data":{"departure":2,"destination":5}})");
  writeLine(R"({"type":"move","data":{"departure":2,"destination":5}})");
  writeLine(R"({"type":"move","data":{"departure":3,"destination":5}})");  // 3 is no floor
  writeLine(R"({"type":"move","data":{"departure":2,"destination":4}})");  // nor is 4
  writeLine(R"({"type":"door","data":{"lift_id":"A","open":true}})");
  EXPECT_EQ(nextLine(), kNotImplementedLine);
  EXPECT_EQ(finish(), 1);
  EXPECT_EQ(calls, 2);
  const std::string log = logText();
  for (const char* expected : {
           "Error sending call request to Tarvik {error=Unknown error}",
           "Received invalid elevator index from Tarvik {available=[\"A\", \"B\", \"C\"], "
           "elevator=3}",
           "No Tarvik index found for departure floor. Discarding move command. "
           "{available=[\"0\", \"1\", \"2\", \"5\"], departure=3}",
           "No Tarvik index found for destination floor. Discarding move command.",
       }) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected;
  }
}

TEST_F(CommandRoadTest, FailedCallIsAnsweredWithItsDescription) {
  server_.respondToQueryItem("call_elv", json("{}", 404));
  start();
  writeLine(R"({"type":"move","data":{"departure":2,"destination":5}})");
  EXPECT_EQ(nextLine(), errorLine("Invalid status code 404"));
  EXPECT_NE(logText().find("Message processing failed"), std::string::npos);
}

TEST_F(CommandRoadTest, ShowMaskMapsFloorsAndAnswersRefusals) {
  std::atomic<int> masks = 0;
  server_.setHandler([&masks](const FakeHttpServer::Request&) {
    switch (++masks) {
      case 1:
        return json(R"({"result":true})");
      case 2:
        return json(R"({"result":false})");
      default:
        return json(R"({"result":false,"error":"No \/ way"})");
    }
  });
  start();
  const char* line =
      R"({"type":"show_mask","data":{"uid":"guest","user_type":"CLEANING","panel_id":"X/1",)"
      R"("main_floor":7,"mask":[1,9,5,1]}})";
  writeLine(line);  // accepted: nothing is written
  writeLine(line);
  EXPECT_EQ(nextLine(), errorLine("nil"));
  writeLine(line);
  EXPECT_EQ(nextLine(), errorLine("No / way"));
  // An unmapped main floor goes out unchanged, unmapped mask floors are skipped.
  EXPECT_EQ(
      sent(server_, "open_pnl").front(),
      R"({"user_id":"9000guest9","user_type":3,"main_floor":7,"pnl_id":"X\/1","pnl_mask":[[2,1,0],[4,1,0],[2,1,0]]})");
  EXPECT_NE(server_.requests().front().target.find("%22pnl_id%22:%22X%5C/1%22"), std::string::npos);
}

TEST_F(CommandRoadTest, AnswersInfoRefusesCommandsAndSurvivesBadLines) {
  server_.respondToQueryItem("status", json(R"({"result":true,"elevators":[]})"));
  start();
  struct Case {
    std::string line;
    std::string answerStart;  // the whole answer, or its beginning for decoding errors
  };
  const Case cases[] = {
      {R"({"type":"info","data":17})", R"({"type":"info","data":{"name":"Tarvik Lift Driver")"},
      {R"({"type":"call","data":{"lift_id":"A","floor":1}})", kNotImplementedLine},
      {R"({"type":"send","data":{"lift_id":"A","floor":1,"uid":null}})", kNotImplementedLine},
      {R"({"type":"door","data":{"lift_id":"A","open":false}})", kNotImplementedLine},
      {R"({"type":"call","data":{"floor":1}})", R"({"type":"error","data":")"},  // decoded first
      {"", R"({"type":"error","data":")"},
      {"not json", R"({"type":"error","data":")"},
      {"{\"type\":\"mov\xc3\xa9\"}", R"({"type":"error","data":")"},  // answered in ASCII
      {R"({"type":"info"})", R"({"type":"info","data":{"name":"Tarvik Lift Driver")"},
      // A number of any size does no harm where no key is read.
      {R"({"type":"info","data":18446744073709551616})",
       R"({"type":"info","data":{"name":"Tarvik Lift Driver")"},
      {R"({"type":"info","data":1e400})", R"({"type":"info","data":{"name":"Tarvik Lift Driver")"},
      {R"({"type":"call","data":{"lift_id":"A","floor":1,"extra":1e999}})", kNotImplementedLine},
      // A number that is read is judged on its text.
      {R"({"type":"move","data":{"departure":2.0000000000000001,"destination":5}})",
       errorLine("Data corrupted at data.departure: Number 2.0000000000000001 is not a whole "
                 "number")},
      // Received ASCII is quoted as it came, a tab included.
      {R"({"type":"mo\tve"})",
       errorLine("Data corrupted at type: Cannot initialize MessageType from invalid String "
                 "value mo\tve")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    writeLine(c.line);
    const std::string answer = nextLine();
    EXPECT_EQ(answer.substr(0, c.answerStart.size()), c.answerStart);
    if (c.answerStart.back() == '"') {
      EXPECT_NE(answer, kNotImplementedLine);
    }
  }
  EXPECT_EQ(finish(), 1);
}

// Whether a line nests too deeply does not depend on a number in another key that only the
// exact parse takes (0.5, 2.0): 1,023 filled containers around an empty one are read, one
// more is too deep.
TEST_F(CommandRoadTest, NestingLimitDoesNotDependOnNumbersElsewhere) {
  server_.respondToQueryItem("status", json(R"({"result":true,"elevators":[]})"));
  server_.respondToQueryItem("call_elv", json(R"({"result":true,"elevator":0})"));
  start();
  // The line's own object is the first filled container, so `brackets` arrays hold
  // brackets - 1 filled ones and the empty innermost.
  const auto deep = [](std::size_t brackets) {
    return R"("x":)" + std::string(brackets, '[') + std::string(brackets, ']');
  };
  const std::string info = R"({"type":"info","data":{"name":"Tarvik Lift Driver")";
  const std::string order = orderLine(DRV_DEFAULT_USER_ID, "A", 2, 5);
  const std::string tooDeep = errorLine(
      "Data corrupted: The given data was not valid JSON: The JSON document was too deep (too "
      "many nested objects and arrays)");
  struct Case {
    std::string line;
    std::string answerStart;  // the whole answer, or the beginning of an "info" one
  };
  const Case cases[] = {
      {R"({"type":"info",)" + deep(1023) + "}", info},
      {R"({"type":"info",)" + deep(1023) + R"(,"y":0.5})", info},
      {R"({"type":"info",)" + deep(1024) + "}", tooDeep},
      {R"({"type":"info",)" + deep(1024) + R"(,"y":0.5})", tooDeep},
      {R"({"type":"move",)" + deep(1023) + R"(,"data":{"departure":2,"destination":5}})", order},
      {R"({"type":"move",)" + deep(1023) + R"(,"data":{"departure":2,"destination":5.0}})", order},
      {R"({"type":"move",)" + deep(1024) + R"(,"data":{"departure":2,"destination":5.0}})",
       tooDeep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 20) + "..." + c.line.substr(c.line.size() - 50));
    writeLine(c.line);
    const std::string answer = nextLine();
    EXPECT_EQ(answer.substr(0, c.answerStart.size()), c.answerStart);
  }
}

}  // namespace
}  // namespace drv::test
