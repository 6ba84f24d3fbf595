/*
 * Drives AsyncTarvikClient against a fake HTTP client that answers each call with a scripted reply
 * or failure and records every exchange. The tests check the request the client builds, which
 * statuses it accepts, whether the body was read, and that reading and transport errors reach the
 * caller. A counting log handler shows that the client adds no records of its own.
 */
#include "tarvik/async_tarvik_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "logging/logger.h"
#include "support/fake_http_client.h"

namespace drv {
namespace {

class CountingLogHandler : public LogHandler {
 public:
  void log(const LogRecord&) override {
    std::scoped_lock lock(mutex_);
    ++count_;
  }
  int count() const {
    std::scoped_lock lock(mutex_);
    return count_;
  }

 private:
  // Mutable so that the const count() can still take the lock.
  mutable std::mutex mutex_;
  int count_ = 0;
};

class AsyncTarvikClientTest : public ::testing::Test {
 protected:
  // Every client made here shares the fixture's fake and handler, so exchanges from earlier calls
  // in the same test stay recorded.
  AsyncTarvikClient makeClient(std::string_view baseUrl, std::string_view user,
                               std::string_view password) {
    return AsyncTarvikClient(Url::parse(baseUrl).value(), user, password, http_,
                             Logger("test", handler_, LogLevel::Trace));
  }

  test::FakeHttpClient http_;
  std::shared_ptr<CountingLogHandler> handler_ = std::make_shared<CountingLogHandler>();
};

TEST_F(AsyncTarvikClientTest, SendsOneAuthorizedGetWithTheRequestInAQueryItem) {
  auto client = makeClient("http://h/api", "user", "secret");
  http_.reply(200, R"({"result":true,"elevators":[]})");

  const auto answer = client.call(procedures::status, {252, std::nullopt});

  ASSERT_TRUE(answer.isSuccess());
  EXPECT_TRUE(answer.payload().elevators.empty());
  const auto exchanges = http_.exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  const HttpRequest& sent = exchanges[0].request;
  // The request JSON is percent-escaped and becomes the value of a query item named after the
  // procedure; the empty optional member of the request is not written.
  EXPECT_EQ(sent.url, "http://h/api?status=%7B%22elevator%22:252%7D");
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Authorization", "Basic dXNlcjpzZWNyZXQ="}};
  EXPECT_EQ(sent.headers, headers);
  EXPECT_EQ(sent.headTimeout, std::chrono::seconds(10));
  EXPECT_EQ(sent.maxBodyBytes, 1'048'576u);
  EXPECT_EQ(handler_->count(), 0);  // the client logs nothing of its own
}

TEST_F(AsyncTarvikClientTest, AuthorizesWithTheUnescapedUserAndPassword) {
  struct Case {
    std::string_view user, password, header;
  };
  const Case cases[] = {
      {"", "", "Basic Og=="},          // a lone colon
      {"a:b", "c", "Basic YTpiOmM="},  // a colon in the user name passes unchanged
  };
  // Each case builds a fresh client and reads only the last exchange, because the shared fake
  // still holds the exchanges of earlier cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    auto client = makeClient("http://h/", c.user, c.password);
    http_.reply(200, R"({"result":true})");
    // The open-panel answer needs no keys, so a bare success is enough for this call to go
    // through.
    client.call(procedures::openPanel, {});
    const auto sent = http_.exchanges().back().request;
    ASSERT_EQ(sent.headers.size(), 1u);
    EXPECT_EQ(sent.headers[0].first, "Authorization");
    EXPECT_EQ(sent.headers[0].second, c.header);
  }
}

TEST_F(AsyncTarvikClientTest, PassesOnlyStatusesFrom200To399) {
  struct Case {
    int status;
    std::string_view failure;  // empty: the call succeeds
  };
  const Case cases[] = {
      {199, "Invalid status code 199"},
      {200, ""},
      {399, ""},  // a 3xx that was not followed is read as the answer
      {400, "Invalid status code 400"},
      {503, "Invalid status code 503"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto client = makeClient("http://h/", "user", "secret");
    http_.reply(c.status, R"({"result":true,"elevator":1})");
    // A refused status throws with the exact message, before any JSON is parsed; an accepted one
    // must decode to elevator 1.
    try {
      const auto answer = client.call(procedures::call, {});
      EXPECT_TRUE(c.failure.empty()) << "call succeeded";
      EXPECT_EQ(answer.payload(), Call::Response{1});
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.failure);
    }
    // The body of a refused status is never read.
    EXPECT_EQ(http_.exchanges().back().bodyRead, c.failure.empty());
  }
}

// A false result that carries an error text is not thrown. It comes back as a failed answer.
TEST_F(AsyncTarvikClientTest, ReturnsARefusalAsAResult) {
  auto client = makeClient("http://h/", "user", "secret");
  http_.reply(200, R"({"result":false,"error":"busy"})");
  const auto answer = client.call(procedures::call, {});
  ASSERT_FALSE(answer.isSuccess());
  EXPECT_EQ(answer.error(), "busy");
}

TEST_F(AsyncTarvikClientTest, PassesOnReadingAndTransportFailures) {
  auto client = makeClient("http://h/", "user", "secret");
  // An empty body fails as JSON, and so does a success without "elevator"; a failure injected
  // through fail() reaches the caller as the same exception type.
  http_.reply(200, "");
  EXPECT_THROW(client.call(procedures::call, {}), JsonError);
  http_.reply(200, R"({"result":true})");
  EXPECT_THROW(client.call(procedures::call, {}), JsonError);  // no "elevator"
  http_.fail(std::make_exception_ptr(HttpError("connection refused")));
  EXPECT_THROW(client.call(procedures::call, {}), HttpError);
}

}  // namespace
}  // namespace drv
