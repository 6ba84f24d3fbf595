// The command line as the user meets it: help, version, usage errors with their exit
// status, and the first line a driver that does not wait for "info" writes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "git_version.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace drv {
namespace {

using namespace std::chrono_literals;
using test::ProcessRunner;

constexpr std::string_view kSynopsis =
    "tarvik-lift-drv <address> <user> <password> [--interval <interval>] "
    "[--config-file <config-file>] [-w <w>] [--log-level <log-level>] [--log-file <log-file>]";

// A valid lift group in a working directory of its own, so a driver that gets past its
// command line finds the default configuration file.
class CommandLineTest : public ::testing::Test {
 protected:
  CommandLineTest() {
    dir_.writeFile("tarvik-lift-drv.json",
                   R"({"lifts":[{"id":"A","name":"Lift A","type":"UNIVERSAL",)"
                   R"("allowed":[1,2],"tech":[],"vip":[],"lobby":[]}]})");
  }

  std::unique_ptr<ProcessRunner> start(const std::vector<std::string>& arguments) {
    return std::make_unique<ProcessRunner>(DRV_BINARY_PATH, arguments,
                                           ProcessRunner::Options{.workingDirectory = dir_.path()});
  }

  test::TempDir dir_;
};

TEST_F(CommandLineTest, HelpGoesToStandardOutputEvenWithoutPositionals) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h", "--bogus"}, {"http://h", "-i", "-h"}}) {
    SCOPED_TRACE(arguments.front());
    auto driver = start(arguments);
    const auto deadline = ProcessRunner::after(10s);
    const std::string out = driver->readAllStdout(deadline);
    EXPECT_TRUE(out.starts_with("USAGE: " + std::string(kSynopsis) + "\n")) << out;
    EXPECT_NE(out.find("-h, --help"), std::string::npos) << out;
    EXPECT_EQ(driver->readAllStderr(deadline), "");
    EXPECT_EQ(driver->wait(deadline), 0);
  }
}

TEST_F(CommandLineTest, VersionPrintsTheTag) {
  auto driver = start({"--version"});
  const auto deadline = ProcessRunner::after(10s);
  // v1.4.1 when the checkout carries no tag of its own.
  EXPECT_EQ(driver->readAllStdout(deadline), std::string(GitVersion::tag) + "\n");
  EXPECT_EQ(driver->wait(deadline), 0);
}

TEST_F(CommandLineTest, UsageErrorsExitWith64AndNothingOnStandardOutput) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{}, "Missing expected argument '<address>'"},
      {{"http://h", "u"}, "Missing expected argument '<password>'"},
      {{"http://h", "u", "p", "extra"}, "Unexpected argument 'extra'"},
      {{"http://h", "u", "p", "--verbose"}, "Unknown option '--verbose'"},
      {{"http://h", "u", "p", "-w"}, "Missing value for '-w <w>'"},
      // a negative number after -i is an option, not the interval
      {{"http://h", "u", "p", "-i", "-5"}, "Missing value for '-i <interval>'"},
      {{"http://h", "u", "p", "-w", "no"}, "The value 'no' is invalid for '-w <w>'"},
      {{"http://h", "u", "p", "--log-level", "verbose"},
       "The value 'verbose' is invalid for '--log-level <log-level>'. Please provide one of the "
       "following:\n  - trace\n  - debug\n  - info\n  - notice\n  - warning\n  - error\n"
       "  - critical"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto driver = start(c.arguments);
    const auto deadline = ProcessRunner::after(10s);
    EXPECT_EQ(driver->readAllStdout(deadline), "");
    EXPECT_EQ(driver->readAllStderr(deadline),
              "Error: " + c.message + "\nUsage: " + std::string(kSynopsis) +
                  "\n  See 'tarvik-lift-drv --help' for more information.\n");
    EXPECT_EQ(driver->wait(deadline), 64);
  }
}

TEST_F(CommandLineTest, WithoutWaitingTheInfoMessageIsTheFirstLine) {
  // A negative interval joined by "=" is accepted; the level name in any case.
  auto driver = start({"http://127.0.0.1:9", "operator", "s3cret-pass", "-w", "false",
                       "--interval=-5", "--log-level", "CRITICAL"});
  const auto deadline = ProcessRunner::after(10s);
  EXPECT_EQ(driver->readLine(deadline),
            std::string(R"({"type":"info","data":{"name":"Tarvik Lift Driver","version":")") +
                GitVersion::tag + R"(","supported_commands":["move","show_mask"]}})");
}

TEST_F(CommandLineTest, PasswordLeavesTheProcessTable) {
  auto driver = start({"http://127.0.0.1:9", "operator", "s3cret-pass", "-w", "false"});
  // The info line comes after parsing, so the argument list has been wiped by then.
  ASSERT_TRUE(driver->readLine(ProcessRunner::after(10s)));
  const std::string cmdline =
      test::TempDir::readFile("/proc/" + std::to_string(driver->pid()) + "/cmdline");
  // A driver that has already ended shows an empty list and proves nothing.
  if (cmdline.empty())
    GTEST_SKIP() << "the driver ended before its argument list could be read";
  EXPECT_NE(cmdline.find("operator"), std::string::npos);
  EXPECT_EQ(cmdline.find("s3cret-pass"), std::string::npos);
}

}  // namespace
}  // namespace drv
