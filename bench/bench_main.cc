// driver_bench: measures the built driver side by side with a direct libcurl loop and a
// minimal libcurl program (curl_probe), all talking to the same FakeHttpServer on
// 127.0.0.1, and prints one table. The direct loop shows what the same requests cost without
// the driver, so each rate is also given as a ratio to it; the probe shows the start-up time
// and memory that libcurl alone costs. A missed goal is reported, never an error: only a
// driver that cannot be measured fails the run.
//
// Run it through tools/bench.sh, which builds in Release mode first.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "child_process.h"
#include "direct_client.h"
#include "http/curl_http_client.h"
#include "support/fake_http_server.h"
#include "support/pipe.h"
#include "support/temp_dir.h"

namespace drv::bench {
namespace {

using Clock = std::chrono::steady_clock;
using test::FakeHttpServer;

// Both sides take turns, kRounds each, so that a slow spell of the machine hits both; each
// side's median is reported.
constexpr int kRounds = 10;
constexpr int kMoves = 10'000;  // over all rounds, through one driver, whose peak memory is taken
constexpr auto kPollWindow = std::chrono::milliseconds(500);  // per round
constexpr int kStartRuns = 50;
constexpr auto kIdleWindow = std::chrono::seconds(10);
constexpr auto kDeadline = std::chrono::seconds(30);  // for anything the driver must answer

// Three lifts on server floors 1 to 5 and no panels, so a move is one call to the server.
constexpr std::string_view kConfig = R"({"lifts": [
  {"id": "A", "name": "a", "type": "PASSENGER", "allowed": [1, 2, 3, 4, 5], "tech": [],
   "vip": [], "lobby": []},
  {"id": "B", "name": "b", "type": "PASSENGER", "allowed": [1, 2, 3, 4, 5], "tech": [],
   "vip": [], "lobby": []},
  {"id": "C", "name": "c", "type": "CARGO", "allowed": [1, 2, 3, 4, 5], "tech": [],
   "vip": [], "lobby": []}
]})";
constexpr std::string_view kMoveLine =
    R"({"type":"move","data":{"uid":"42","departure":1,"destination":4}})";
constexpr std::string_view kCallAnswer = R"({"result":true,"elevator":1})";
// Never changes, so after the first poll the driver has nothing to report.
constexpr std::string_view kStatusAnswer =
    R"({"result":true,"elevators":[)"
    R"({"direction":"up","door":"close","elevator":0,"floor":1,"run":false},)"
    R"({"direction":"up","door":"close","elevator":1,"floor":3,"run":false},)"
    R"({"direction":"down","door":"open","elevator":2,"floor":5,"run":false}]})";

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The server both sides talk to: fixed answers, and when each status request arrived.
class BenchServer {
 public:
  BenchServer() {
    server_.setHandler([this](const FakeHttpServer::Request& request) { return answer(request); });
  }

  std::string apiUrl() const { return server_.baseUrl() + "/api"; }

  std::string baseUrl() const { return server_.baseUrl(); }

  // The latest request naming `procedure`, as the driver sent it; throws Error when none.
  FakeHttpServer::Request latest(std::string_view procedure) const {
    const std::vector<FakeHttpServer::Request> requests = server_.requests();
    const auto found = std::find_if(requests.rbegin(), requests.rend(), [&](const auto& request) {
      return request.queryValue(procedure).has_value();
    });
    if (found == requests.rend())
      throw Error("the driver sent no " + std::string(procedure) + " request");
    return *found;
  }

  // A direct client that repeats the latest `procedure` request: same target, same
  // credentials.
  std::unique_ptr<DirectClient> repeating(std::string_view procedure) const {
    const FakeHttpServer::Request request = latest(procedure);
    return std::make_unique<DirectClient>(server_.baseUrl() + request.target,
                                          request.header("Authorization").value_or(""));
  }

  std::size_t statusCount() const {
    const std::scoped_lock lock(mutex_);
    return statusArrivals_.size();
  }

