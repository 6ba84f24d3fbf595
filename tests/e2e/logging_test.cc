// What the driver logs: the records its level lets through, stamped with local time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/driver_fixture.h"
#include "logging/log_level.h"

namespace drv::test {
namespace {

using std::chrono::system_clock;

class LoggingTest : public DriverTest {
 protected:
  // The driver's arguments with the fixture's server and configuration, then `options`.
  std::vector<std::string> arguments(const std::vector<std::string>& options) {
    std::vector<std::string> all = {server_.baseUrl() + "/api", "operator", "secret",
                                    "--config-file", config_.string()};
    all.insert(all.end(), options.begin(), options.end());
    return all;
  }

  const std::filesystem::path config_ = dir_.writeFile("lift-group.json", kConfig);
  const std::filesystem::path logFile_ = dir_.path() / "driver.log";
};

// The distinct levels of the log's records, lowest first, as "DEBUG INFO".
std::string levelsIn(const std::string& log) {
  static const std::regex record(R"(^\[\d{4}-[^\]]*\] \[([A-Z]+)\] )");
  std::set<std::string> found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, record))
      found.insert(match[1]);
  }
  std::string levels;
  for (const LogLevel level : kAllLogLevels) {
    std::string name(logLevelName(level));
    std::ranges::transform(name, name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (found.contains(name))
      levels += (levels.empty() ? "" : " ") + name;
  }
  return levels;
}

// Nepal: a quarter-hour offset and no daylight saving time, so a stamp in UTC, in another
// zone or with a wrong field is off by far more than the run takes.
constexpr const char* kZone = "TZ=Asia/Kathmandu";
constexpr auto kZoneOffset = std::chrono::hours(5) + std::chrono::minutes(45);

// The instant a local time stamp stands for: year, month, day, hours, minutes, seconds
// and milliseconds in the match's groups 1 to 7 (the last empty for whole seconds).
system_clock::time_point instantOf(const std::smatch& stamp) {
  using namespace std::chrono;
  const auto field = [&stamp](int group) {
    return std::stoi(stamp[group].str());
  };
  const year_month_day date{year(field(1)), month(static_cast<unsigned>(field(2))),
                            day(static_cast<unsigned>(field(3)))};
  const auto local = sys_days(date) + hours(field(4)) + minutes(field(5)) + seconds(field(6)) +
                     milliseconds(stamp[7].length() > 0 ? field(7) : 0);
  return local - kZoneOffset;
}

// The level given on the command line decides which records reach the log file.
TEST_F(LoggingTest, CommandLineLevelDropsLowerRecords) {
  server_.setHandler([](const FakeHttpServer::Request&) {
    FakeHttpServer::Response response;
    response.status = 500;  // a failed poll is logged as an error
    return response;
  });
  struct Case {
    std::vector<std::string> options;
    std::string levels;
  };
  const Case cases[] = {
      {{"--log-level", "trace"}, "TRACE DEBUG INFO ERROR"},
      {{"--log-level", "Info"}, "INFO ERROR"},
      {{"--log-level", "error"}, "ERROR"},
      {{}, ""},  // critical
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "no level" : c.options[1]);
    std::filesystem::remove(logFile_);
    std::vector<std::string> options = {"--log-file", logFile_.string()};
    options.insert(options.end(), c.options.begin(), c.options.end());
    ProcessRunner driver(DRV_BINARY_PATH, arguments(options));
    ASSERT_TRUE(driver.writeLine(R"({"type":"info"})"));
    // The poll's failure is logged before it is reported.
    while (const auto line = driver.readLine(ProcessRunner::after(kTimeout))) {
      if (line->starts_with(R"({"type":"error")"))
        break;
    }
    driver.closeInput();
    EXPECT_EQ(driver.wait(ProcessRunner::after(kTimeout)), 1);
    EXPECT_EQ(levelsIn(TempDir::readFile(logFile_)), c.levels);
  }
}

TEST_F(LoggingTest, FirstLineIsStampedWithTheLocalTime) {
  struct Case {
    const char* name;
    bool toFile;
    std::regex stamp;
  };
  const Case cases[] = {
      {"log file, to the millisecond", true,
       std::regex(R"(^\[(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})\] )")},
      {"standard error, to the second with the zone's offset", false,
       std::regex(R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\+0545()\s)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = {"--log-level", "debug"};
    if (c.toFile)
      options.insert(options.end(), {"--log-file", logFile_.string()});
    std::vector<std::string> command = arguments(options);
    command.insert(command.begin(), {kZone, DRV_BINARY_PATH});

    const auto before = system_clock::now();
    ProcessRunner driver("/usr/bin/env", command);
    driver.closeInput();  // the driver logs at start-up and ends at the end of input
    EXPECT_EQ(driver.wait(ProcessRunner::after(kTimeout)), 1);
    const auto after = system_clock::now();

    const std::string text = c.toFile ? TempDir::readFile(logFile_)
                                      : driver.readAllStderr(ProcessRunner::after(kTimeout));
    const std::string firstLine = text.substr(0, text.find('\n'));
    std::smatch stamp;
    ASSERT_TRUE(std::regex_search(firstLine, stamp, c.stamp)) << firstLine;
    const auto instant = instantOf(stamp);
    const auto slack = std::chrono::seconds(2);
    EXPECT_TRUE(instant >= before - slack && instant <= after + slack)
        << firstLine << "\nstamped "
        << std::chrono::duration_cast<std::chrono::milliseconds>(instant - before).count()
        << " ms after the driver started";
  }
}

}  // namespace
}  // namespace drv::test
