#include "http/curl_http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "http/url.h"
#include "logging/logger.h"
#include "support/fake_http_server.h"
#include "support/recording_log_handler.h"

namespace drv {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using Response = FakeHttpServer::Response;

constexpr std::size_t kLimit = 1'048'576;

bool isAcceptedStatus(int status) { return status >= 200 && status <= 399; }

Response answer(int status, std::string body) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

class CurlHttpClientTest : public ::testing::Test {
 protected:
  HttpRequest request(const std::string& target) const {
    HttpRequest request;
    request.url = server_.baseUrl() + target;
    request.headTimeout = 5s;
    request.wantsBody = isAcceptedStatus;
    return request;
  }

  HttpResponse get(const HttpRequest& request, std::stop_token cancel = {}) {
    return client_.get(request, std::move(cancel), logger_);
  }

  // The description of the HttpError that `request` fails with; empty when it succeeds.
  std::string failureOf(const HttpRequest& request) { return failureOf(client_, request); }
  std::string failureOf(HttpClient& client, const HttpRequest& request) {
    try {
      client.get(request, {}, logger_);
    } catch (const HttpError& failure) {
      return failure.what();
    }
    return {};
  }

  CurlGlobal curl_;
  std::shared_ptr<test::RecordingLogHandler> log_ = std::make_shared<test::RecordingLogHandler>();
  Logger logger_{"test", log_, LogLevel::Trace};
  FakeHttpServer server_;
  CurlHttpClient client_;
};

TEST_F(CurlHttpClientTest, SendsExactlyTheExpectedRequest) {
  server_.respondToQueryItem("status", answer(200, "{}"));
  HttpRequest request;
  request.url =
      Url::parse(server_.baseUrl())->appendingQueryItem("status", R"({"elevator":252})").text();
  request.headers = {{"Authorization", "Basic dTpw"}};

  EXPECT_EQ(get(request).body, "{}");

  const auto received = server_.waitForRequest(1);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->method, "GET");
  // An empty path goes out as "/".
  EXPECT_EQ(received->target, "/?status=%7B%22elevator%22:252%7D");
  std::set<std::string> names;
  for (const auto& header : received->headers)
    names.insert(header.first);
  EXPECT_EQ(names, (std::set<std::string>{"Host", "Accept-Encoding", "Authorization"}));
  EXPECT_EQ(received->header("Host"), "127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_EQ(received->header("Accept-Encoding"), "deflate, gzip");
  EXPECT_EQ(received->header("Authorization"), "Basic dTpw");
}

TEST_F(CurlHttpClientTest, SendsThePathAsWritten) {
  server_.setHandler([](const FakeHttpServer::Request&) { return answer(200, "{}"); });
  HttpRequest request;
  request.url =
      Url::parse(server_.baseUrl() + "/A%20b/./c/../d")->appendingQueryItem("status", "{}").text();
  get(request);
  const auto received = server_.waitForRequest(1);
  ASSERT_TRUE(received);
  // Dot segments are kept, and so is the escape.
  EXPECT_EQ(received->target, "/A%20b/./c/../d?status=%7B%7D");
}

TEST_F(CurlHttpClientTest, ReadsTheBodyOnlyWhenTheStatusIsWanted) {
  struct Case {
    int status;
    bool isBodyRead;
  };
  const Case cases[] = {
      {200, true},  {399, true},  {302, true},  // a redirect without a Location is a final response
      {400, false}, {404, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const Response response = answer(c.status, "body");
    server_.respondToPath("/s", response);
    const HttpResponse received = get(request("/s"));
    EXPECT_EQ(received.status, c.status);
    EXPECT_EQ(received.body, c.isBodyRead ? "body" : "");
  }
}

TEST_F(CurlHttpClientTest, TakesOnly100_102And103AsInterimHeads) {
  const std::string final = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
  struct Case {
    std::string raw;  // the server's whole answer
    int status;
  };
  const Case cases[] = {
      {"HTTP/1.1 100 Continue\r\n\r\n" + final, 200},
      {"HTTP/1.1 102 Processing\r\n\r\n" + final, 200},
      {"HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n" + final, 200},
      // Any other 1xx is the answer, over once its head is complete: nothing follows here,
      // and the connection stays open.
      {"HTTP/1.1 199 Scripted\r\n\r\n", 199},
      {"HTTP/1.1 150 Scripted\r\nContent-Length: 2\r\n\r\n{}", 150},
      // Without an Upgrade in the request curl would read on until the server closes.
      {"HTTP/1.1 101 Switching Protocols\r\n\r\n{}", 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    Response scripted;
    scripted.raw = c.raw;
    server_.respondToPath("/s", scripted);
    // Whether or not the caller wants the body, a 1xx answer has none.
    for (const bool isBodyWanted : {true, false}) {
      HttpRequest asked = request("/s");
      asked.headTimeout = 60s;  // ends the call only should the 1xx be taken as interim
      if (!isBodyWanted)
        asked.wantsBody = nullptr;
      const HttpResponse received = get(asked);
      EXPECT_EQ(received.status, c.status);
      EXPECT_EQ(received.body, c.status == 200 ? "{}" : "");
    }
  }
}

TEST_F(CurlHttpClientTest, LimitsTheBody) {
  Response announcedTooLong = answer(200, "x");
  announcedTooLong.contentLength = kLimit + 1;
  // Were the body read, the early close would fail the transfer with curl's own error.
  announcedTooLong.closeAfterBodyBytes = 1;
  server_.respondToPath("/announced", announcedTooLong);
  EXPECT_EQ(failureOf(request("/announced")), "Too many bytes: the limit is 1048576");

  Response unannouncedTooLong = answer(200, std::string(kLimit + 1, 'x'));
  unannouncedTooLong.isDelimitedByClose = true;
  server_.respondToPath("/counted", unannouncedTooLong);
  EXPECT_EQ(failureOf(request("/counted")), "Too many bytes: the limit is 1048576");

  server_.respondToPath("/exact", answer(200, std::string(kLimit, 'x')));
  EXPECT_EQ(get(request("/exact")).body.size(), kLimit);

  server_.respondToPath("/empty", answer(200, ""));
  EXPECT_EQ(get(request("/empty")).body, "");
}

// An answer that never ends, at any of its stages, fails once a stage has taken more bytes
// than it may: a stage that goes on without end must not hold the caller.
TEST_F(CurlHttpClientTest, FailsAnAnswerThatNeverEndsAtAnyStage) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string gzipped = ok + "Content-Encoding: gzip\r\n\r\n";
  const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
  // A gzip header whose flags announce a comment, which runs up to a zero byte.
  const std::string gzipHeaderWithComment("\x1f\x8b\x08\x10\0\0\0\0\0\x03", 10);
  const std::string tooManyBytes = "Too many bytes: the limit is 1048576";

  Response afterGzip = answer(200, R"({"result":true})");
  afterGzip.encoding = FakeHttpServer::Encoding::Gzip;
  afterGzip.isDelimitedByClose = true;
  afterGzip.endlessTail = "bytes after the end of the compressed stream ";

  const auto endless = [](std::string raw, std::string tail) {
    Response response;
    response.raw = std::move(raw);
    response.endlessTail = std::move(tail);
    return response;
  };
  struct Case {
    const char* name;
    Response answer;
    std::string failure;  // the start of the failure's description
  };
  const Case cases[] = {
      // libcurl bounds the heads of one answer, interim ones included.
      {"header lines", endless(ok, "X-Filler: 0123456789abcdef\r\n"), "Too large response headers"},
      {"interim heads", endless("", "HTTP/1.1 100 Continue\r\n\r\n"), "Too large response headers"},
      {"bytes after a gzip stream", afterGzip, tooManyBytes},
      {"a gzip comment", endless(gzipped + gzipHeaderWithComment, "comment "), tooManyBytes},
      {"a chunk extension", endless(chunked + "2;", "extension"), tooManyBytes},
      {"line ends after a chunk", endless(chunked + "2\r\n{}", "\r"), tooManyBytes},
      {"trailers", endless(chunked + "2\r\n{}\r\n0\r\n", "X-Trailer: 1\r\n"), tooManyBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.respondToPath("/endless", c.answer);
    HttpRequest asked = request("/endless");
    asked.headTimeout = 60s;  // far beyond what any case may take
    const std::string failure = failureOf(asked);
    EXPECT_TRUE(failure.starts_with(c.failure)) << failure;
  }
}

TEST_F(CurlHttpClientTest, InflatesCompressedBodies) {
  const std::string json = R"({"result":true,"elevators":[{"elevator":0,"floor":3}]})";
  for (const auto encoding : {FakeHttpServer::Encoding::Gzip, FakeHttpServer::Encoding::Deflate}) {
    Response response = answer(200, json);
    response.encoding = encoding;
    server_.respondToPath("/z", response);
    EXPECT_EQ(get(request("/z")).body, json);
  }
}

TEST_F(CurlHttpClientTest, LimitsInflationTo25TimesTheWholeCompressedBody) {
  // 850,048 bytes from about 240,000: the start inflates far beyond 25 times, the whole
  // body only 3.5 times.
  std::string compressibleStart(470'048, 'a');
  std::mt19937 random(10);
  std::uniform_int_distribution<int> letter('a', 'z');
  for (int i = 0; i < 380'000; ++i)
    compressibleStart.push_back(static_cast<char>(letter(random)));

  struct Case {
    const char* name;
    std::string body;
    std::string failure;  // empty: accepted
  };
  const Case cases[] = {
      {"a compressible start", compressibleStart, ""},
      {"a bomb", std::string(1'000'000, '0'),
       "Decompression failed: the inflated body exceeds 25 times its compressed size"},
      // The body limit holds while inflating, so memory stays bounded.
      {"a bomb beyond the body limit", std::string(5'000'000, '0'),
       "Too many bytes: the limit is 1048576"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response compressed = answer(200, c.body);
    compressed.encoding = FakeHttpServer::Encoding::Gzip;
    server_.respondToPath("/z", compressed);
    if (c.failure.empty())
      EXPECT_EQ(get(request("/z")).body, c.body);
    else
      EXPECT_EQ(failureOf(request("/z")), c.failure);
  }
}

TEST_F(CurlHttpClientTest, RefusesACorruptOrTruncatedCompressedBody) {
  Response corrupt = answer(200, "this is not gzip");
  corrupt.headers.emplace_back("Content-Encoding", "gzip");
  server_.respondToPath("/corrupt", corrupt);
  EXPECT_TRUE(failureOf(request("/corrupt")).starts_with("Decompression failed: "));

  // The connection closes within the compressed stream; without a Content-Length that
  // ends the body as far as HTTP is concerned.
  Response truncated = answer(200, std::string(5000, 'a') + std::string(5000, 'b'));
  truncated.encoding = FakeHttpServer::Encoding::Gzip;
  truncated.isDelimitedByClose = true;
  truncated.closeAfterBodyBytes = 20;
  server_.respondToPath("/truncated", truncated);
  EXPECT_EQ(failureOf(request("/truncated")),
            "Decompression failed: the compressed body ends early");
}

TEST_F(CurlHttpClientTest, FailsWhenTheHeadMissesTheDeadline) {
  Response late = answer(200, "{}");
  late.headDelay = 30s;  // the server's destructor cuts this short
  server_.respondToPath("/late", late);
  HttpRequest slow = request("/late");
  slow.headTimeout = 200ms;
  EXPECT_EQ(failureOf(slow), "Deadline exceeded: no response head within 200 ms");
}

// Writes nothing; stalls the caller on the record that precedes each redirect hop until
// `until`, as a log on a slow disk would.
class StallingLogHandler : public LogHandler {
 public:
  explicit StallingLogHandler(std::chrono::steady_clock::time_point until) : until_(until) {}
  void log(const LogRecord& record) override {
    if (record.message == "Following redirect")
      std::this_thread::sleep_until(until_);
  }

 private:
  std::chrono::steady_clock::time_point until_;
};

// On a kept-alive connection curl sends a request at once, before the transfer loop ever
// looks at the clock; so the deadline is tested before each hop's send.
TEST_F(CurlHttpClientTest, SendsNoRequestOnceTheDeadlineHasPassed) {
  FakeHttpServer other;
  other.respondToPath("/next", answer(200, "{}"));
  server_.respondToPath("/start", Response::redirect(302, other.baseUrl() + "/next"));
  HttpRequest warmUp = request("");
  warmUp.url = other.baseUrl() + "/next";
  get(warmUp);  // leaves a connection to `other` in the pool

  struct Case {
    const char* name;
    std::string url;
    std::chrono::milliseconds headTimeout;
    std::chrono::milliseconds stall;  // before the redirect hop
  };
  const Case cases[] = {
      {"the first hop", other.baseUrl() + "/next", 0ms, 0ms},
      {"a redirect hop", server_.baseUrl() + "/start", 300ms, 400ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = other.requests().size();
    HttpRequest late = request("");
    late.url = c.url;
    late.headTimeout = c.headTimeout;
    const auto stalling =
        std::make_shared<StallingLogHandler>(std::chrono::steady_clock::now() + c.stall);
    try {
      client_.get(late, {}, Logger("test", stalling, LogLevel::Trace));
      ADD_FAILURE() << "the request succeeded";
    } catch (const HttpError& failure) {
      EXPECT_TRUE(std::string_view(failure.what()).starts_with("Deadline exceeded: "))
          << failure.what();
    }
    EXPECT_EQ(other.requests().size(), before);
  }
}

TEST_F(CurlHttpClientTest, DoesNotCutOffASlowBodyAfterATimelyHead) {
  Response trickle = answer(200, "0123456789");
  trickle.chunkSize = 3;
  trickle.chunkPause = 150ms;  // 450 ms in all, more than the head's deadline
  server_.respondToPath("/trickle", trickle);
  HttpRequest slow = request("/trickle");
  slow.headTimeout = 200ms;
  EXPECT_EQ(get(slow).body, "0123456789");
}

TEST_F(CurlHttpClientTest, FailsOnlyWhenNothingArrivesForTheReadPause) {
  CurlHttpClient client({.readPause = 400ms});
  Response trickle = answer(200, "0123456789abcdef");
  trickle.chunkSize = 2;
  trickle.chunkPause = 100ms;  // 700 ms in all, far more than the pause
  server_.respondToPath("/trickle", trickle);
  EXPECT_EQ(client.get(request("/trickle"), {}, logger_).body, "0123456789abcdef");

  Response stall = answer(200, "0123456789");
  stall.chunkSize = 2;
  stall.chunkPause = 30s;  // the server's destructor cuts this short
  server_.respondToPath("/stall", stall);
  EXPECT_EQ(failureOf(client, request("/stall")), "Read timed out: nothing received for 400 ms");
}

TEST_F(CurlHttpClientTest, FollowsRedirectsDroppingAuthorizationAcrossOrigins) {
  FakeHttpServer other;
  other.respondToPath("/final", answer(200, "other"));
  server_.respondToPath("/start", Response::redirect(302, "/middle?x=1"));
  server_.respondToPath("/middle", Response::redirect(307, other.baseUrl() + "/final"));
  HttpRequest authorized = request("/start");
  authorized.headers = {{"Authorization", "Basic dTpw"}};

  EXPECT_EQ(get(authorized).body, "other");

  const auto middle = server_.waitForRequest(2);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->target, "/middle?x=1");
  EXPECT_EQ(middle->header("Authorization"), "Basic dTpw");  // same origin
  const auto final = other.waitForRequest(1);
  ASSERT_TRUE(final);
  EXPECT_EQ(final->header("Authorization"), std::nullopt);
}

TEST_F(CurlHttpClientTest, FailsARedirectCycleAtOnce) {
  server_.respondToPath("/a", Response::redirect(301, "/b"));
  server_.respondToPath("/b", Response::redirect(308, server_.baseUrl() + "/a"));
  EXPECT_TRUE(failureOf(request("/a")).starts_with("Redirect cycle: "));
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(CurlHttpClientTest, FollowsAtMost20RedirectsInARow) {
  const auto hops = [this](std::size_t limit) {
    server_.setHandler([limit](const FakeHttpServer::Request& received) {
      const std::size_t n = std::stoul(received.path.substr(1));
      return n < limit ? Response::redirect(303, "/" + std::to_string(n + 1)) : answer(200, "end");
    });
  };
  hops(20);
  EXPECT_EQ(get(request("/0")).body, "end");
  hops(21);
  EXPECT_EQ(failureOf(request("/0")), "Too many redirects: the limit is 20");
}

TEST_F(CurlHttpClientTest, ReportsTransportFailures) {
  Response broken = answer(200, "0123456789");
  broken.closeAfterBodyBytes = 4;
  server_.respondToPath("/broken", broken);
  const std::string refusedUrl = [] {
    // A port that was just free is the nearest thing to one nobody listens on.
    FakeHttpServer gone;
    return gone.baseUrl();
  }();

  struct Case {
    std::string url;
  };
  const Case cases[] = {
      {server_.baseUrl() + "/broken"},  // the connection breaks in the body
      {refusedUrl},                     // nobody listens
      {"ftp://127.0.0.1/x"},            // a scheme the client does not serve
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    HttpRequest failing = request("");
    failing.url = c.url;
    EXPECT_FALSE(failureOf(failing).empty());
  }
}

TEST_F(CurlHttpClientTest, CancelsARequestInFlight) {
  Response late = answer(200, "{}");
  late.headDelay = 30s;
  server_.respondToPath("/late", late);
  std::stop_source stop;
  auto call =
      std::async(std::launch::async, [&] { return get(request("/late"), stop.get_token()); });
  ASSERT_TRUE(server_.waitForRequest(1));
  stop.request_stop();
  EXPECT_THROW(call.get(), CancellationError);
}

TEST_F(CurlHttpClientTest, ReusesTheIdleConnection) {
  server_.respondToPath("/s", answer(200, "{}"));
  get(request("/s"));
  get(request("/s"));
  EXPECT_EQ(server_.acceptedConnections(), 1u);
}

// curl sends a request again on a fresh connection when a reused one ends before any byte
// of the answer; the server may have acted on the first copy, so that must not happen.
TEST_F(CurlHttpClientTest, NeverSendsARequestTwiceWhenAReusedConnectionBreaks) {
  Response hangUp;
  hangUp.closesWithoutAnswer = true;
  server_.respondToPath("/first", answer(200, "{}"));
  server_.respondToPath("/second", hangUp);
  get(request("/first"));

  EXPECT_EQ(failureOf(request("/second")), "Empty reply from server");

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/second");
  EXPECT_EQ(requests[1].connection, 1u);  // the reused one
}

TEST_F(CurlHttpClientTest, ClosesAnIdleConnectionWithoutARequest) {
  CurlHttpClient client({.idleLimit = 300ms});
  server_.respondToPath("/s", answer(200, "{}"));
  client.get(request("/s"), {}, logger_);
  EXPECT_TRUE(server_.waitForClosedConnections(1, 10s));
  EXPECT_EQ(server_.requests().size(), 1u);
  // The next request opens a connection of its own.
  client.get(request("/s"), {}, logger_);
  EXPECT_EQ(server_.acceptedConnections(), 2u);
}

TEST_F(CurlHttpClientTest, ServesTwoThreadsAtOnce) {
  // Each request is answered only once both are in, so they must be in flight together.
  std::mutex mutex;
  std::condition_variable bothArrived;
  int arrived = 0;
  server_.setHandler([&](const FakeHttpServer::Request& received) {
    std::unique_lock lock(mutex);
    ++arrived;
    bothArrived.notify_all();
    const bool isTogether = bothArrived.wait_for(lock, 5s, [&] { return arrived >= 2; });
    return answer(200, isTogether ? received.path : "alone");
  });
  auto first = std::async(std::launch::async, [&] { return get(request("/one")).body; });
  auto second = std::async(std::launch::async, [&] { return get(request("/two")).body; });
  EXPECT_EQ(first.get(), "/one");
  EXPECT_EQ(second.get(), "/two");
}

TEST_F(CurlHttpClientTest, LogsNeitherAuthorizationNorUserInformation) {
  server_.respondToPath("/s", answer(200, "{}"));
  HttpRequest authorized = request("/s");
  authorized.url = "http://user:secret-pw@127.0.0.1:" + std::to_string(server_.port()) + "/s";
  authorized.headers = {{"Authorization", "Basic c2VjcmV0LWF1dGg="}};
  get(authorized);

  const auto entries = log_->entries();
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                          [](const auto& entry) { return entry.message == "Sending request"; }));
  for (const auto& entry : entries) {
    for (const auto& [key, value] : entry.metadata) {
      EXPECT_EQ(value.find("secret"), std::string::npos) << key;
      EXPECT_EQ(value.find("c2VjcmV0"), std::string::npos) << key;
    }
  }
}

}  // namespace
}  // namespace drv
