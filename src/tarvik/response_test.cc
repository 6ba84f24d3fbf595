#include "tarvik/response.h"

#include <gtest/gtest.h>

#include "tarvik/call.h"
#include "tarvik/open_panel.h"
#include "tarvik/status.h"

namespace drv::Tarvik {
namespace {

std::string payloadSummary(const Call::Response& response) {
  return "elevator " + std::to_string(response.elevator);
}
std::string payloadSummary(const OpenPanel::Response&) { return "open panel"; }
std::string payloadSummary(const Status::Response& response) {
  return std::to_string(response.elevators.size()) + " elevators";
}

std::string kindName(JsonErrorKind kind) {
  switch (kind) {
    case JsonErrorKind::KeyNotFound:
      return "key not found";
    case JsonErrorKind::ValueNotFound:
      return "value not found";
    case JsonErrorKind::TypeMismatch:
      return "type mismatch";
    case JsonErrorKind::DataCorrupted:
      return "data corrupted";
  }
  return "?";
}

// What reading `json` as the envelope of Payload gives, in one line.
template <class Payload>
std::string readOutcome(std::string_view json) {
  try {
    const auto response = decodeJson<Response<Payload>>(json);
    if (response.isSuccess())
      return "success: " + payloadSummary(response.payload());
    return "failure: " + (response.error() ? "\"" + *response.error() + "\"" : "none");
  } catch (const JsonError& e) {
    return kindName(e.kind());
  }
}

TEST(TarvikResponse, ReadsTheEnvelope) {
  struct Case {
    std::string_view json, call, openPanel;
  };
  const Case cases[] = {
      // a success carries the payload's keys beside "result"
      {R"({"result":true,"elevator":2})", "success: elevator 2", "success: open panel"},
      {R"({"result":true,"elevator":2,"extra":"x"})", "success: elevator 2", "success: open panel"},
      // a success whose payload needs keys fails without them
      {R"({"result":true})", "key not found", "success: open panel"},
      // a key differing in case is another key
      {R"({"result":true,"Elevator":2})", "key not found", "success: open panel"},
      // "error" is not looked at on success
      {R"({"result":true,"error":"x","elevator":2})", "success: elevator 2", "success: open panel"},
      {R"({"result":true,"error":5,"elevator":2})", "success: elevator 2", "success: open panel"},
      // a refusal, with or without a reason
      {R"({"result":false,"error":"busy"})", "failure: \"busy\"", "failure: \"busy\""},
      {R"({"result":false})", "failure: none", "failure: none"},
      {R"({"result":false,"error":null})", "failure: none", "failure: none"},
      // the payload keys are not looked at on a refusal
      {R"({"result":false,"elevator":2})", "failure: none", "failure: none"},
      {R"({"result":false,"elevator":"x"})", "failure: none", "failure: none"},
      // a reason that is not a text fails the whole answer
      {R"({"result":false,"error":5})", "type mismatch", "type mismatch"},
      // "result" is a required boolean
      {R"({"elevator":2})", "key not found", "key not found"},
      {R"({"result":null,"elevator":2})", "value not found", "value not found"},
      {R"({"result":"true","elevator":2})", "type mismatch", "type mismatch"},
      {R"({"result":1,"elevator":2})", "type mismatch", "type mismatch"},
      // not an object, or not JSON at all
      {R"([{"result":true}])", "type mismatch", "type mismatch"},
      {"", "data corrupted", "data corrupted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(readOutcome<Call::Response>(c.json), c.call);
    EXPECT_EQ(readOutcome<OpenPanel::Response>(c.json), c.openPanel);
  }
}

TEST(TarvikResponse, ReadsTheStatusAnswer) {
  struct Case {
    std::string_view json, outcome;
  };
  const Case cases[] = {
      {R"({"result":true,"elevators":[]})", "success: 0 elevators"},  // valid when empty
      {R"({"result":true,"elevators":[{"direction":"up","door":"open","elevator":0,"floor":1,"run":false},{"direction":"down","door":"close","elevator":1,"floor":2,"run":true}]})",
       "success: 2 elevators"},
      {R"({"result":true})", "key not found"},
      {R"({"result":true,"elevators":null})", "value not found"},
      // one bad elevator state fails the whole answer
      {R"({"result":true,"elevators":[{"direction":"up","door":"open","elevator":0,"floor":1,"run":false},{"direction":"down","door":"closed","elevator":1,"floor":2,"run":true}]})",
       "data corrupted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(readOutcome<Status::Response>(c.json), c.outcome);
  }
}

TEST(TarvikResponse, MissingPayloadKeyIsNamedInTheError) {
  try {
    decodeJson<Response<Call::Response>>(R"({"result":true})");
    FAIL() << "read without error";
  } catch (const JsonError& e) {
    EXPECT_NE(std::string(e.what()).find("elevator"), std::string::npos) << e.what();
  }
}

TEST(TarvikResponse, Dumps) {
  struct Case {
    std::string dump, expected;
  };
  const Case cases[] = {
      {dumpText(dumpNode(Response<Call::Response>::success({2}))),
       "Tarvik.Response.success(\n"
       "  Call.Response(elevator: 2)\n"
       ")"},
      {dumpText(dumpNode(Response<OpenPanel::Response>::success({}))),
       "Tarvik.Response.success(OpenPanel.Response())"},
      {dumpText(dumpNode(Response<Call::Response>::failure(std::nullopt))),
       "Tarvik.Response.failure(nil)"},
      {dumpText(dumpNode(Response<Call::Response>::failure("busy"))),
       "Tarvik.Response.failure(\n"
       "  \"busy\"\n"
       ")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.dump, c.expected);
}

}  // namespace
}  // namespace drv::Tarvik
