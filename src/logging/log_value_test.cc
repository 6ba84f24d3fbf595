/*
 * Checks LogValue::text() for each kind of value against the exact expected rendering, with one
 * table row per case.
 */
#include "logging/log_value.h"

#include <gtest/gtest.h>

namespace drv {
namespace {

class FixedText : public Printable {
 public:
  std::string description() const override { return "line one\nline two"; }
};

TEST(LogValue, RendersEachKind) {
  struct Case {
    const char* name;
    LogValue value;
    std::string_view text;
  };
  // The explicit length keeps the embedded zero byte in the third element, which a C string would
  // cut off. The nested list under key n is rendered first and then quoted again.
  const Case cases[] = {
      {"text as it is", LogValue("a \"b\"\n"), "a \"b\"\n"},
      {"printable by its description", LogValue(std::make_shared<const FixedText>()),
       "line one\nline two"},
      {"empty list", LogValue(LogValue::List{}), "[]"},
      {"list elements quoted and escaped",
       LogValue(LogValue::List{"plain", "q\"b\\s'", std::string("n\nt\tr\r0\0", 8), "\x01\x7f"}),
       R"(["plain", "q\"b\\s\'", "n\nt\tr\r0\0", "\u{1}\u{7F}"])"},
      {"list of printables by their text",
       LogValue(LogValue::List{LogValue(std::make_shared<const FixedText>())}),
       R"(["line one\nline two"])"},
      {"empty map", LogValue(LogValue::Map{}), "[:]"},
      {"map entries quoted", LogValue(LogValue::Map{{"k", "v"}, {"n", LogValue::List{"x"}}}),
       R"(["k": "v", "n": "[\"x\"]"])"},
  };
  for (const auto& c : cases) {
    // Names the failing row in the test output.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.text(), c.text);
  }
}

}  // namespace
}  // namespace drv
