#include "json/json_writer.h"

#include <gtest/gtest.h>

namespace drv {
namespace {

TEST(JsonWriter, EscapesStrings) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"a\"b", R"("a\"b")"},              // quotation mark
      {"a\\b", R"("a\\b")"},              // backslash
      {"a/b", R"("a\/b")"},               // slash is escaped too
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},  // the short escapes
      {"\x01", R"("\u0001")"},            // other control characters in lower-case hex
      {"\x1b", R"("\u001b")"},
      {"\x1f", R"("\u001f")"},
      {"\x7f", "\"\x7f\""},          // DEL stays raw
      {"\xc3\xa9", "\"\xc3\xa9\""},  // non-ASCII stays raw UTF-8
      {"", R"("")"},                 // empty text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(writeJsonString(c.in), c.out);
  }
}

TEST(JsonWriter, WritesCompactNestedContainers) {
  JsonWriter w;
  w.beginObject();
  w.key("type");
  w.value("info");
  w.key("data");
  w.beginObject();
  w.key("list");
  w.beginArray();
  w.value("move");
  w.value("show_mask");
  w.beginArray();
  w.endArray();
  w.endArray();
  w.key("n");
  w.value(std::int64_t{-9223372036854775807 - 1});
  w.key("zero");
  w.value(0);
  w.key("b");
  w.value(true);
  w.key("nothing");
  w.null();
  w.endObject();
  w.endObject();
  EXPECT_EQ(w.text(), R"({"type":"info","data":{"list":["move","show_mask",[]],)"
                      R"("n":-9223372036854775808,"zero":0,"b":true,"nothing":null}})");
}

}  // namespace
}  // namespace drv
