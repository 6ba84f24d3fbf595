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
      {"3.0", 3},     // a whole number written with a fraction
      {" 42\n", 42},  // blanks around the number
      {" 4.2e1\n", 42},
      {"1E2", 100},  // ... or an exponent
      {"-0.0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775808.0", INT64_MIN},  // -2^63 as a double is still in range
      {"-0", 0},
      {"1e2", 100},
      {"100e-2", 1},                             // the exponent takes back the zeros
      {"0.5e1", 5},                              // ... or the fraction
      {"9007199254740993.0", 9007199254740993},  // beyond a double's exact integers
      {"9223372036854775807.0", INT64_MAX},      // in range, though a double rounds it up
      {"-92233720368547758.08e2", INT64_MIN},    // fraction and exponent together
      {"0e999999999999", 0},                     // zero under any exponent
      {"0.000e-99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decodeJson<std::int64_t>(c.text), c.value);
  }
}

TEST(JsonReader, RejectsNumbersThatAreNoInt64AsDataCorrupted) {
  struct Case {
    std::string_view text, explanation;
  };
  const Case cases[] = {
      {"2.5", "Number 2.5 is not a whole number"},
      {"2.0000000000000001", "Number 2.0000000000000001 is not a whole number"},  // not 2
      {"1e-400", "Number 1e-400 is not a whole number"},                          // nor 0
      {"1e-999999999999", "Number 1e-999999999999 is not a whole number"},
      {"9223372036854775808", "Number 9223372036854775808 does not fit in a signed 64-bit integer"},
      {"18446744073709551615",
       "Number 18446744073709551615 does not fit in a signed 64-bit integer"},
      {"9223372036854775808.0",
       "Number 9223372036854775808.0 does not fit in a signed 64-bit integer"},
      {"18446744073709551616",
       "Number 18446744073709551616 does not fit in a signed 64-bit integer"},
      {"-9223372036854775809",
       "Number -9223372036854775809 does not fit in a signed 64-bit integer"},
      {"123456789012345678901234567890",
       "Number 123456789012345678901234567890 does not fit in a signed 64-bit integer"},
      {"1e19", "Number 1e19 does not fit in a signed 64-bit integer"},
      {"1e400", "Number 1e400 does not fit in a signed 64-bit integer"},  // beyond double
      {"-1e999999999999", "Number -1e999999999999 does not fit in a signed 64-bit integer"},
      {"1e99999999999999999999999",
       "Number 1e99999999999999999999999 does not fit in a signed "
       "64-bit integer"},  // an exponent beyond 64 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const JsonError e = errorOf([&] { decodeJson<std::int64_t>(c.text); });
    EXPECT_EQ(e.kind(), JsonErrorKind::DataCorrupted);
    EXPECT_EQ(e.explanation(), c.explanation);
  }
}

TEST(JsonReader, OnlyANumberThatIsReadCanFail) {
  const JsonValue value =
      parseJson(R"({"a":18446744073709551616,"b":[1e400,-1e999999999999,1e-400],"c":{"d":1e999},)"
                R"("t":[true,false,null,"x\u00e9"],"n":3 })");
  const JsonObjectReader object(value, {"data"});
  EXPECT_EQ(object.required<std::int64_t>("n"), 3);
  EXPECT_EQ(parseJson(R"([1e400,true,false,null,"x\u00e9"])").asArray()[4].asString(), "x\xc3\xa9");
  const JsonError e = errorOf([&] { object.required<std::int64_t>("a"); });
  EXPECT_EQ(e.kind(), JsonErrorKind::DataCorrupted);
  EXPECT_EQ(e.path(), (std::vector<std::string>{"data", "a"}));
  EXPECT_EQ(errorOf([&] { object.required<std::vector<std::int64_t>>("b"); }).path(),
            (std::vector<std::string>{"data", "b", "[0]"}));
}

// Each text fails alone, and again as an element after a number beyond the range of a double,
// which the reader can only parse keeping each number's text.
TEST(JsonReader, RejectsTextThatIsNotJsonAsDataCorrupted) {
  const std::string tooDeep = std::string(5000, '[') + std::string(5000, ']');
  const std::string_view cases[] = {
      tooDeep,         // nesting beyond the parser's depth limit
      "",              // an empty line
      "move",          // bare word
      "{\"type\":",    // cut short
      "\"\xff\"",      // invalid UTF-8
      "\"a\tb\"",      // a control character unescaped in a string
      "{\"a\\q\":1}",  // a bad escape in a key
      // Numbers outside the JSON grammar.
      "[-]", "[01]", "[1.]", "[.5]", "[1e]", "[1e+]", "[+1]", "[1x]", "1e400x", "[0x10]",
      // Trailing content after a scalar or a container.
      "1 2", "1e400 2", "\"a\" 1", "{} {}", "[1]]", "[1e400]]", "{\"a\":1e400} x",
      // Broken atoms.
      "nul", "tru", "[falsey]",
      "{\"a\":1,}",  // a trailing comma
  };
  for (const auto text : cases) {
    for (const std::string& document : {std::string(text), "[1e400," + std::string(text) + "]"}) {
      SCOPED_TRACE(document.substr(0, 40));
      const JsonError e = errorOf([&] { parseJson(document); });
      EXPECT_EQ(e.kind(), JsonErrorKind::DataCorrupted);
      EXPECT_TRUE(e.path().empty());
    }
  }
}