  // When the n-th status request (counted from 1) arrived; throws Error when it has not
  // by the deadline.
  Clock::time_point waitForStatus(std::size_t n, Clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_until(lock, deadline, [&] { return statusArrivals_.size() >= n; }))
      throw Error("no status request from the driver");
    return statusArrivals_[n - 1];
  }

 private:
  FakeHttpServer::Response answer(const FakeHttpServer::Request& request) {
    FakeHttpServer::Response response;
    if (request.queryValue("status")) {
      const Clock::time_point now = Clock::now();
      {
        const std::scoped_lock lock(mutex_);
        statusArrivals_.push_back(now);
      }
      arrived_.notify_all();
      response.body = kStatusAnswer;
    } else if (request.queryValue("call_elv")) {
      response.body = kCallAnswer;
    } else {
      response.status = 404;
    }
    return response;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Clock::time_point> statusArrivals_;  // guarded by mutex_
  FakeHttpServer server_;  // last: stopped before the members its handler uses go
};

// Reads a child's standard output line by line, waiting in poll() as a controller would.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its line feed; throws Error at the end of the output or when
  // the deadline passes first.
  std::string next(Clock::time_point deadline) {
    std::size_t lineFeed;
    while ((lineFeed = buffer_.find('\n', start_)) == std::string::npos) {
      buffer_.erase(0, start_);
      start_ = 0;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd ready = {fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0)
        throw Error("no line from the child in time");
      char chunk[65536];
      const ssize_t count = ::read(fd_, chunk, sizeof chunk);
      if (count < 0 && errno == EINTR)
        continue;
      if (count <= 0)
        throw Error("the child's output ended");
      buffer_.append(chunk, static_cast<std::size_t>(count));
    }
    std::string line = buffer_.substr(start_, lineFeed - start_);
    start_ = lineFeed + 1;
    return line;
  }

 private:
  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;  // where the unread part of buffer_ begins
};

// The driver against `server` with the bench's configuration and `options`, logging
// nothing (the default level only logs critical records).
std::unique_ptr<ChildProcess> startDriver(const BenchServer& server,
                                          const std::filesystem::path& config,
                                          const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {server.apiUrl(), "bench", "secret", "--config-file",
                                        config.string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return std::make_unique<ChildProcess>(DRV_BINARY_PATH, arguments);
}

// Sends `count` moves from a thread of its own while reading their orders, so the driver
// never waits for input.
void runMoves(ChildProcess& driver, LineReader& orders, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i)
    (lines += kMoveLine) += '\n';
  std::jthread writer([&driver, &lines] {
    try {
      test::writeAll(driver.input(), lines);
    } catch (const std::exception&) {
      // The driver has gone; reading its orders fails below.
    }
  });
  try {
    const auto deadline = Clock::now() + kDeadline;
    for (int i = 0; i < count; ++i) {
      const std::string line = orders.next(deadline);
      if (!line.starts_with(R"({"type":"order")"))
        throw Error("expected an order, got: " + line);
    }
  } catch (...) {
    // A driver that stops reading would keep the writer, and so this function, waiting.
    ::kill(driver.pid(), SIGKILL);
    throw;
  }
}

// The probe: `count` requests like the latest `procedure` request the driver sent; it
// then waits, still running, until it is destroyed.
std::unique_ptr<ChildProcess> startProbe(const BenchServer& server, std::string_view procedure,
                                         int count) {
  const FakeHttpServer::Request request = server.latest(procedure);
  return std::make_unique<ChildProcess>(
      DRV_PROBE_PATH, std::vector<std::string>{server.baseUrl() + request.target,
                                               request.header("Authorization").value_or(""),
                                               std::to_string(count)});
}

struct Rates {
  double driver;  // moves or polls per second
  double direct;  // requests per second
};

struct CommandFigures {
  Rates rates;
  std::uint64_t driverPeakBytes;
  std::uint64_t probePeakBytes;
};

// Moves per second over `count` moves.
double moveRate(ChildProcess& driver, LineReader& orders, int count) {
  const auto start = Clock::now();
  runMoves(driver, orders, count);
  return count / seconds(Clock::now() - start);
}

// Requests per second over `count` requests.
double requestRate(DirectClient& direct, int count) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i)
    direct.get();
  return count / seconds(Clock::now() - start);
}

