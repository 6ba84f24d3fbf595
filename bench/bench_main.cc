// driver_bench: measures the built driver beside a direct libcurl loop (curl_probe), each
// in a process of its own, both talking to one server in a third (bench_server) on
// 127.0.0.1, and prints one table. The direct loop makes the driver's requests and nothing
// else, so the difference between the two is the driver's own cost; it is also the floor
// for the driver's start-up time and memory. The two sides take turns, round by round, so
// that a slow spell of the machine hits both, and each side's median is reported. A missed
// goal is reported, never an error: only a driver that cannot be measured fails the run.
//
// Run it through tools/bench.sh, which builds in Release mode first.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "child_process.h"
#include "support/pipe.h"
#include "support/temp_dir.h"

namespace drv::bench {
namespace {

using Clock = ChildProcess::Clock;

constexpr int kRounds = 20;     // per side and figure, taken in turns
constexpr int kMoves = 10'000;  // over all rounds, through one driver, whose peak memory is taken
constexpr int kMovesPerRound = kMoves / kRounds;
constexpr auto kPollWindow = std::chrono::milliseconds(500);  // per round
constexpr int kStartRuns = 50;
constexpr auto kIdleWindow = std::chrono::seconds(10);
constexpr auto kDeadline = std::chrono::seconds(30);  // for anything a child must answer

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

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

Clock::time_point deadline() { return Clock::now() + kDeadline; }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The bench_server process, through the commands of its standard input.
class ServerProcess {
 public:
  ServerProcess() : process_(DRV_SERVER_PATH, {}), baseUrl_(process_.readLine(deadline())) {}

  std::string apiUrl() const { return baseUrl_ + "/api"; }

  std::size_t statusCount() { return std::stoull(ask("count")); }

  // When the n-th status request (counted from 1) arrived; throws Error when it has not
  // within the server's limit.
  Clock::time_point waitForStatus(std::size_t n) { return arrival("await", "status", n); }
  // The same for the n-th call_elv request.
  Clock::time_point waitForCall(std::size_t n) { return arrival("await-call", "call_elv", n); }

  // The arguments of a curl_probe that repeats the latest `procedure` request: the same
  // URL, the same credentials. Throws Error when there was none.
  std::vector<std::string> repeating(std::string_view procedure) {
    const std::string answer = ask("latest " + std::string(procedure));
    const std::size_t blank = answer.find(' ');
    if (answer == "none" || blank == std::string::npos)
      throw Error("the driver sent no " + std::string(procedure) + " request");
    return {baseUrl_ + answer.substr(0, blank), answer.substr(blank + 1)};
  }

 private:
  std::string ask(const std::string& command) {
    process_.writeLine(command);
    return process_.readLine(deadline());
  }

  Clock::time_point arrival(const std::string& command, std::string_view procedure, std::size_t n) {
    const std::string answer = ask(command + " " + std::to_string(n));
    if (answer == "timeout")
      throw Error(std::string(procedure) + " request " + std::to_string(n) + " never came");
    return Clock::time_point(std::chrono::nanoseconds(std::stoll(answer)));
  }

