// bench_server: the server driver_bench measures against, in a process of its own so that
// neither the driver nor the direct libcurl loop shares a process or a scheduler slot with
// it. A FakeHttpServer on 127.0.0.1 with fixed answers: "status" always reports the same
// three lifts, so a driver that has polled once has nothing more to write, and "call_elv"
// always sends lift 1.
//
// It prints its base URL first, then answers each line of its standard input with one line,
// until that input ends:
//   count               how many status requests have arrived
//   await <n>           the steady clock in nanoseconds when the n-th status request
//                       arrived, once it has; "timeout" after 30 seconds
//   await-call <n>      the same for the n-th call_elv request
//   latest <procedure>  the request target and the Authorization value of the latest
//                       request naming the procedure, separated by a blank; "none"
//
//   bench_server

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using drv::test::FakeHttpServer;

constexpr auto kAwaitLimit = std::chrono::seconds(30);
constexpr std::string_view kCallAnswer = R"({"result":true,"elevator":1})";
constexpr std::string_view kStatusAnswer =
    R"({"result":true,"elevators":[)"
    R"({"direction":"up","door":"close","elevator":0,"floor":1,"run":false},)"
    R"({"direction":"up","door":"close","elevator":1,"floor":3,"run":false},)"
    R"({"direction":"down","door":"open","elevator":2,"floor":5,"run":false}]})";

class BenchServer {
 public:
  BenchServer() {
    server_.setHandler([this](const FakeHttpServer::Request& request) { return answer(request); });
  }

  std::string baseUrl() const { return server_.baseUrl(); }

  std::string command(const std::string& line) {
    if (line == "count") {
      const std::scoped_lock lock(mutex_);
      return std::to_string(statusArrivals_.times.size());
    }
    if (line.starts_with("await "))
      return awaitArrival(statusArrivals_, std::stoull(line.substr(6)));
    if (line.starts_with("await-call "))
      return awaitArrival(callArrivals_, std::stoull(line.substr(11)));
    if (line.starts_with("latest "))
      return latest(line.substr(7));
    return "unknown command";
  }

 private:
  FakeHttpServer::Response answer(const FakeHttpServer::Request& request) {
    FakeHttpServer::Response response;
    if (request.queryValue("status")) {
      recordArrival(statusArrivals_);
      response.body = kStatusAnswer;
    } else if (request.queryValue("call_elv")) {
      recordArrival(callArrivals_);
      response.body = kCallAnswer;
    } else {
      response.status = 404;
    }
    return response;
  }

  struct Arrivals {
    std::vector<Clock::time_point> times;
    std::size_t awaited = 0;  // the count a command waits for; 0 when none does
  };

  // Wakes the waiting command only at the count it waits for: a wake-up on every request
  // would keep a CPU busy beside the side being measured.
  void recordArrival(Arrivals& arrivals) {
    const Clock::time_point now = Clock::now();
    bool isAwaited;
    {
      const std::scoped_lock lock(mutex_);
      arrivals.times.push_back(now);
      isAwaited = arrivals.times.size() == arrivals.awaited;
    }
    if (isAwaited)
      arrived_.notify_all();
  }

  std::string awaitArrival(Arrivals& arrivals, std::size_t n) {
    std::unique_lock lock(mutex_);
    arrivals.awaited = n;
    const bool hasArrived =
        n != 0 && arrived_.wait_for(lock, kAwaitLimit, [&] { return arrivals.times.size() >= n; });
    arrivals.awaited = 0;
    if (!hasArrived)
      return "timeout";
    const auto since = arrivals.times[n - 1].time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  }

  std::string latest(std::string_view procedure) const {
    const std::vector<FakeHttpServer::Request> requests = server_.requests();
    for (auto request = requests.rbegin(); request != requests.rend(); ++request) {
      if (request->queryValue(procedure))
        return request->target + " " + request->header("Authorization").value_or("");
    }
    return "none";
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  Arrivals statusArrivals_;  // guarded by mutex_
  Arrivals callArrivals_;    // guarded by mutex_
  FakeHttpServer server_;    // last: stopped before the members its handler uses go
};

}  // namespace

int main() {
  try {
    BenchServer server;
    std::cout << server.baseUrl() << std::endl;
    for (std::string line; std::getline(std::cin, line);)
      std::cout << server.command(line) << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
}