// 1. Moves answered per second against GET requests per second, and the peak memory of
// the driver over kMoves moves and of the probe over as many requests.
CommandFigures measureCommands(const std::filesystem::path& config) {
  constexpr int kMovesPerRound = kMoves / kRounds;
  BenchServer server;
  const auto driver = startDriver(server, config, {});
  LineReader orders(driver->output());
  runMoves(*driver, orders, 1);  // connects and warms up outside the timing
  const auto direct = server.repeating("call_elv");
  direct->get();

  std::vector<double> driverRates;
  std::vector<double> directRates;
  for (int round = 0; round < kRounds; ++round) {
    driverRates.push_back(moveRate(*driver, orders, kMovesPerRound));
    directRates.push_back(requestRate(*direct, kMovesPerRound));
  }

  const auto probe = startProbe(server, "call_elv", kMoves);
  if (LineReader(probe->output()).next(Clock::now() + kDeadline) != "done")
    throw Error("the probe failed");
  return {{median(driverRates), median(directRates)},
          driver->peakResidentBytes(),
          probe->peakResidentBytes()};
}

// 2. Polls per second at interval 0 against status requests per second, each over
// kPollWindow. The answer never changes, so the driver writes nothing after its first poll.
Rates measurePolls(const std::filesystem::path& config) {
  BenchServer server;
  std::vector<double> driverRates;
  std::vector<double> directRates;
  for (int round = 0; round < kRounds; ++round) {
    {
      const auto driver = startDriver(server, config, {"-w", "false", "-i", "0"});
      server.waitForStatus(server.statusCount() + 10, Clock::now() + kDeadline);
      const std::size_t before = server.statusCount();
      const auto start = Clock::now();
      std::this_thread::sleep_until(start + kPollWindow);
      const std::size_t polls = server.statusCount() - before;
      driverRates.push_back(static_cast<double>(polls) / seconds(Clock::now() - start));
    }  // the driver is killed here, so it polls no more

    const auto direct = server.repeating("status");
    direct->get();
    const auto start = Clock::now();
    std::size_t requests = 0;
    for (; Clock::now() < start + kPollWindow; ++requests)
      direct->get();
    directRates.push_back(static_cast<double>(requests) / seconds(Clock::now() - start));
  }
  return {median(driverRates), median(directRates)};
}

// Milliseconds from starting `start`'s process to the status request it sends first.
template <class Start>
double firstStatusMs(BenchServer& server, Start start) {
  const std::size_t next = server.statusCount() + 1;
  const auto started = Clock::now();
  const auto process = start();
  return seconds(server.waitForStatus(next, Clock::now() + kDeadline) - started) * 1000;
}

// 3. Milliseconds from starting the process to its first status request, without waiting
// for the controller, against the probe's first request; the median of kStartRuns each.
Rates measureStartUp(const std::filesystem::path& config) {
  BenchServer server;
  std::vector<double> driverMs;
  std::vector<double> probeMs;
  for (int run = 0; run < kStartRuns; ++run) {
    driverMs.push_back(firstStatusMs(server, [&] {
      return startDriver(server, config, {"-w", "false"});
    }));
    probeMs.push_back(firstStatusMs(server, [&] { return startProbe(server, "status", 1); }));
  }
  return {median(driverMs), median(probeMs)};
}

struct IdleFigures {
  double coreShare;  // CPU time over wall time
  std::chrono::microseconds cpu;
  std::size_t polls;
};

// 4. CPU time over kIdleWindow at interval 1 while the server's answer never changes.
IdleFigures measureIdle(const std::filesystem::path& config) {
  BenchServer server;
  const auto driver = startDriver(server, config, {"-w", "false", "-i", "1"});
  server.waitForStatus(1, Clock::now() + kDeadline);
  const auto cpuBefore = driver->cpuTime();
  const auto start = Clock::now();
  std::this_thread::sleep_until(start + kIdleWindow);
  const auto cpu = driver->cpuTime() - cpuBefore;
  const double wall = seconds(Clock::now() - start);
  return {std::chrono::duration<double>(cpu).count() / wall, cpu, server.statusCount() - 1};
}

