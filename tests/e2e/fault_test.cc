// Faults of the server, the controller and the file system, end to end: the real binary,
// pipes, and a fake server that misbehaves on purpose. Each test checks the message the
// controller gets, and that the driver neither dies nor hangs and goes on where it should.
//
// The tests whose names hold "Slow" wait out the 10-second limit on a response head;
// --gtest_filter=-*Slow* leaves them out of a quick run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/driver_fixture.h"
#include "support/slow_lookup.h"

namespace drv::test {
namespace {

using namespace std::chrono_literals;
using Response = FakeHttpServer::Response;

// The status request's target, as the server sees it.
constexpr const char* kStatusTarget = "/api?status=%7B%22elevator%22:252%7D";

Response ok(const std::vector<Elevator>& elevators) {
  Response response;
  response.body = statusBody(elevators);
  return response;
}

// Plays `answers` to the requests in turn, then repeats the last one.
void play(FakeHttpServer& server, std::vector<Response> answers) {
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  server.setHandler([answers = std::move(answers), next](const FakeHttpServer::Request&) {
    const std::size_t n = (*next)++;
    return answers[std::min(n, answers.size() - 1)];
  });
}

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The start of an "error" message whose text starts with `text`.
std::string errorPrefix(const std::string& text) { return R"({"type":"error","data":")" + text; }

using FaultTest = DriverTest;

// A poll that fails in the transport or the body is reported as an "error" message with the
// failure's description, and the next poll goes on as usual.
TEST_F(FaultTest, FailedPollIsReportedAndPollingGoesOn) {
  Response closedMidBody = ok({{0, 1}});
  closedMidBody.closeAfterBodyBytes = 10;

  Response reset = ok({{0, 1}});
  reset.closeAfterBodyBytes = 10;
  reset.resetsConnection = true;

  // Valid JSON once inflated, so only the inflation limit can refuse it.
  Response bomb = ok({});
  bomb.body += std::string(200'000, ' ');
  bomb.encoding = FakeHttpServer::Encoding::Gzip;

  // Answers that would be read for ever were every byte not counted.
  Response afterGzip = ok({{0, 1}});
  afterGzip.encoding = FakeHttpServer::Encoding::Gzip;
  afterGzip.isDelimitedByClose = true;
  afterGzip.endlessTail = "bytes after the end of the compressed stream ";
  Response gzipComment;
  // A gzip header whose flags announce a comment, which runs up to a zero byte.
  gzipComment.raw = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" +
                    std::string("\x1f\x8b\x08\x10\0\0\0\0\0\x03", 10);
  gzipComment.endlessTail = "comment ";

  // An interim-looking head that is the whole answer.
  Response status199;
  status199.raw = "HTTP/1.1 199 Scripted\r\n\r\n";

  struct Case {
    const char* name;
    Response fault;
    std::string error;  // the start of the "error" message's text
  };
  const Case cases[] = {
      {"the connection closes in the body", closedMidBody, "transfer closed with "},
      {"the connection is reset in the body", reset, "Recv failure: Connection reset by peer"},
      {"a gzip bomb", bomb,
       "Decompression failed: the inflated body exceeds 25 times its compressed size"},
      {"endless bytes after a gzip stream", afterGzip, "Too many bytes: the limit is 1048576"},
      {"a gzip comment that never ends", gzipComment, "Too many bytes: the limit is 1048576"},
      {"a 199 head that nothing follows", status199, "Invalid status code 199"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play(server_, {c.fault, ok({{0, 1}})});
    start({"-w", "false", "-i", "0"});
    const auto started = std::chrono::steady_clock::now();
    nextLine();  // info
    const std::string error = nextLine();
    EXPECT_TRUE(startsWith(error, errorPrefix(c.error))) << error;
    // Well before the 10-second limit on the head, the only limit in time that could end it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_EQ(nextLine(), stateLine("A", 0, "STOPPED", "DOOR_CLOSED"));
    EXPECT_EQ(finish(), 1);  // the end of input, not a crash
  }
}

// A lift call reaches the server once. When the kept-alive connection breaks after the
// server has read the call and before any answer, the move fails as on any broken
// connection: no second call on a fresh connection, and no order.
TEST_F(FaultTest, CallOnABrokenReusedConnectionIsSentOnceAndReported) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  server_.setHandler([calls](const FakeHttpServer::Request&) {
    Response called;
    called.body = R"({"result":true,"elevator":0})";
    called.closesWithoutAnswer = ++*calls == 2;
    return called;
  });
  start();  // no "info": the poller stays quiet, so the calls are alone on the connection
  writeLine(R"({"type":"move","data":{"uid":"1","departure":2,"destination":5}})");
  EXPECT_EQ(nextLine(), orderLine("1", "A", 2, 5));
  writeLine(R"({"type":"move","data":{"uid":"2","departure":2,"destination":5}})");
  EXPECT_EQ(nextLine(), errorLine("Empty reply from server"));
  writeLine(R"({"type":"door","data":{"lift_id":"A","open":true}})");
  EXPECT_EQ(nextLine(), kNotImplementedLine);  // and no order before it
  EXPECT_EQ(finish(), 1);

  std::map<std::size_t, int> callsPerConnection;
  for (const auto& request : server_.requests()) {
    EXPECT_TRUE(request.queryValue("call_elv")) << request.target;
    ++callsPerConnection[request.connection];
  }
  EXPECT_EQ(callsPerConnection, (std::map<std::size_t, int>{{1, 2}}));
  // The failure is logged with its type.
  EXPECT_NE(logText().find(R"(error=HttpError(description: "Empty reply from server"))"),
            std::string::npos)
      << logText();
}

TEST_F(FaultTest, RedirectCycleIsReportedAndPollingGoesOn) {
  const std::string statusUrl = server_.baseUrl() + kStatusTarget;
  auto isLooping = std::make_shared<std::atomic<bool>>(true);
  server_.setHandler([statusUrl, isLooping](const FakeHttpServer::Request& request) {
    if (!*isLooping)
      return ok({{1, 2}});
    // The status target sends the client to /elsewhere, which sends it back.
    return request.path == "/elsewhere" ? Response::redirect(302, statusUrl)
                                        : Response::redirect(307, "/elsewhere");
  });
  start({"-w", "false", "-i", "0"});
  nextLine();  // info
  EXPECT_EQ(nextLine(), errorLine("Redirect cycle: " + statusUrl + " was visited before"));
  // The cycle is noticed when the status target comes round again.
  const auto requests = server_.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, kStatusTarget);
  EXPECT_EQ(requests[1].target, "/elsewhere");
  *isLooping = false;
  std::string line = nextLine();
  while (line == errorLine("Redirect cycle: " + statusUrl + " was visited before"))
    line = nextLine();
  EXPECT_EQ(line, stateLine("B", 1, "STOPPED", "DOOR_CLOSED"));
}

TEST_F(FaultTest, EveryPollAnswered503IsReportedAndPollingGoesOn) {
  Response unavailable;
  unavailable.status = 503;
  unavailable.body = "busy";
  play(server_, {unavailable});
  start({"-w", "false", "-i", "0"});
  nextLine();  // info
  for (int poll = 1; poll <= 3; ++poll) {
    SCOPED_TRACE(poll);
    EXPECT_EQ(nextLine(), errorLine("Invalid status code 503"));
  }
}

// From the driver's side a head that comes late and one that never comes are the same up to
// the limit, so one test covers both: the head would come 2 seconds after it.
TEST_F(FaultTest, SlowHeadMissingTheTenSecondLimitFailsThePollAndPollingGoesOn) {
  Response late = ok({{0, 1}});
  late.headDelay = 12s;  // the server's destructor cuts this short
  play(server_, {late, ok({{2, 4}})});
  start({"-w", "false", "-i", "0"});
  nextLine();  // info
  ASSERT_TRUE(server_.waitForRequest(1));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(nextLine(), errorLine("Deadline exceeded: no response head within 10 seconds"));
  // The limit runs from the send, a moment before the server noticed the request.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 9s);
  EXPECT_EQ(nextLine(), stateLine("C", 5, "STOPPED", "DOOR_CLOSED"));
}

// The lookup of the server's name is part of the 10 seconds. The poll does not wait for
// the lookup to end, but the next poll waits for the lookup under way rather than starting
// another, and is answered once it ends.
TEST_F(FaultTest, SlowNameLookupFailsThePollAtTheTenSecondLimitAndPollingGoesOn) {
  play(server_, {ok({{0, 1}})});
  serverHost_ = "tarvik.slow";
  const auto lookup = 20s;
  start({"-w", "false", "-i", "1"}, kConfig, Log::ToFile,
        {.environment = slowLookupEnvironment(lookup)});
  const auto started = std::chrono::steady_clock::now();
  nextLine();  // info
  const std::string deadline = errorLine("Deadline exceeded: no response head within 10 seconds");
  EXPECT_EQ(nextLine(), deadline);
  EXPECT_LT(std::chrono::steady_clock::now() - started, lookup - 4s);
  // The second poll may miss its own limit too, when it starts late enough.
  std::string line = nextLine();
  while (line == deadline)
    line = nextLine();
  EXPECT_EQ(line, stateLine("A", 0, "STOPPED", "DOOR_CLOSED"));
  EXPECT_TRUE(driver().waitForStderr("lookup held: tarvik.slow", ProcessRunner::after(1s)));
  EXPECT_EQ(stderrText().find("lookup held: tarvik.slow\nlookup held"), std::string::npos)
      << "a second lookup started";
}

TEST_F(FaultTest, EndOfInputEndsTheDriverAtOnceDuringANameLookup) {
  serverHost_ = "tarvik.never";
  start({"-w", "false"}, kConfig, Log::ToFile, {.environment = slowLookupEnvironment(0s)});
  nextLine();  // info
  ASSERT_TRUE(driver().waitForStderr("lookup held: tarvik.never", ProcessRunner::after(kTimeout)));
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(finish(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 5s);
}

// The full path of `program` found through PATH; empty when it is not there.
std::string findProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(directory) / program;
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
  }
  return {};
}

// A TLS server on 127.0.0.1 with a fresh self-signed certificate for 127.0.0.1, run by the
// openssl command; it answers every request that gets through with a status page.
class SelfSignedTlsServer {
 public:
  explicit SelfSignedTlsServer(const TempDir& dir) {
    const std::string openssl = findProgram("openssl");
    if (openssl.empty())
      throw std::runtime_error("the openssl command is not installed");
    const std::string key = (dir.path() / "key.pem").string();
    const std::string cert = (dir.path() / "cert.pem").string();
    ProcessRunner request(
        openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", key, "-out", cert, "-subj", "/CN=127.0.0.1", "-days", "1"});
    if (request.wait(ProcessRunner::after(20s)) != 0)
      throw std::runtime_error("openssl req failed: " +
                               request.readAllStderr(ProcessRunner::after(1s)));
    // Port 0: the server picks a free port and names it in its first line.
    server_ = std::make_unique<ProcessRunner>(
        openssl, std::vector<std::string>{"s_server", "-accept", "127.0.0.1:0", "-cert", cert,
                                          "-key", key, "-www"});
    const std::string prefix = "ACCEPT 127.0.0.1:";
    const auto deadline = ProcessRunner::after(20s);
    std::optional<std::string> line;
    while ((line = server_->readLine(deadline)) && !startsWith(*line, prefix)) {
    }
    if (!line)
      throw std::runtime_error("openssl s_server did not start: " +
                               server_->readAllStderr(ProcessRunner::after(1s)));
    port_ = line->substr(prefix.size());
  }

  std::string baseUrl() const { return "https://127.0.0.1:" + port_; }

 private:
  std::unique_ptr<ProcessRunner> server_;
  std::string port_;
};

TEST_F(FaultTest, SelfSignedCertificateIsRefusedOnEveryPoll) {
  const SelfSignedTlsServer tls(dir_);
  const auto config = dir_.writeFile("lift-group.json", kConfig);
  ProcessRunner driver(DRV_BINARY_PATH,
                       {tls.baseUrl() + "/api", "operator", "secret", "--config-file",
                        config.string(), "-w", "false", "-i", "0"});
  const auto next = [&driver] {
    return driver.readLine(ProcessRunner::after(kTimeout));
  };
  ASSERT_TRUE(next());  // info
  for (int poll = 1; poll <= 2; ++poll) {
    SCOPED_TRACE(poll);
    const auto error = next();
    ASSERT_TRUE(error);
    EXPECT_TRUE(startsWith(*error, errorPrefix("SSL certificate problem: "))) << *error;
  }
}

// A log file that cannot be opened sends the file handler's bracketed lines to standard
// error; the driver itself is not disturbed.
TEST_F(FaultTest, UnopenableLogFileLogsToStandardErrorInTheFileFormat) {
  const auto blocker = dir_.writeFile("not-a-directory", "");
  std::filesystem::create_directory(dir_.path() / "a-directory");
  const std::string paths[] = {
      (blocker / "driver.log").string(),       // its parent is a regular file
      (dir_.path() / "a-directory").string(),  // a directory
  };
  const std::regex startRecord(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[DEBUG\] \[[^\]]+\] [^ ]+:\d+ .+ - )"
      R"(Starting pulling )");
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    play(server_, {ok({{0, 2}})});
    start({"-w", "false", "-i", "0", "--log-file", path}, kConfig, Log::ToStderr);
    nextLine();  // info
    EXPECT_EQ(nextLine(), stateLine("A", 1, "STOPPED", "DOOR_CLOSED"));
    ASSERT_TRUE(driver().waitForStderr("Starting pulling", ProcessRunner::after(kTimeout)));
    EXPECT_EQ(finish(), 1);
    const std::string err = stderrText();
    EXPECT_TRUE(std::regex_search(err, startRecord)) << err;
  }
}