  ChildProcess process_;
  std::string baseUrl_;
};

// The driver against `server` with the bench's configuration and `options`, logging
// nothing (the default level only logs critical records).
std::unique_ptr<ChildProcess> startDriver(
    const ServerProcess& server, const std::filesystem::path& config,
    const std::vector<std::string>& options,
    ChildProcess::Output output = ChildProcess::Output::Piped) {
  std::vector<std::string> arguments = {server.apiUrl(), "bench", "secret", "--config-file",
                                        config.string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return std::make_unique<ChildProcess>(DRV_BINARY_PATH, arguments, output);
}

// The direct loop: a curl_probe repeating the latest `procedure` request the driver sent.
std::unique_ptr<ChildProcess> startProbe(ServerProcess& server, std::string_view procedure) {
  return std::make_unique<ChildProcess>(DRV_PROBE_PATH, server.repeating(procedure));
}

std::string moveLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i)
    (lines += kMoveLine) += '\n';
  return lines;
}

// Sends `count` moves from a thread of its own while reading their orders, so the driver
// never waits for input.
void runMoves(ChildProcess& driver, int count) {
  const std::string lines = moveLines(count);
  std::jthread writer([&driver, &lines] {
    try {
      test::writeAll(driver.input(), lines);
    } catch (const std::exception&) {
      // The driver has gone; reading its orders fails below.
    }
  });
  try {
    const auto until = deadline();
    for (int i = 0; i < count; ++i) {
      const std::string line = driver.readLine(until);
      if (!line.starts_with(R"({"type":"order")"))
        throw Error("expected an order, got: " + line);
    }
  } catch (...) {
    // A driver that stops reading would keep the writer, and so this function, waiting.
    ::kill(driver.pid(), SIGKILL);
    throw;
  }
}

void runRequests(ChildProcess& probe, int count) {
  probe.writeLine(std::to_string(count));
  if (probe.readLine(deadline()) != "done")
    throw Error("the probe failed");
}

// Events per second over `count` events made by `run`.
template <class Run>
double rate(int count, Run run) {
  const auto start = Clock::now();
  run(count);
  return count / seconds(Clock::now() - start);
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

// 1. Moves answered per second against requests per second, and the peak memory of the
// driver after kMoves moves and of the probe after as many requests.
CommandFigures measureCommands(const std::filesystem::path& config) {
  ServerProcess server;
  const auto driver = startDriver(server, config, {});
  runMoves(*driver, 1);  // connects and warms up outside the timing
  const auto probe = startProbe(server, "call_elv");
  runRequests(*probe, 1);

  std::vector<double> driverRates;
  std::vector<double> directRates;
  for (int round = 0; round < kRounds; ++round) {
    driverRates.push_back(rate(kMovesPerRound, [&](int n) { runMoves(*driver, n); }));
    directRates.push_back(rate(kMovesPerRound, [&](int n) { runRequests(*probe, n); }));
  }
  return {{median(driverRates), median(directRates)},
          driver->peakResidentBytes(),
          probe->peakResidentBytes()};
}

// Calls per second from the arrival of the first of the `count` call_elv requests after the
// first `before` to the arrival of the last.
double callRate(ServerProcess& server, std::size_t before, int count) {
  const auto first = server.waitForCall(before + 1);
  return (count - 1) / seconds(server.waitForCall(before + count) - first);
}

// 1b. The same with the driver's standard output on /dev/null, so that no reader is woken
// for its orders. With no orders to read, both rates are taken from the server's arrival
// times of the calls, which it counts from both sides.
Rates measureUnreadCommands(const std::filesystem::path& config) {
  ServerProcess server;
  const auto driver = startDriver(server, config, {}, ChildProcess::Output::Discarded);
  test::writeAll(driver->input(), moveLines(1));
  server.waitForCall(1);  // the driver has connected and warmed up
  const auto probe = startProbe(server, "call_elv");
  runRequests(*probe, 1);

  const std::string moves = moveLines(kMovesPerRound);
  std::size_t calls = 2;
  std::vector<double> driverRates;
  std::vector<double> directRates;
  for (int round = 0; round < kRounds; ++round) {
    test::writeAll(driver->input(), moves);
    driverRates.push_back(callRate(server, calls, kMovesPerRound));
    calls += kMovesPerRound;
    runRequests(*probe, kMovesPerRound);
    directRates.push_back(callRate(server, calls, kMovesPerRound));
    calls += kMovesPerRound;
  }
  return {median(driverRates), median(directRates)};
}

// Status requests per second that `server` receives over kPollWindow, once it has had
// ten more from the process already started.
double statusRate(ServerProcess& server) {
  server.waitForStatus(server.statusCount() + 10);
  const std::size_t before = server.statusCount();
  const auto start = Clock::now();
  std::this_thread::sleep_until(start + kPollWindow);
  const std::size_t after = server.statusCount();
  return static_cast<double>(after - before) / seconds(Clock::now() - start);
}

// 2. Polls per second at interval 0 against status requests per second in an endless
// loop, both counted by the server. The answer never changes, so the driver writes nothing
// after its first poll. A server of its own for each round, since it keeps every request.
Rates measurePolls(const std::filesystem::path& config) {
  std::vector<double> driverRates;
  std::vector<double> directRates;
  for (int round = 0; round < kRounds / 2; ++round) {
    ServerProcess server;
    {
      const auto driver = startDriver(server, config, {"-w", "false", "-i", "0"});
      driverRates.push_back(statusRate(server));
    }  // the driver is killed here, so it polls no more
    const auto probe = startProbe(server, "status");
    probe->writeLine("forever");
    directRates.push_back(statusRate(server));
  }
  return {median(driverRates), median(directRates)};
}

// Milliseconds from starting a process with `start` to the status request it sends first.
template <class Start>
double firstStatusMs(ServerProcess& server, Start start) {
  const std::size_t next = server.statusCount() + 1;
  const auto started = Clock::now();
  const auto process = start();
  return seconds(server.waitForStatus(next) - started) * 1000;
}

// 3. Milliseconds from starting the process to its first status request, without waiting
// for the controller, against the probe's first request; the median of kStartRuns each.
Rates measureStartUp(const std::filesystem::path& config) {
  ServerProcess server;
  std::vector<double> driverMs;
  std::vector<double> probeMs;
  const std::vector<std::string> options = {"-w", "false"};
  {
    const auto driver = startDriver(server, config, options);
    server.waitForStatus(1);  // so that the probe has a request to repeat
  }
  const std::vector<std::string> probeArguments = server.repeating("status");
  for (int run = 0; run < kStartRuns; ++run) {
    driverMs.push_back(firstStatusMs(server, [&] { return startDriver(server, config, options); }));
    probeMs.push_back(firstStatusMs(server, [&] {
      auto probe = std::make_unique<ChildProcess>(DRV_PROBE_PATH, probeArguments);
      probe->writeLine("1");
      return probe;
    }));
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
  ServerProcess server;
  const auto driver = startDriver(server, config, {"-w", "false", "-i", "1"});
  server.waitForStatus(1);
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
              const std::string& compared, std::string_view goal, std::string_view result) {
  std::printf("%-30.*s %-24s %-24s %-10s %-9.*s %.*s\n", static_cast<int>(figure.size()),
              figure.data(), driver.c_str(), direct.c_str(), compared.c_str(),
              static_cast<int>(goal.size()), goal.data(), static_cast<int>(result.size()),
              result.data());
}

std::string_view verdict(bool isMet) { return isMet ? "met" : "MISSED"; }

constexpr double kMaxAddedMicroseconds = 10;
constexpr double kMinPollRatio = 0.95;
constexpr double kMaxProbeRatio = 1.15;
constexpr double kMaxIdleShare = 0.01;

// The time a move costs beyond its request, from the two rates.
void printCommandRow(std::string_view figure, const Rates& rates) {
  const double added = 1e6 / rates.driver - 1e6 / rates.direct;
  printRow(figure, format("%.0f moves/s", rates.driver), format("%.0f requests/s", rates.direct),
           format("%+.1f us", added), format("<= %.0f us", kMaxAddedMicroseconds),
           verdict(added <= kMaxAddedMicroseconds));
}

void printPollRow(const Rates& rates) {
  const double ratio = rates.driver / rates.direct;
  printRow("2. poll rate at -i 0", format("%.0f polls/s", rates.driver),
           format("%.0f requests/s", rates.direct), format("%.3f", ratio),
           format(">= %.2f", kMinPollRatio), verdict(ratio >= kMinPollRatio));
}

// A row whose goal is a ceiling on the driver's figure over the probe's.
void printProbeRow(std::string_view figure, double driver, double probe, const char* unit) {
  const double ratio = driver / probe;
  printRow(figure, format("%.2f ", driver) + unit, format("%.2f ", probe) + unit + " (probe)",
           format("%.3f", ratio), format("<= %.2f", kMaxProbeRatio),
           verdict(ratio <= kMaxProbeRatio));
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
  // A child that fails must show as an error, not end the bench on a write to its input.
  ::signal(SIGPIPE, SIG_IGN);
  const test::TempDir dir;
  const auto config = dir.writeFile("lift-group.json", kConfig);

  // Other work on the machine slows the side that waits for CPU, so the load is shown.
  std::printf("driver %s on %u CPUs (load average %s)\n", DRV_BINARY_PATH,
              std::thread::hardware_concurrency(), loadAverages().c_str());
  std::printf(
      "driver, direct libcurl loop (curl_probe) and server (bench_server) in three processes "
      "on 127.0.0.1;\nmedians of rounds taken in turns: %d of %d moves, %d of %lld ms of polls, "
      "%d start-ups\n\n",
      kRounds, kMovesPerRound, kRounds / 2, static_cast<long long>(kPollWindow.count()),
      kStartRuns);
  const CommandFigures commands = measureCommands(config);
  const Rates unreadCommands = measureUnreadCommands(config);
  const Rates polls = measurePolls(config);
  const Rates startUp = measureStartUp(config);
  const IdleFigures idle = measureIdle(config);

  constexpr double kMiB = 1024 * 1024;
  printRow("figure", "driver", "direct libcurl", "compared", "goal", "result");
  std::printf("%s\n", std::string(110, '-').c_str());
  printCommandRow("1. command path, added/move", commands.rates);
  printCommandRow("1b. the same, output unread", unreadCommands);
  printPollRow(polls);
  printProbeRow("3. start-up to first poll", startUp.driver, startUp.direct, "ms");
  printProbeRow("4. peak RSS after 10,000 moves",
                static_cast<double>(commands.driverPeakBytes) / kMiB,
                static_cast<double>(commands.probePeakBytes) / kMiB, "MiB");
  const double idleCpuMs = std::chrono::duration<double, std::milli>(idle.cpu).count();
  printRow("5. idle CPU, 10 s at -i 1",
           format("%.2f %% ", idle.coreShare * 100) + format("(%.0f ms", idleCpuMs) + ", " +
               std::to_string(idle.polls) + " polls)",
           "-", "-", format("< %.0f %%", kMaxIdleShare * 100),
           verdict(idle.coreShare < kMaxIdleShare));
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
