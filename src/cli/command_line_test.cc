/*
 * Pins the command-line parser's behaviour down to exact texts. parseCommandLine is fed fixed
 * argument vectors, and its ParsedCommandLine or its UsageError message is compared; the synopsis,
 * help and usage-error texts and wipeArgument are checked separately. Table-driven tests loop over
 * their cases under SCOPED_TRACE, so a failing case names its arguments. The vectors hold only
 * what follows the program name, so every passwordIndex counts from the first positional or
 * option, not from the program name.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace drv {
namespace {

using Action = ParsedCommandLine::Action;

// Brackets each argument so the trace shows empty arguments and spaces: {"-i", "5"} becomes
// "[-i][5]", and {"--interval="} stays one bracketed item.
std::string joined(const std::vector<std::string_view>& arguments) {
  std::string text;
  for (const auto argument : arguments)
    text += "[" + std::string(argument) + "]";
  return text;
}

// With only the three positionals, every Entrypoint field keeps its declared default. The
// password, third in the vector, sits at index 2.
TEST(CommandLine, TakesThePositionalsWithDefaults) {
  const auto parsed = parseCommandLine({"http://127.0.0.1:8080/api", "admin", "secret"});
  ASSERT_EQ(parsed.action, Action::Run);
  // The ASSERT_EQ above stops the test when the action is not Run, so the entrypoint is only
  // dereferenced when it is set.
  const Entrypoint& e = *parsed.entrypoint;
  EXPECT_EQ(e.address.text(), "http://127.0.0.1:8080/api");
  EXPECT_EQ(e.user, "admin");
  EXPECT_EQ(e.password, "secret");
  EXPECT_EQ(e.interval, 1);
  EXPECT_EQ(e.configFile, "tarvik-lift-drv.json");
  EXPECT_TRUE(e.waitForInfo);
  EXPECT_EQ(e.logLevel, LogLevel::Critical);
  EXPECT_EQ(e.logFile, std::nullopt);
  EXPECT_EQ(parsed.passwordIndex, 2u);
}

TEST(CommandLine, ReadsOptionsAnywhereAroundThePositionals) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::int64_t interval;
    std::string configFile;
    bool waitForInfo;
    LogLevel logLevel;
    std::optional<std::string> logFile;
    std::string password;
    std::size_t passwordIndex;
  };
  // Each case also gives where the password lands. In the first case "-i", "5", the address,
  // "--config-file", "c.json" and the user all come before it, putting "p" at index 6. After "--"
  // the password is counted like any other argument.
  const Case cases[] = {
      // before, between and after the positionals
      {{"-i", "5", "http://h", "--config-file", "c.json", "u", "p", "-w", "false"},
       5,
       "c.json",
       false,
       LogLevel::Critical,
       std::nullopt,
       "p",
       6},
      // long names with "=", the only way to a negative interval
      {{"http://h", "u", "p", "--interval=-5", "--config-file=a=b", "--log-file=/tmp/x.log"},
       -5,
       "a=b",
       true,
       LogLevel::Critical,
       "/tmp/x.log",
       "p",
       2},
      {{"http://h", "u", "p", "--interval", "0", "-c", "-"},  // a lone "-" is a value
       0,
       "-",
       true,
       LogLevel::Critical,
       std::nullopt,
       "p",
       2},
      {{"http://h", "u", "p", "-i", "+7", "-i", "8"},  // sign allowed; the last value wins
       8,
       "tarvik-lift-drv.json",
       true,
       LogLevel::Critical,
       std::nullopt,
       "p",
       2},
      {{"http://h", "u", "p", "--interval=-9223372036854775808"},  // the 64-bit minimum
       INT64_MIN,
       "tarvik-lift-drv.json",
       true,
       LogLevel::Critical,
       std::nullopt,
       "p",
       2},
      // the level is lowered before it is matched
      {{"http://h", "u", "p", "--log-level", "DEBUG"},
       1,
       "tarvik-lift-drv.json",
       true,
       LogLevel::Debug,
       std::nullopt,
       "p",
       2},
      {{"http://h", "u", "p", "--log-level=Warning"},
       1,
       "tarvik-lift-drv.json",
       true,
       LogLevel::Warning,
       std::nullopt,
       "p",
       2},
      // "--" ends the options: a password may then start with a dash
      {{"-w", "true", "http://h", "u", "--", "-secret"},
       1,
       "tarvik-lift-drv.json",
       true,
       LogLevel::Critical,
       std::nullopt,
       "-secret",
       5},
      {{"http://h", "--", "u", "--help"},  // no help flag after "--"
       1,
       "tarvik-lift-drv.json",
       true,
       LogLevel::Critical,
       std::nullopt,
       "--help",
       3},
  };
  // Every case must parse to Run; ASSERT_EQ ends the whole test at the first case that does not,
  // before its entrypoint is read.
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    const auto parsed = parseCommandLine(c.arguments);
    ASSERT_EQ(parsed.action, Action::Run);
    const Entrypoint& e = *parsed.entrypoint;
    EXPECT_EQ(e.interval, c.interval);
    EXPECT_EQ(e.configFile, c.configFile);
    EXPECT_EQ(e.waitForInfo, c.waitForInfo);
    EXPECT_EQ(e.logLevel, c.logLevel);
    EXPECT_EQ(e.logFile, c.logFile);
    EXPECT_EQ(e.password, c.password);
    EXPECT_EQ(parsed.passwordIndex, c.passwordIndex);
  }
}

// Help is chosen even when missing positionals, an unknown option or a value-less option would
// otherwise be errors, and whichever of --version and -h comes first. Version is chosen despite a
// fourth positional.
TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
  struct Case {
    std::vector<std::string_view> arguments;
    Action action;
  };
  const Case cases[] = {
      {{"--help"}, Action::ShowHelp},           // positionals missing
      {{"-h", "--bogus"}, Action::ShowHelp},    // an unknown option
      {{"-i", "--help"}, Action::ShowHelp},     // an option without its value
      {{"--version", "-h"}, Action::ShowHelp},  // help before version
      {{"--version"}, Action::ShowVersion},
      {{"a", "b", "c", "d", "--version"}, Action::ShowVersion},  // a superfluous argument
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    EXPECT_EQ(parseCommandLine(c.arguments).action, c.action);
  }
}

// Each message is compared in full. An empty vector reports the first positional, '<address>'. A
// value starting with a dash is never taken as an option's value, so "-i", "-5" has none.
// 9223372036854775808 is one above the largest signed 64-bit value and is reported as invalid.
TEST(CommandLine, ReportsEachUsageError) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string_view message;
  };
  const Case cases[] = {
      {{}, "Missing expected argument '<address>'"},
      {{"http://h", "u"}, "Missing expected argument '<password>'"},
      {{"http://h", "u", "p", "extra"}, "Unexpected argument 'extra'"},
      {{"http://h", "u", "p", "--", "-i"}, "Unexpected argument '-i'"},
      {{"http://h", "u", "p", "--bogus"}, "Unknown option '--bogus'"},
      {{"http://h", "u", "p", "--bogus=1"}, "Unknown option '--bogus=1'"},
      {{"http://h", "u", "p", "-i5"}, "Unknown option '-i5'"},          // no joined short values
      {{"http://h", "u", "p", "-w=true"}, "Unknown option '-w=true'"},  // "=" only on long names
      {{"http://h", "u", "p", "--w", "true"}, "Unknown option '--w'"},
      {{"http://h", "u", "p", "-i"}, "Missing value for '-i <interval>'"},
      // a dash and more is always an option, so -5 is not the interval
      {{"http://h", "u", "p", "-i", "-5"}, "Missing value for '-i <interval>'"},
      {{"http://h", "u", "p", "--interval", "--"}, "Missing value for '--interval <interval>'"},
      {{"http://h", "u", "p", "-w"}, "Missing value for '-w <w>'"},
      {{"http://h", "u", "p", "-i", "abc"}, "The value 'abc' is invalid for '-i <interval>'"},
      {{"http://h", "u", "p", "--interval=1.5"},
       "The value '1.5' is invalid for '--interval <interval>'"},
      {{"http://h", "u", "p", "--interval="},
       "The value '' is invalid for '--interval <interval>'"},
      {{"http://h", "u", "p", "-i", "9223372036854775808"},
       "The value '9223372036854775808' is invalid for '-i <interval>'"},
      {{"http://h", "u", "p", "--interval=+-5"},
       "The value '+-5' is invalid for '--interval <interval>'"},
      {{"http://h", "u", "p", "-w", "no"}, "The value 'no' is invalid for '-w <w>'"},
      {{"http://h", "u", "p", "-w", "TRUE"}, "The value 'TRUE' is invalid for '-w <w>'"},
      {{"not a url", "u", "p"}, "The value 'not a url' is invalid for '<address>'"},
      {{"http://h", "u", "p", "--log-level", "verbose"},
       "The value 'verbose' is invalid for '--log-level <log-level>'. Please provide one of the "
       "following:\n  - trace\n  - debug\n  - info\n  - notice\n  - warning\n  - error\n"
       "  - critical"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    // A case that parses fails through ADD_FAILURE. Any exception other than UsageError is not
    // caught here, and it fails the test instead.
    try {
      parseCommandLine(c.arguments);
      ADD_FAILURE() << "parsed without a usage error";
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string_view(e.what()), c.message);
    }
  }
}

// Only the synopsis and the start of the help are matched exactly. The other parts need only
// appear somewhere, so their order is not pinned, but the padding inside each part, as after
// "<address>", is.
TEST(CommandLine, HelpListsArgumentsOptionsAndDefaults) {
  const std::string synopsis =
      "tarvik-lift-drv <address> <user> <password> [--interval <interval>] "
      "[--config-file <config-file>] [-w <w>] [--log-level <log-level>] [--log-file <log-file>]";
  EXPECT_EQ(commandSynopsis(), synopsis);
  const std::string help = helpText();
  EXPECT_TRUE(help.starts_with("USAGE: " + synopsis + "\n")) << help;
  const std::string_view expectedParts[] = {
      "ARGUMENTS:",
      "<address>               Full URL of Tarvik server\n",
      "<password>              password\n",
      "OPTIONS:",
      "-i, --interval <interval>",
      "Pull interval in seconds (default: 1)\n",
      "-c, --config-file <config-file>",
      "Configuration file path (default: tarvik-lift-drv.json)\n",
      "-w <w>                  Wait for \"info\" message to start monitoring (default: true)\n",
      R"(Log level (values: trace, debug, info, notice, warning, error, critical; default: critical))",
      "--log-file <log-file>   Name of log file to use. If not provided will use stdout\n",
      "--version               Show the version.\n",
      "-h, --help              Show help information.\n",
  };
  // find returns npos for an absent part; the part is streamed into the failure so it shows which
  // one is missing.
  for (const auto part : expectedParts)
    EXPECT_NE(help.find(part), std::string::npos) << part;
}

// The report has three lines, each ending in a line feed: the message after "Error: ", the
// synopsis after "Usage: ", and an indented pointer to --help.
TEST(CommandLine, UsageErrorTextEndsWithUsageAndPointerToHelp) {
  EXPECT_EQ(usageErrorText(UsageError("Unexpected argument 'x'")),
            "Error: Unexpected argument 'x'\nUsage: " + commandSynopsis() +
                "\n  See 'tarvik-lift-drv --help' for more information.\n");
}

TEST(CommandLine, WipesAnArgumentInPlace) {
  // The buffer is seven bytes, six letters and the terminator. The memcmp over sizeof argument
  // requires all seven to be zero afterwards, so every letter must be overwritten.
  char argument[] = "secret";
  wipeArgument(argument);
  EXPECT_EQ(std::memcmp(argument, "\0\0\0\0\0\0\0", sizeof argument), 0);
}

}  // namespace
}  // namespace drv