// `levels` containers of one kind, each holding the next, around `innermost`; the outermost
// also holds `number` first, when there is one.
std::string nested(char open, int levels, std::string_view innermost, std::string_view number) {
  const bool isArray = open == '[';
  std::string text;
  for (int level = 0; level < levels; ++level) {
    text += open;
    if (level == 0 && !number.empty())
      text += (isArray ? "" : "\"n\":") + std::string(number) + ",";
    if (!isArray)
      text += "\"k\":";
  }
  text += innermost;
  text.append(static_cast<std::size_t>(levels), isArray ? ']' : '}');
  return text;
}

// Only containers that hold something count towards the depth: 1,023 of them may nest, and
// the innermost may hold an empty container or a scalar. Whether a text nests too deeply
// must not depend on a number elsewhere that only the exact parse takes (1e400), nor on
// which of the two parses reads it.
TEST(JsonReader, NestingLimitCountsFilledContainersOnBothRoutes) {
  struct Case {
    std::string_view innermost;
    int filledLevels;  // how many containers around it hold something, itself included
  };
  const Case innermosts[] = {
      {"0", 0},            // a scalar
      {"[]", 0},           // an empty container counts for nothing
      {"{}", 0},           // ... of either kind
      {"[0]", 1},          // a filled one counts
      {R"({"a":0})", 1},   // ... of either kind
      {"[[]]", 1},         // ... even when it holds only an empty one
      {R"({"a":{}})", 1},  // ... of either kind
  };
  const std::string tooDeep =
      "The given data was not valid JSON: The JSON document was too deep (too many nested "
      "objects and arrays)";
  for (const char open : {'[', '{'})
    for (const Case& innermost : innermosts)
      for (const int levels : {1022, 1023, 1024})
        for (const std::string_view number : {"", "1e400"}) {
          const std::string text = nested(open, levels, innermost.innermost, number);
          const bool fits = levels + innermost.filledLevels <= 1023;
          SCOPED_TRACE(std::string(1, open) + " x" + std::to_string(levels) + " around " +
                       std::string(innermost.innermost) + " with number " + std::string(number));
          for (const auto parse : {parseJson, internal::parseJsonExactly}) {
            if (fits)
              EXPECT_NO_THROW(parse(text));
            else
              EXPECT_EQ(errorOf([&] { parse(text); }).explanation(), tooDeep);
          }
        }
}

// Both parses read a true, false or null with blanks around it, and refuse one with
// anything glued to it, at the root as well as inside a container.
TEST(JsonReader, BothRoutesReadAtomsAlike) {
  struct Case {
    std::string_view text;
    bool isAccepted;
  };
  const Case cases[] = {
      {"false", true},      {" false\n", true}, {"null", true},     {"null ", true},
      {"\tnull\r\n", true}, {"true\t", true},   {"falsex", false},  {"false1", false},
      {"nullx", false},     {"null1 ", false},  {"nulll\t", false}, {"truex", false},
  };
  for (const auto& c : cases) {
    for (const std::string& text : {std::string(c.text), "[" + std::string(c.text) + "]"}) {
      SCOPED_TRACE(text);
      for (const auto parse : {parseJson, internal::parseJsonExactly}) {
        if (c.isAccepted)
          EXPECT_NO_THROW(parse(text));
        else
          EXPECT_EQ(errorOf([&] { parse(text); }).kind(), JsonErrorKind::DataCorrupted);
      }
    }
  }
  EXPECT_FALSE(decodeJson<bool>(" false\n"));
  EXPECT_FALSE(JsonNode(internal::parseJsonExactly(" false\n"), {}).readBool());
  EXPECT_TRUE(internal::parseJsonExactly("null ").isNull());
}

TEST(JsonReader, KeepsMembersInOrderAndFindGivesTheFirstDuplicate) {
  // The same, with a number only the exact parse takes.
  for (const char* text : {R"({"b":1,"\u0061":2,"b":3})", R"({"b":1,"\u0061":2e400,"b":3})"}) {
    SCOPED_TRACE(text);
    const JsonValue value = parseJson(text);
    ASSERT_EQ(value.asObject().size(), 3U);
    EXPECT_EQ(value.asObject()[1].first, "a");  // an escaped key reads unescaped
    EXPECT_EQ(JsonNode(*value.find("b"), {}).readInt64(), 1);
    EXPECT_EQ(value.find("B"), nullptr);  // keys match exactly
  }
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
  EXPECT_STREQ(e.what(),
               "Data corrupted at type: Cannot initialize MessageType from invalid String value "
               "mov\\u{e9}\n");
}

TEST(JsonError, AsciiEscapedEscapesAllButAscii) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"plain text ~!", "plain text ~!"},           // printable ASCII unchanged
      {"\t\n\x01\x7f", "\t\n\x01\x7f"},             // control characters and DEL too
      {"caf\xc3\xa9", R"(caf\u{e9})"},              // two-byte character
      {"\xc2\x85", R"(\u{85})"},                    // a control character beyond ASCII
      {"\xe2\x82\xac", R"(\u{20ac})"},              // three bytes
      {"\xf0\x9f\x98\x80", R"(\u{1f600})"},         // four bytes
      {std::string_view("a\0b", 3), R"(a\u{0}b)"},  // NUL would end what()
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