// SIGPIPE is ignored: when the controller stops reading, the driver goes on reading its
// commands and asking the server; each lost line is described on standard error.
TEST_F(FaultTest, ClosedStandardOutputLosesLinesButNotTheDriver) {
  server_.respondToQueryItem("status", ok({}));
  Response called;
  called.body = R"({"result":true,"elevator":0})";
  server_.respondToQueryItem("call_elv", called);
  // Looks at the requests after the first `seen` ones, up to the next of `procedure`.
  std::size_t seen = 0;
  const auto waitForNext = [&](const char* procedure) {
    const auto deadline = ProcessRunner::after(kTimeout);
    while (const auto request =
               server_.waitForRequest(++seen, std::chrono::ceil<std::chrono::milliseconds>(
                                                  deadline - ProcessRunner::Clock::now()))) {
      if (request->queryValue(procedure))
        return true;
    }
    return false;
  };
  start({"-w", "false", "-i", "0"}, kConfig, Log::ToStderr);
  nextLine();  // info
  driver().closeOutput();

  ASSERT_TRUE(writeLine(R"({"type":"move","data":{"uid":"1","departure":2,"destination":5}})"));
  ASSERT_TRUE(waitForNext("call_elv"));
  EXPECT_TRUE(driver().waitForStderr("Couldn't write to standard output: Broken pipe",
                                     ProcessRunner::after(kTimeout)));
  // The order was lost; the next command is read and carried out all the same, and the
  // poller goes on.
  ASSERT_TRUE(writeLine(R"({"type":"move","data":{"uid":"2","departure":5,"destination":1}})"));
  EXPECT_TRUE(waitForNext("call_elv"));
  EXPECT_TRUE(waitForNext("status"));
  EXPECT_EQ(finish(), 1);  // the end of input, not SIGPIPE
}

}  // namespace
}  // namespace drv::test
