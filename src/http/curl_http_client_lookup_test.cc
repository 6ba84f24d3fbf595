// The HTTP client while a host name is being looked up. This binary runs itself again with
// the slow lookup shim preloaded (tests/support/slow_lookup_shim.cc), so that a name
// ending in ".slow" takes 3 seconds to look up and one ending in ".never" never ends.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "http/curl_http_client.h"
#include "logging/logger.h"
#include "support/fake_http_server.h"
#include "support/slow_lookup.h"

namespace drv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::FakeHttpServer;

constexpr auto kSlowLookup = 3s;

// The entries of a folder under /proc/self: "task" for the threads of this process, "fd"
// for its open descriptors.
std::size_t entryCount(const char* folder) {
  std::size_t count = 0;
  if (DIR* entries = ::opendir((std::string("/proc/self/") + folder).c_str())) {
    while (const dirent* entry = ::readdir(entries))
      count += entry->d_name[0] != '.';
    ::closedir(entries);
  }
  return count;
}

std::size_t threadCount() { return entryCount("task"); }

class CurlHttpClientLookupTest : public ::testing::Test {
 protected:
  CurlHttpClientLookupTest() {
    FakeHttpServer::Response ok;
    ok.body = "{}";
    server_.respondToPath("/s", ok);
  }

  // A request to the fake server under the name `host`.
  HttpRequest request(const std::string& host, std::chrono::milliseconds headTimeout) const {
    HttpRequest request;
    request.url = "http://" + host + ":" + std::to_string(server_.port()) + "/s";
    request.headTimeout = headTimeout;
    return request;
  }

  HttpResponse get(const HttpRequest& request, std::stop_token cancel = {}) {
    return client_.get(request, std::move(cancel), logger_);
  }

  // The description of the HttpError that `request` fails with; empty when it succeeds.
  std::string failureOf(const HttpRequest& request) {
    try {
      get(request);
    } catch (const HttpError& failure) {
      return failure.what();
    }
    return {};
  }

  CurlGlobal curl_;
  Logger logger_{"test", nullptr, LogLevel::Trace};
  FakeHttpServer server_;
  CurlHttpClient client_;
};

TEST_F(CurlHttpClientLookupTest, FailsAtTheDeadlineWhileTheNameIsLookedUp) {
  const auto start = Clock::now();
  EXPECT_EQ(failureOf(request("deadline.slow", 300ms)),
            "Deadline exceeded: no response head within 300 ms");
  EXPECT_LT(Clock::now() - start, kSlowLookup - 1s);
}

TEST_F(CurlHttpClientLookupTest, CancellationEndsACallAtOnceWhileTheNameIsLookedUp) {
  const int held = test::heldLookups();
  std::stop_source stop;
  auto call = std::async(std::launch::async,
                         [&] { return get(request("cancel.never", 60s), stop.get_token()); });
  const auto deadline = Clock::now() + 10s;
  while (test::heldLookups() == held && Clock::now() < deadline)
    call.wait_for(10ms);
  ASSERT_GT(test::heldLookups(), held) << "the lookup did not start";
  stop.request_stop();
  ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
  EXPECT_THROW(call.get(), CancellationError);
}

// A call that finds a lookup of its name under way waits for it rather than starting
// another, and is answered once it ends.
TEST_F(CurlHttpClientLookupTest, ALaterCallWaitsForTheLookupUnderWay) {
  const int held = test::heldLookups();
  EXPECT_EQ(failureOf(request("wait.slow", 300ms)),
            "Deadline exceeded: no response head within 300 ms");
  EXPECT_EQ(get(request("wait.slow", kSlowLookup + 10s)).body, "{}");
  EXPECT_EQ(test::heldLookups() - held, 1);
  // The name is known from then on.
  EXPECT_EQ(get(request("wait.slow", 300ms)).body, "{}");
}

// The lookup of a name that never resolves cannot be stopped: each call given up on it
// would leave its lookup thread behind. Calls for the same name take up the one under way,
// so the threads stay as many as the calls in flight at once.
TEST_F(CurlHttpClientLookupTest, KeepsTheLookupsOfANameThatNeverResolvesBounded) {
  const int held = test::heldLookups();
  const std::size_t threads = threadCount();
  for (int call = 1; call <= 10; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(failureOf(request("lost.never", 100ms)),
              "Deadline exceeded: no response head within 100 ms");
  }
  EXPECT_EQ(test::heldLookups() - held, 1);
  EXPECT_LE(threadCount(), threads + 1);

  // Two callers at once: two lookups at most.
  const auto calls = [this] {
    for (int call = 1; call <= 5; ++call)
      EXPECT_FALSE(failureOf(request("lost.never", 100ms)).empty());
  };
  auto first = std::async(std::launch::async, calls);
  auto second = std::async(std::launch::async, calls);
  first.get();
  second.get();
  EXPECT_LE(test::heldLookups() - held, 2);
  EXPECT_LE(threadCount(), threads + 2);
}

// The same holds for a name reached by a redirect: each call follows it again, and takes
// up the lookup under way rather than starting another.
TEST_F(CurlHttpClientLookupTest, KeepsTheLookupsOfARedirectTargetThatNeverResolvesBounded) {
  server_.respondToPath("/r",
                        FakeHttpServer::Response::redirect(302, request("hop.never", 0ms).url));
  HttpRequest redirected = request("127.0.0.1", 100ms);
  redirected.url.replace(redirected.url.size() - 2, 2, "/r");
  const int held = test::heldLookups();
  const std::size_t threads = threadCount();
  for (int call = 1; call <= 10; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(failureOf(redirected), "Deadline exceeded: no response head within 100 ms");
  }
  EXPECT_EQ(test::heldLookups() - held, 1);
  EXPECT_LE(threadCount(), threads + 1);
}

// A call given up during the lookup of a name that is never asked for again leaves its
// session kept; once the lookup has ended, the next session kept drops it.
TEST_F(CurlHttpClientLookupTest, DropsKeptSessionsWhoseLookupHasEnded) {
  const int ended = test::endedLookups();
  const auto giveUp = [this](int n) {
    EXPECT_FALSE(failureOf(request("gone" + std::to_string(n) + ".slow", 100ms)).empty());
  };
  const std::size_t descriptors = entryCount("fd");
  giveUp(1);
  const std::size_t descriptorsForOne = entryCount("fd");
  ASSERT_GT(descriptorsForOne, descriptors);
  for (int n = 2; n <= 5; ++n)
    giveUp(n);
  ASSERT_TRUE(test::waitForEndedLookups(ended + 5, kSlowLookup + 10s)) << "the lookups go on";
  giveUp(6);
  EXPECT_LE(entryCount("fd"), descriptorsForOne);
}

}  // namespace
}  // namespace drv

int main(int argc, char** argv) {
  if (!drv::test::isSlowLookupShimLoaded()) {
    if (std::getenv("DRV_TEST_SLOW_LOOKUP_MS") != nullptr) {
      std::fputs("the slow lookup shim did not load\n", stderr);
      return 1;
    }
    for (const auto& [name, value] : drv::test::slowLookupEnvironment(drv::kSlowLookup))
      ::setenv(name.c_str(), value.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    std::perror("execv /proc/self/exe");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