// --- The table -------------------------------------------------------------------------

std::string format(const char* pattern, double value) {
  char text[80];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

void printRow(std::string_view figure, const std::string& driver, const std::string& direct,
              const std::string& ratio, std::string_view goal, std::string_view result) {
  std::printf("%-30.*s %-24s %-20s %-6s %-9.*s %.*s\n", static_cast<int>(figure.size()),
              figure.data(), driver.c_str(), direct.c_str(), ratio.c_str(),
              static_cast<int>(goal.size()), goal.data(), static_cast<int>(result.size()),
              result.data());
}

std::string_view verdict(bool isMet) { return isMet ? "met" : "MISSED"; }

void printRateRow(std::string_view figure, const Rates& rates, const char* unit) {
  const double ratio = rates.driver / rates.direct;
  printRow(figure, format("%.0f ", rates.driver) + unit, format("%.0f requests/s", rates.direct),
           format("%.3f", ratio), ">= 0.95", verdict(ratio >= 0.95));
}

// A row whose goal is a ceiling on the driver's own figure; the probe's is the floor.
void printCeilingRow(std::string_view figure, double driver, double probe, const char* unit,
                     double ceiling) {
  printRow(figure, format("%.2f ", driver) + unit, format("%.2f ", probe) + unit + " (probe)",
           format("%.3f", driver / probe), format("< %.0f ", ceiling) + unit,
           verdict(driver < ceiling));
}

// The 1, 5 and 15 minute load averages.
std::string loadAverages() {
  const std::string text = test::TempDir::readFile("/proc/loadavg");
  std::size_t end = 0;
  for (int field = 0; field < 3 && end != std::string::npos; ++field)
    end = text.find(' ', end + 1);
  return text.substr(0, end);
}

int run() {
  // A driver that fails must show as an error, not end the bench on a write to its input.
  ::signal(SIGPIPE, SIG_IGN);
  const CurlGlobal curl;  // for the direct client, before any thread starts
  const test::TempDir dir;
  const auto config = dir.writeFile("lift-group.json", kConfig);

  // Other work on the machine slows the side that waits for CPU, so the load is shown.
  std::printf("driver %s on %u CPUs (load average %s), against FakeHttpServer on 127.0.0.1\n",
              DRV_BINARY_PATH, std::thread::hardware_concurrency(), loadAverages().c_str());
  std::printf("median of %d rounds per side, taken in turns: %d moves or %lld ms of polls each\n\n",
              kRounds, kMoves / kRounds, static_cast<long long>(kPollWindow.count()));
  const CommandFigures commands = measureCommands(config);
  const Rates polls = measurePolls(config);
  const Rates startUp = measureStartUp(config);
  const IdleFigures idle = measureIdle(config);

  constexpr double kMiB = 1024 * 1024;
  printRow("figure", "driver", "direct libcurl", "ratio", "goal", "result");
  std::printf("%s\n", std::string(100, '-').c_str());
  printRateRow("1. command throughput", commands.rates, "moves/s");
  printRateRow("2. poll rate at -i 0", polls, "polls/s");
  printCeilingRow("3. start-up to first poll", startUp.driver, startUp.direct, "ms", 5);
  printCeilingRow("3. peak RSS over 10,000 moves",
                  static_cast<double>(commands.driverPeakBytes) / kMiB,
                  static_cast<double>(commands.probePeakBytes) / kMiB, "MiB", 8);
  const double idleCpuMs = std::chrono::duration<double, std::milli>(idle.cpu).count();
  printRow("4. idle CPU, 10 s at -i 1",
           format("%.2f %% ", idle.coreShare * 100) + format("(%.0f ms", idleCpuMs) + ", " +
               std::to_string(idle.polls) + " polls)",
           "-", "-", "< 1 %", verdict(idle.coreShare < 0.01));
  return 0;
}

}  // namespace
}  // namespace drv::bench

int main() {
  try {
    return drv::bench::run();
  } catch (...) {
    std::fprintf(stderr, "Error: %s\n", drv::describe(std::current_exception()).c_str());
    return 1;
  }
}
