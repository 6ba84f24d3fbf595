#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drv {
namespace {

// Runs `read` and returns the JsonError it throws; fails the test when it throws none.
template <class F>
JsonError errorOf(F read) {
  try {
    read();
  } catch (const JsonError& e) {
    return e;
  }
  ADD_FAILURE() << "no JsonError thrown";
  return JsonError(JsonErrorKind::DataCorrupted, {}, "none");
}

TEST(JsonReader, ReadsIntegersThatAreWholeNumbersInRange) {
  struct Case {
    std::string_view text;
    std::int64_t value;
  };
  const Case cases[] = {
      {"3", 3},
      {"3.0", 3},    // a whole number written with a fraction
      {"1E2", 100},  // ... or an exponent
      {"-0.0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775808.0", INT64_MIN},  // -2^63 as a double is still in range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decodeJson<std::int64_t>(c.text), c.value);
  }
}

TEST(JsonReader, RejectsNumbersThatAreNoInt64AsDataCorrupted) {
  const std::string_view cases[] = {
      "2.5",
      "9223372036854775808",             // 2^63: fits only unsigned
      "18446744073709551615",            // 2^64 - 1
      "9223372036854775808.0",           // 2^63 as a double
      "18446744073709551616",            // beyond 64 bits: the parser refuses it
      "-9223372036854775809",            // below the range
      "123456789012345678901234567890",  // far beyond
      "1e400",                           // beyond double
  };
  for (const auto text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(errorOf([&] { decodeJson<std::int64_t>(text); }).kind(),
              JsonErrorKind::DataCorrupted);
  }
}

TEST(JsonReader, RejectsTextThatIsNotJsonAsDataCorrupted) {
  const std::string tooDeep = std::string(5000, '[') + std::string(5000, ']');
  const std::string_view cases[] = {
      tooDeep,       // nesting beyond the parser's depth limit
      "",            // an empty line
      "move",        // bare word
      "{\"type\":",  // cut short
      "{} {}",       // trailing content
      "\"\xff\"",    // invalid UTF-8
  };
  for (const auto text : cases) {
    SCOPED_TRACE(text);
    const JsonError e = errorOf([&] { parseJson(text); });
    EXPECT_EQ(e.kind(), JsonErrorKind::DataCorrupted);
    EXPECT_TRUE(e.path().empty());
  }
}

TEST(JsonReader, KeepsMembersInOrderAndFindGivesTheFirstDuplicate) {
  const JsonValue value = parseJson(R"({"b":1,"a":2,"b":3})");
  ASSERT_EQ(value.asObject().size(), 3U);
  EXPECT_EQ(value.asObject()[1].first, "a");
  EXPECT_EQ(value.find("b")->asInt64(), 1);
  EXPECT_EQ(value.find("B"), nullptr);  // keys match exactly
}

TEST(JsonReader, KeyedReadsFollowPresenceRules) {
  const JsonValue value = parseJson(R"({"s":"x","n":null,"i":1})");
  const JsonObjectReader object(value, {"data"});
  EXPECT_EQ(object.required<std::string>("s"), "x");
  EXPECT_EQ(object.optional<std::string>("n"), std::nullopt);        // null: absent
  EXPECT_EQ(object.optional<std::string>("missing"), std::nullopt);  // missing: absent

  struct Case {
    const char* name;
    JsonError error;
    JsonErrorKind kind;
    std::vector<std::string> path;
  };
  const Case cases[] = {
      {"missing required",
       errorOf([&] { object.required<std::string>("missing"); }),
       JsonErrorKind::KeyNotFound,
       {"data", "missing"}},
      {"required null",
       errorOf([&] { object.required<std::string>("n"); }),
       JsonErrorKind::ValueNotFound,
       {"data", "n"}},
      {"wrong kind",
       errorOf([&] { object.required<std::string>("i"); }),
       JsonErrorKind::TypeMismatch,
       {"data", "i"}},
      {"optional of wrong kind",
       errorOf([&] { object.optional<bool>("s"); }),
       JsonErrorKind::TypeMismatch,
       {"data", "s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.path(), c.path);
  }
}

TEST(JsonReader, ArrayElementsCarryTheirPositionInThePath) {
  const JsonError nullElement = errorOf([] { decodeJson<std::vector<std::int64_t>>("[1,null]"); });
  EXPECT_EQ(nullElement.kind(), JsonErrorKind::ValueNotFound);
  EXPECT_EQ(nullElement.path(), (std::vector<std::string>{"[1]"}));

  const JsonValue value = parseJson(R"({"data":{"mask":[1,"2"]}})");
  const JsonError e = errorOf([&] {
    JsonNode(value, {})
        .readObject()
        .required("data")
        .readObject()
        .required<std::vector<std::int64_t>>("mask");
  });
  EXPECT_EQ(e.kind(), JsonErrorKind::TypeMismatch);
  EXPECT_STREQ(e.what(), "Type mismatch at data.mask[1]: Expected an integer but found a string");
}

TEST(JsonReader, DescriptionNamesKindPathAndExplanation) {
  const JsonValue value = parseJson(R"({"data":{}})");
  const JsonObjectReader data = JsonNode(value, {}).readObject().required("data").readObject();
  EXPECT_STREQ(errorOf([&] { data.required("floor"); }).what(),
               R"(Key not found at data.floor: No value associated with key "floor")");
  EXPECT_STREQ(errorOf([] { decodeJson<bool>("null"); }).what(),
               "Value not found: Expected a boolean but found null");
  EXPECT_STREQ(
      errorOf([] { JsonNode(JsonValue(), {"type"}).failInvalidEnumText("T", "x"); }).what(),
      "Data corrupted at type: Cannot initialize T from invalid String value x");
}

TEST(JsonError, DescriptionStaysAsciiWhateverTheReceivedText) {
  const JsonError e(JsonErrorKind::DataCorrupted, {"type"},
                    "Cannot initialize MessageType from invalid String value mov\xc3\xa9\n");
  EXPECT_STREQ(
      e.what(),
      R"(Data corrupted at type: Cannot initialize MessageType from invalid String value mov\u{e9}\u{a})");
}

TEST(JsonError, AsciiEscapedEscapesAllButPrintableAscii) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"plain text ~!", "plain text ~!"},       // printable ASCII unchanged
      {"caf\xc3\xa9", R"(caf\u{e9})"},          // two-byte character
      {"\xe2\x82\xac", R"(\u{20ac})"},          // three bytes
      {"\xf0\x9f\x98\x80", R"(\u{1f600})"},     // four bytes
      {"\t\x7f", R"(\u{9}\u{7f})"},             // control characters and DEL
      {std::string_view("\0", 1), R"(\u{0})"},  // NUL
      {"a\xff"
       "b",
       R"(a\u{fffd}b)"},                                // invalid byte
      {"\xc3", R"(\u{fffd})"},                          // sequence cut short
      {"\xc0\xaf", R"(\u{fffd}\u{fffd})"},              // overlong form
      {"\xed\xa0\x80", R"(\u{fffd}\u{fffd}\u{fffd})"},  // surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(asciiEscaped(c.in), c.out);
  }
}

TEST(JsonError, DumpNodeShowsKindPathAndExplanation) {
  const JsonError e(JsonErrorKind::KeyNotFound, {"data", "uid"}, "No value");
  const DumpNode node = e.dumpNode();
  EXPECT_EQ(node.kind(), DumpNode::Kind::Structure);
  EXPECT_EQ(node.typeName(), "JsonError");
  ASSERT_EQ(node.children().size(), 3U);
  EXPECT_EQ(node.children()[0].label, "kind");
  EXPECT_EQ(node.children()[0].node.value(), "keyNotFound");
  EXPECT_EQ(node.children()[1].node.children().size(), 2U);
  EXPECT_EQ(node.children()[2].node.value(), "No value");
}

}  // namespace
}  // namespace drv
