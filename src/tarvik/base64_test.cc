#include "tarvik/base64.h"

#include <gtest/gtest.h>

namespace drv {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"", ""},                  // nothing
      {"f", "Zg=="},             // one byte left over: two pad characters
      {"fo", "Zm8="},            // two bytes left over: one pad character
      {"foo", "Zm9v"},           // a whole group
      {"foobar", "Zm9vYmFy"},    // two whole groups
      {":", "Og=="},             // empty user and password
      {"\xff\xfe\x80", "//6A"},  // high bytes use the last letters of the alphabet
      {"user:pa:ss", "dXNlcjpwYTpzcw=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(base64Encoded(c.in), c.out);
  }
}

}  // namespace
}  // namespace drv
