#include "http/url.h"

#include <gtest/gtest.h>

#include <string_view>

namespace drv {
namespace {

TEST(Url, ParsesWhatCurlAccepts) {
  struct Case {
    std::string_view text;
    bool isAccepted;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", true},        // no path
      {"https://h.example/api?x=1#f", true},  // query and fragment
      {"ftp://h.example/x", true},            // a scheme curl knows; the client refuses it later
      {"localhost:8080", false},              // read as the unknown scheme "localhost"
      {"tarvik.example/api", false},          // no scheme
      {"http://", false},                     // no host
      {"gopherx://h/x", false},               // unknown scheme
      {"http://h/a b", false},                // a blank in the path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Url::parse(c.text).has_value(), c.isAccepted);
  }
}

TEST(Url, KeepsTheTextAsWritten) {
  EXPECT_EQ(Url::parse("HTTP://Host:8080")->text(), "HTTP://Host:8080");
}

TEST(Url, AppendsQueryItemsReEncodingExistingOnes) {
  struct Case {
    std::string_view base, name, value, expected;
  };
  const Case cases[] = {
      // The poller's status request.
      {"http://h/api", "status", R"({"elevator":252})",
       "http://h/api?status=%7B%22elevator%22:252%7D"},
      // Existing items stay first, an item without '=' stays a bare name.
      {"http://h/api?site=north&debug", "status", "1", "http://h/api?site=north&debug&status=1"},
      // Existing items are decoded and encoded again: '+' needs no escape.
      {"http://h/api?x=a%2Bb", "s", "1", "http://h/api?x=a+b&s=1"},
      // Space, the JSON writer's backslash-slash, brackets; colons and commas stay.
      {"http://h/", "open_pnl", R"({"id":"P 1","url":"a\/b","m":[1,2]})",
       "http://h/?open_pnl=%7B%22id%22:%22P%201%22,%22url%22:%22a%5C/b%22,%22m%22:%5B1,2%5D%7D"},
      // No path: the query follows the authority; curl sends the target "/?...".
      {"http://h:8080", "status", "1", "http://h:8080?status=1"},
      // An empty query has no items.
      {"http://h/x?", "s", "1", "http://h/x?s=1"},
      // The fragment and the user information stay as written.
      {"http://u:p@h/x?a=1#top", "s", "1", "http://u:p@h/x?a=1&s=1#top"},
      // Split at the first '='; '=' in a value, '%' and non-ASCII bytes are escaped.
      {"http://h/x?a=b=c&p=%zz", "n", "\xC3\xA9", "http://h/x?a=b%3Dc&p=%25zz&n=%C3%A9"},
      // Characters that are allowed pass as they are.
      {"http://h/x", "k", "-._~!$'()*+,;:@/?", "http://h/x?k=-._~!$'()*+,;:@/?"},
      // Empty items stay empty.
      {"http://h/x?a&&b", "s", "", "http://h/x?a&&b&s="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    const auto base = Url::parse(c.base);
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(base->appendingQueryItem(c.name, c.value).text(), c.expected);
  }
}

}  // namespace
}  // namespace drv
