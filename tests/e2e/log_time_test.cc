// The time stamps of the driver's log lines are the local time of its time zone.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "e2e/driver_fixture.h"

namespace drv::test {
namespace {

using LogTimeTest = DriverTest;
using std::chrono::system_clock;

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

TEST_F(LogTimeTest, FirstLineIsStampedWithTheLocalTime) {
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
  const auto config = dir_.writeFile("lift-group.json", kConfig);
  const auto logFile = dir_.path() / "driver.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {
        kZone,           DRV_BINARY_PATH, server_.baseUrl() + "/api",
        "operator",      "secret",        "--config-file",
        config.string(), "--log-level",   "debug"};
    if (c.toFile)
      arguments.insert(arguments.end(), {"--log-file", logFile.string()});

    const auto before = system_clock::now();
    ProcessRunner driver("/usr/bin/env", arguments);
    driver.closeInput();  // the driver logs at start-up and ends at the end of input
    EXPECT_EQ(driver.wait(ProcessRunner::after(kTimeout)), 1);
    const auto after = system_clock::now();

    const std::string text = c.toFile ? TempDir::readFile(logFile)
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
