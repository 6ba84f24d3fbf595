#include "tarvik/procedure.h"

#include <gtest/gtest.h>

#include "tarvik/response.h"
#include "tarvik/tarvik_client.h"

namespace drv {
namespace {

using Tarvik::ElevatorState;
using Tarvik::Floor;

// A procedure accepts exactly its own request type.
template <class P, class R>
concept CallableWith = requires(TarvikClient& client, const P& procedure, const R& request) {
  client.call(procedure, request);
};
static_assert(CallableWith<decltype(procedures::status), Status::Request>);
static_assert(!CallableWith<decltype(procedures::status), Call::Request>);
static_assert(CallableWith<decltype(procedures::call), Call::Request>);
static_assert(!CallableWith<decltype(procedures::call), OpenPanel::Request>);
static_assert(CallableWith<decltype(procedures::openPanel), OpenPanel::Request>);
static_assert(!CallableWith<decltype(procedures::openPanel), Status::Request>);
static_assert(std::is_same_v<decltype(procedures::status)::Response, Status::Response>);
static_assert(std::is_same_v<decltype(procedures::call)::Response, Call::Response>);
static_assert(std::is_same_v<decltype(procedures::openPanel)::Response, OpenPanel::Response>);

TEST(Procedure, NamesOnTheWire) {
  EXPECT_EQ(procedures::status.name, "status");
  EXPECT_EQ(procedures::call.name, "call_elv");
  EXPECT_EQ(procedures::openPanel.name, "open_pnl");
}

TEST(Procedure, StatusPollExample) {
  EXPECT_EQ(encodeJson(Status::Request{252, std::nullopt}), R"({"elevator":252})");
  const auto answer = decodeJson<Tarvik::Response<Status::Response>>(
      R"({"result":true,"elevators":[{"direction":"up","door":"close","elevator":0,"floor":3,"run":false}]})");
  ASSERT_TRUE(answer.isSuccess());
  const Status::Response expected{{ElevatorState{
      ElevatorState::Direction::Up, ElevatorState::DoorState::Close, 0, 3, false, std::nullopt}}};
  EXPECT_EQ(answer.payload(), expected);
}

TEST(Procedure, LiftCallExample) {
  const Call::Request request{"6699", Tarvik::UserType::Ordinary, Floor{3, 1, 0}, Floor{7, 1, 0}};
  EXPECT_EQ(
      encodeJson(request),
      R"({"user_id":"6699","user_type":0,"source_floor":[3,1,0],"destination_floor":[7,1,0]})");
  const auto answer =
      decodeJson<Tarvik::Response<Call::Response>>(R"({"result":true,"elevator":1})");
  ASSERT_TRUE(answer.isSuccess());
  EXPECT_EQ(answer.payload(), Call::Response{1});
}

TEST(Procedure, PanelMaskExample) {
  const OpenPanel::Request request{
      "6699", Tarvik::UserType::Vip, 1, "DDS-1", {Floor{4, 1, 0}, Floor{5, 1, 0}}};
  EXPECT_EQ(
      encodeJson(request),
      R"({"user_id":"6699","user_type":2,"main_floor":1,"pnl_id":"DDS-1","pnl_mask":[[4,1,0],[5,1,0]]})");
  EXPECT_TRUE(decodeJson<Tarvik::Response<OpenPanel::Response>>(R"({"result":true})").isSuccess());
}

TEST(Procedure, WritesRecords) {
  struct Case {
    std::string written;
    std::string_view expected;
  };
  const Case cases[] = {
      // orders only when present, never as null
      {encodeJson(Status::Request{252, true}), R"({"elevator":252,"orders":true})"},
      {encodeJson(Status::Request{1, false}), R"({"elevator":1,"orders":false})"},
      // an empty mask and an empty id are still written
      {encodeJson(OpenPanel::Request{"", Tarvik::UserType::Escort, 2, "P", {}}),
       R"({"user_id":"","user_type":4,"main_floor":2,"pnl_id":"P","pnl_mask":[]})"},
      // the writer escapes the slash of a panel id
      {encodeJson(OpenPanel::Request{"1", Tarvik::UserType::Ordinary, 1, "A/1", {}}),
       R"({"user_id":"1","user_type":0,"main_floor":1,"pnl_id":"A\/1","pnl_mask":[]})"},
      // the responses have writers too
      {encodeJson(Call::Response{2}), R"({"elevator":2})"},
      {encodeJson(OpenPanel::Response{}), "{}"},
      {encodeJson(Status::Response{}), R"({"elevators":[]})"},
      {encodeJson(Status::Response{
           {ElevatorState{ElevatorState::Direction::Down, ElevatorState::DoorState::Open, 1, 2,
                          true, std::nullopt}}}),
       R"({"elevators":[{"direction":"down","door":"open","elevator":1,"floor":2,"run":true}]})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.written, c.expected);
}

TEST(Procedure, ReadsRequests) {
  EXPECT_EQ(decodeJson<Status::Request>(R"({"elevator":252,"orders":null})"),
            (Status::Request{252, std::nullopt}));
  EXPECT_EQ(decodeJson<Status::Request>(R"({"orders":true,"elevator":3})"),
            (Status::Request{3, true}));
  // Requests have no equality; reading and writing again must give the same text.
  const std::string call =
      R"({"user_id":"6699","user_type":3,"source_floor":[3,1,0],"destination_floor":[7,1,0]})";
  EXPECT_EQ(encodeJson(decodeJson<Call::Request>(call)), call);
  const std::string panel =
      R"({"user_id":"6699","user_type":1,"main_floor":1,"pnl_id":"A\/1","pnl_mask":[[4,1,0]]})";
  EXPECT_EQ(encodeJson(decodeJson<OpenPanel::Request>(panel)), panel);
  // The panel's main floor is a bare integer, not a floor triple.
  EXPECT_THROW(
      decodeJson<OpenPanel::Request>(
          R"({"user_id":"1","user_type":0,"main_floor":[1,1,0],"pnl_id":"P","pnl_mask":[]})"),
      JsonError);
}

TEST(Procedure, ComparesStatusRecords) {
  EXPECT_NE((Status::Request{252, std::nullopt}), (Status::Request{252, false}));
  const ElevatorState a{
      ElevatorState::Direction::Up, ElevatorState::DoorState::Open, 0, 1, false, std::nullopt};
  auto b = a;
  b.floor = 2;
  EXPECT_EQ((Status::Response{{a, b}}), (Status::Response{{a, b}}));
  EXPECT_NE((Status::Response{{a, b}}), (Status::Response{{b, a}}));  // order matters
  EXPECT_NE((Status::Response{{a}}), (Status::Response{{a, a}}));
}

TEST(Procedure, DumpsRecords) {
  struct Case {
    std::string dump, expected;
  };
  const Case cases[] = {
      {dumpText(dumpNode(
           Call::Request{"6699", Tarvik::UserType::Ordinary, Floor{3, 1, 0}, Floor{7, 1, 0}})),
       "Call.Request(\n"
       "  userId: \"6699\",\n"
       "  userType: .ordinary,\n"
       "  sourceFloor: Tarvik.Floor(\n"
       "    number: 3,\n"
       "    flag1: 1,\n"
       "    flag2: 0\n"
       "  ),\n"
       "  destinationFloor: Tarvik.Floor(\n"
       "    number: 7,\n"
       "    flag1: 1,\n"
       "    flag2: 0\n"
       "  )\n"
       ")"},
      {dumpText(dumpNode(
           OpenPanel::Request{"6699", Tarvik::UserType::Vip, 1, "DDS-1", {Floor{4, 1, 0}}})),
       "OpenPanel.Request(\n"
       "  userId: \"6699\",\n"
       "  userType: .vip,\n"
       "  mainFloor: 1,\n"
       "  panelId: \"DDS-1\",\n"
       "  mask: [\n"
       "    [0]: Tarvik.Floor(\n"
       "      number: 4,\n"
       "      flag1: 1,\n"
       "      flag2: 0\n"
       "    )\n"
       "  ]\n"
       ")"},
      {dumpText(dumpNode(Status::Request{252, std::nullopt})),
       "Status.Request(\n"
       "  elevator: 252,\n"
       "  orders: nil\n"
       ")"},
      {dumpText(dumpNode(Status::Response{})), "Status.Response(elevators: [])"},
      {dumpText(dumpNode(Call::Response{2})), "Call.Response(elevator: 2)"},
      {dumpText(dumpNode(OpenPanel::Response{})), "OpenPanel.Response()"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.dump, c.expected);
}

}  // namespace
}  // namespace drv
