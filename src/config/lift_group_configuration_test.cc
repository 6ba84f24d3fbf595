/*
 * Decodes hand-written configuration files through decodeJson and checks the resulting structs,
 * the round trip through encodeJson, what the reader accepts, and the kind and key path of each
 * JsonError. The file helper builds the whole top-level object around the lift texts, so each case
 * states only the part under test. kLift is one complete lift, reused wherever a valid lift is
 * needed.
 */
#include "config/lift_group_configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace drv {
namespace {

// Holds all seven lift keys, so it decodes as it stands.
constexpr std::string_view kLift =
    R"({"id":"L1","name":"Left","type":"PASSENGER","allowed":[1,2],"tech":[0],"vip":[],"lobby":[1]})";

// A configuration file with `lifts` inside "lifts" and `rest` appended to the top level.
std::string file(std::string_view lifts, std::string_view rest = "") {
  // `rest` lands after the closing bracket of the lifts array, so it must start with a comma;
  // file("") gives {"lifts":[]}.
  return R"({"lifts":[)" + std::string(lifts) + "]" + std::string(rest) + "}";
}

LiftGroupConfiguration decode(const std::string& text) {
  return decodeJson<LiftGroupConfiguration>(text);
}

// The panel names lift "X", which no lift has, because lift ids in panels are not checked against
// `lifts`. The last check re-decodes the encoded configuration and expects an equal one.
TEST(LiftGroupConfiguration, ReadsLiftsAndPanels) {
  const auto configuration = decode(file(
      kLift, R"(,"panels":[{"id":"P1","name":"Hall","floor":1,"lifts":["L1","X"]}],"comment":1)"));
  ASSERT_EQ(configuration.lifts.size(), 1U);
  EXPECT_EQ(configuration.lifts[0], (LiftGroupConfiguration::Lift{
                                        "L1", "Left", LiftType::Passenger, {1, 2}, {0}, {}, {1}}));
  ASSERT_TRUE(configuration.panels);
  EXPECT_EQ(*configuration.panels,
            (std::vector<LiftGroupConfiguration::DDS>{{"P1", "Hall", 1, {"L1", "X"}}}));
  EXPECT_EQ(decode(encodeJson(configuration)), configuration);
}

// Every case decodes. Only the presence and size of panels are compared, while no lifts, unknown
// keys, empty ids and a floor 99 that no lift serves are all accepted.
TEST(LiftGroupConfiguration, AcceptsWhatNoRuleForbids) {
  struct Case {
    const char* why;
    std::string text;
    std::optional<std::size_t> panelCount;
  };
  const Case cases[] = {
      {"no panels key", file(kLift), std::nullopt},
      {"null panels", file(kLift, R"(,"panels":null)"), std::nullopt},
      {"empty panels", file(kLift, R"(,"panels":[])"), 0},
      {"no lifts", file(""), std::nullopt},
      {"extra keys in a lift and a panel",
       file(
           R"({"id":"","name":"","type":"CARGO","allowed":[],"tech":[],"vip":[],"lobby":[],"x":{}})",
           R"(,"panels":[{"id":"P","name":"","floor":99,"lifts":[],"y":null}])"),
       1},
      {"a floor written 3.0",
       file(R"({"id":"","name":"","type":"CARGO","allowed":[3.0],"tech":[],"vip":[],"lobby":[]})"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto configuration = decode(c.text);
    EXPECT_EQ(configuration.panels.has_value(), c.panelCount.has_value());
    if (configuration.panels && c.panelCount) {
      EXPECT_EQ(configuration.panels->size(), *c.panelCount);
    }
  }
  // Case 5 is the "3.0" file: a whole number written with a fraction still reads as the integer 3.
  EXPECT_EQ(decode(cases[5].text).lifts[0].allowed, (std::vector<std::int64_t>{3}));
}

// Each path lists the keys down to the failing value, with array positions written as "[n]". When
// the whole text fails, the path is empty: "{" is malformed, "[]" is the wrong type and "null"
// gives no value. 2.5 is not whole and 9223372036854775808 does not fit in 64 bits, so both are
// DataCorrupted, while a string "1" where a number is wanted is a TypeMismatch.
TEST(LiftGroupConfiguration, FailsAtTheFirstOffendingKey) {
  struct Case {
    std::string text;
    JsonErrorKind kind;
    std::vector<std::string> path;
  };
  const auto K = JsonErrorKind::KeyNotFound;
  const auto V = JsonErrorKind::ValueNotFound;
  const auto T = JsonErrorKind::TypeMismatch;
  const auto D = JsonErrorKind::DataCorrupted;
  const std::string lift = std::string(kLift);
  const Case cases[] = {
      {"{", D, {}},
      {"[]", T, {}},
      {"null", V, {}},
      {"{}", K, {"lifts"}},
      {R"({"lifts":{}})", T, {"lifts"}},
      {file("null"), V, {"lifts", "[0]"}},
      {file(
           R"({"id":"L","name":"","type":"Universal","allowed":[],"tech":[],"vip":[],"lobby":[]})"),
       D,
       {"lifts", "[0]", "type"}},
      {file(
           R"({"id":"L","name":"","type":"universal","allowed":[],"tech":[],"vip":[],"lobby":[]})"),
       D,
       {"lifts", "[0]", "type"}},
      {file(R"({"id":"L","name":"","type":"CARGO","allowed":[],"tech":[],"lobby":[]})"),
       K,
       {"lifts", "[0]", "vip"}},
      {file(R"({"id":"L","name":"","type":"CARGO","allowed":[2.5],"tech":[],"vip":[],"lobby":[]})"),
       D,
       {"lifts", "[0]", "allowed", "[0]"}},
      {file(
           R"({"id":"L","name":"","type":"CARGO","allowed":[9223372036854775808],"tech":[],"vip":[],"lobby":[]})"),
       D,
       {"lifts", "[0]", "allowed", "[0]"}},
      {file(R"({"id":"L","name":null,"type":"CARGO","allowed":[],"tech":[],"vip":[],"lobby":[]})"),
       V,
       {"lifts", "[0]", "name"}},
      {file(lift + "," + lift + R"(,{"name":"no id"})"), K, {"lifts", "[2]", "id"}},
      {file(lift, R"(,"panels":{})"), T, {"panels"}},
      {file(lift, R"(,"panels":[{"id":"P","name":"","floor":"1","lifts":[]}])"),
       T,
       {"panels", "[0]", "floor"}},
      {file(lift, R"(,"panels":[{"id":"P","name":"","floor":1,"lifts":[1]}])"),
       T,
       {"panels", "[0]", "lifts", "[0]"}},
      {file(lift, R"(,"panels":[{"id":"P","name":"","floor":1}])"), K, {"panels", "[0]", "lifts"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      decode(c.text);
      ADD_FAILURE() << "decoded";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      EXPECT_EQ(e.path(), c.path) << e.what();
    }
  }
}

// Beyond kind and path, the explanation text for a bad lift type is pinned word for word.
TEST(LiftGroupConfiguration, BadLiftTypeGetsTheFixedExplanation) {
  try {
    decode(file(
        R"({"id":"L","name":"","type":"Universal","allowed":[],"tech":[],"vip":[],"lobby":[]})"));
    ADD_FAILURE() << "decoded";
  } catch (const JsonError& e) {
    EXPECT_EQ(e.explanation(), "Cannot initialize LiftType from invalid String value Universal");
  }
}

// Lookup is by position only, so the index also reaches the second of two lifts with the same id.
// -1, one past the end and an empty configuration all give nullptr.
TEST(LiftGroupConfiguration, LiftByIndexKeepsEveryLiftInPlace) {
  // Two lifts sharing an id are both kept, each at its own index.
  const auto configuration = decode(
      file(R"({"id":"A","name":"1","type":"CARGO","allowed":[],"tech":[],"vip":[],"lobby":[]},)"
           R"({"id":"A","name":"2","type":"CARGO","allowed":[],"tech":[],"vip":[],"lobby":[]},)"
           R"({"id":"C","name":"3","type":"CARGO","allowed":[],"tech":[],"vip":[],"lobby":[]})"));
  ASSERT_NE(configuration.liftByIndex(0), nullptr);
  EXPECT_EQ(configuration.liftByIndex(0)->name, "1");
  EXPECT_EQ(configuration.liftByIndex(1)->id, "A");
  EXPECT_EQ(configuration.liftByIndex(1)->name, "2");
  EXPECT_EQ(configuration.liftByIndex(2)->name, "3");
  EXPECT_EQ(configuration.liftByIndex(3), nullptr);
  EXPECT_EQ(configuration.liftByIndex(-1), nullptr);
  EXPECT_EQ(LiftGroupConfiguration{}.liftByIndex(0), nullptr);
}

}  // namespace
}  // namespace drv
