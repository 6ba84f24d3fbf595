/*
 * Checks how controller lines decode through decodeJson: one case per message type, the loose
 * inputs that are still accepted, and the failures. Each failure must carry the error kind and the
 * key path of the first key that fails in reading order. The last test pins the exact description
 * text, including how received text is escaped inside it.
 */
#include "kelvra/input_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_reader.h"

namespace drv {
namespace {

// Decodes each case straight from its raw line text into an InputMessage.
InputMessage decode(std::string_view line) { return decodeJson<InputMessage>(line); }

TEST(InputMessage, DecodesEachType) {
  using M = InputMessage;
  // Expected messages use aggregate initialization, so positions follow the header's field order;
  // for example Call{"u", Vip, "L1", 3} is uid, user_type, lift_id, floor.
  struct Case {
    std::string_view line;
    InputMessage message;
  };
  const Case cases[] = {
      {R"({"type":"info"})", {M::Info{}}},
      {R"({"type":"call","data":{"uid":"u","user_type":"VIP","lift_id":"L1","floor":3}})",
       {M::Call{"u", UserType::Vip, "L1", 3}}},
      {R"({"type":"send","data":{"lift_id":"L2","floor":-1}})",
       {M::Send{std::nullopt, std::nullopt, "L2", -1}}},
      {R"({"type":"door","data":{"lift_id":"","open":false,"user_type":"ESCORT"}})",
       {M::Door{std::nullopt, UserType::Escort, "", false}}},
      {R"({"type":"move","data":{"uid":"42","user_type":"DISABLED","lift_id":"A","departure":1,"destination":5}})",
       {M::Move{"42", UserType::Disabled, "A", 1, 5}}},
      {R"({"type":"show_mask","data":{"uid":"7","user_type":"CLEANING","panel_id":"P","main_floor":2,"mask":[3,4]}})",
       {M::ShowMask{"7", UserType::Cleaning, "P", 2, {3, 4}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const InputMessage message = decode(c.line);
    EXPECT_EQ(message, c.message);
    // Comparing kind() as well checks that the variant index lines up with the Kind order, not
    // only the payload values.
    EXPECT_EQ(message.kind(), c.message.kind());
  }
}

TEST(InputMessage, AcceptsTheEdgesTheControllerMaySend) {
  using M = InputMessage;
  // `why` labels the trace, because several lines differ in a single value.
  struct Case {
    const char* why;
    std::string_view line;
    InputMessage message;
  };
  // The duplicate-key line shows two things: "departure" keeps its first value 1, and the later
  // "type":"info" does not replace "move". Floors such as 3.0 read as integers because their
  // fraction is zero.
  const Case cases[] = {
      {"info with a number as data", R"({"type":"info","data":5})", {M::Info{}}},
      {"info with null data", R"({"type":"info","data":null})", {M::Info{}}},
      {"info with an object of any shape", R"({"type":"info","data":{"x":[{}]}})", {M::Info{}}},
      {"move with only the floors",
       R"({"type":"move","data":{"departure":1,"destination":2}})",
       {M::Move{std::nullopt, std::nullopt, std::nullopt, 1, 2}}},
      {"move with null optional keys",
       R"({"type":"move","data":{"uid":null,"user_type":null,"lift_id":null,"departure":1,"destination":2}})",
       {M::Move{std::nullopt, std::nullopt, std::nullopt, 1, 2}}},
      {"floors written with a fraction of zero",
       R"({"type":"move","data":{"departure":3.0,"destination":-2.0}})",
       {M::Move{std::nullopt, std::nullopt, std::nullopt, 3, -2}}},
      {"the first of duplicate keys counts",
       R"({"type":"move","data":{"departure":1,"departure":9,"destination":2},"type":"info"})",
       {M::Move{std::nullopt, std::nullopt, std::nullopt, 1, 2}}},
      {"extra keys anywhere are ignored",
       R"({"timestamp":"now","type":"door","data":{"lift_id":"L","open":true,"extra":{"a":null}}})",
       {M::Door{std::nullopt, std::nullopt, "L", true}}},
      {"show_mask with an empty mask",
       R"({"type":"show_mask","data":{"uid":"","user_type":"ORDINARY","panel_id":"P","main_floor":0,"mask":[]}})",
       {M::ShowMask{"", UserType::Ordinary, "P", 0, {}}}},
      {"texts are kept unchanged",
       R"({"type":"call","data":{"uid":" Mové ","lift_id":"\u00e9","floor":0}})",
       {M::Call{" Mov\xc3\xa9 ", std::nullopt, "\xc3\xa9", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Only equality is checked here; the kind follows from which payload alternative is held.
    EXPECT_EQ(decode(c.line), c.message);
  }
}

TEST(InputMessage, FailsAtTheFirstKeyInReadingOrder) {
  // `path` lists keys from the envelope downward, with array elements written as "[index]". It is
  // empty when the failure is in the line itself, such as bad syntax or a top-level null.
  struct Case {
    std::string_view line;
    JsonErrorKind kind;
    std::vector<std::string> path;
  };
  // One-letter aliases keep the table compact. K is a missing key, V a null value and T a wrong
  // JSON type. D is a value of the right type that cannot be used: bad syntax, an unknown text, a
  // non-zero fraction or an out-of-range number.
  const auto K = JsonErrorKind::KeyNotFound;
  const auto V = JsonErrorKind::ValueNotFound;
  const auto T = JsonErrorKind::TypeMismatch;
  const auto D = JsonErrorKind::DataCorrupted;
  // Cases follow the reading order: envelope "type", then "data", then payload keys in declared
  // order. A move with "user_type":"x" and no "departure" fails at user_type, because that key is
  // read first. The destination 9223372036854775808 is one past the int64 maximum, so it is
  // corrupted data rather than a type mismatch.
  const Case cases[] = {
      // The envelope.
      {R"(not json)", D, {}},
      {R"(null)", V, {}},
      {R"([])", T, {}},
      {R"({"Type":"info"})", K, {"type"}},  // keys match case
      {R"({"type":null})", V, {"type"}},
      {R"({"type":1})", T, {"type"}},
      {R"({"type":"MOVE"})", D, {"type"}},  // type texts match case
      {R"({"type":"show-mask"})", D, {"type"}},
      {R"({"type":"showMask"})", D, {"type"}},
      {R"({"type":"move"})", K, {"data"}},
      {R"({"type":"move","data":null})", V, {"data"}},
      {R"({"type":"move","data":"x"})", T, {"data"}},
      {R"({"data":1})", K, {"type"}},  // "type" comes before "data"
      // Payload keys, in their declared order.
      {R"({"type":"move","data":{"uid":5,"departure":1,"destination":2}})", T, {"data", "uid"}},
      {R"({"type":"move","data":{"user_type":"vip","departure":1,"destination":2}})",
       D,
       {"data", "user_type"}},
      {R"({"type":"move","data":{"user_type":"VIP ","departure":1,"destination":2}})",
       D,
       {"data", "user_type"}},
      {R"({"type":"move","data":{"lift_id":1,"departure":1,"destination":2}})",
       T,
       {"data", "lift_id"}},
      {R"({"type":"move","data":{"destination":2}})", K, {"data", "departure"}},
      {R"({"type":"move","data":{"departure":"1","destination":2}})", T, {"data", "departure"}},
      {R"({"type":"move","data":{"departure":2.5,"destination":2}})", D, {"data", "departure"}},
      {R"({"type":"move","data":{"departure":1,"destination":9223372036854775808}})",
       D,
       {"data", "destination"}},
      {R"({"type":"move","data":{"user_type":"x"}})",
       D,
       {"data", "user_type"}},                                              // before departure
      {R"({"type":"call","data":{"lift_id":"L"}})", K, {"data", "floor"}},  // refused, still read
      {R"({"type":"send","data":{"floor":1}})", K, {"data", "lift_id"}},
      {R"({"type":"door","data":{"lift_id":"L","open":1}})", T, {"data", "open"}},
      {R"({"type":"door","data":{"lift_id":"L","open":"true"}})", T, {"data", "open"}},
      {R"({"type":"show_mask","data":{"user_type":"VIP","panel_id":"P","main_floor":1,"mask":[]}})",
       K,
       {"data", "uid"}},
      {R"({"type":"show_mask","data":{"uid":"1","panel_id":"P","main_floor":1,"mask":[]}})",
       K,
       {"data", "user_type"}},
      {R"({"type":"show_mask","data":{"uid":null,"user_type":"VIP","panel_id":"P","main_floor":1,"mask":[]}})",
       V,
       {"data", "uid"}},
      {R"({"type":"show_mask","data":{"uid":"1","user_type":"VIP","panel_id":"P","main_floor":1}})",
       K,
       {"data", "mask"}},
      {R"({"type":"show_mask","data":{"uid":"1","user_type":"VIP","panel_id":"P","main_floor":1,"mask":[2,null]}})",
       V,
       {"data", "mask", "[1]"}},
      {R"({"type":"show_mask","data":{"uid":"1","user_type":"VIP","panel_id":"P","main_floor":1,"mask":{}}})",
       T,
       {"data", "mask"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A line that decodes counts as a failure. Any exception other than JsonError escapes the
    // catch and fails the test on its own.
    try {
      decode(c.line);
      ADD_FAILURE() << "decoded";
    } catch (const JsonError& e) {
      // e.what() is streamed so that a mismatch shows the full description.
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      EXPECT_EQ(e.path(), c.path) << e.what();
    }
  }
}

TEST(InputMessage, TextsOutsideTheirListsGetTheFixedExplanations) {
  struct Case {
    // `description` must equal e.what() character for character.
    std::string_view line, description;
  };
  // Every expected text has the same shape: "Data corrupted at", the dotted key path, then "Cannot
  // initialize", the type name, and the received text.
  const Case cases[] = {
      {R"({"type":"MOVE"})",
       "Data corrupted at type: Cannot initialize MessageType from invalid String value MOVE"},
      {R"({"type":"move","data":{"user_type":"vip"}})",
       "Data corrupted at data.user_type: Cannot initialize UserType from invalid String value "
       "vip"},
      // Received text beyond ASCII is escaped, so the description can go out in an "error".
      {R"({"type":"mové"})",
       R"(Data corrupted at type: Cannot initialize MessageType from invalid String value mov\u{e9})"},
      // ASCII is kept as received, control characters included; only NUL, which would end
      // the description, is escaped.
      {R"({"type":"mo\tve"})",
       "Data corrupted at type: Cannot initialize MessageType from invalid String value mo\tve"},
      {R"({"type":"mo\u0000ve"})",
       R"(Data corrupted at type: Cannot initialize MessageType from invalid String value mo\u{0}ve)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      decode(c.line);
      ADD_FAILURE() << "decoded";
    } catch (const JsonError& e) {
      // An exact comparison, so any change to the wording or the escaping breaks these cases.
      EXPECT_EQ(e.what(), c.description);
    }
  }
}

}  // namespace
}  // namespace drv
