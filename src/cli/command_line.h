#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "http/url.h"
#include "logging/log_level.h"

namespace drv {

// The driver's command: the values of its command line, in the order of the usage line.
struct Entrypoint {
  Entrypoint(Url serverAddress, std::string userName, std::string userPassword)
      : address(std::move(serverAddress)),
        user(std::move(userName)),
        password(std::move(userPassword)) {}

  Url address;       // the Tarvik server
  std::string user;  // its credentials
  std::string password;
  std::int64_t interval = 1;  // seconds between polls; 0 and negative values pass unchanged
  std::string configFile = "tarvik-lift-drv.json";
  bool waitForInfo = true;  // start polling only after the controller's "info"
  LogLevel logLevel = LogLevel::Critical;
  std::optional<std::string> logFile;  // none: records go to standard error
};

// A command line the command does not accept. The description names the offending
// argument, option or value; the process then exits with status 64.
class UsageError : public Error {
 public:
  using Error::Error;
};

// What the arguments ask for. Help wins over the version, and both over any usage error.
struct ParsedCommandLine {
  enum class Action { Run, ShowHelp, ShowVersion };

  Action action = Action::Run;
  std::optional<Entrypoint> entrypoint;  // set for Run
  // Index in the parsed arguments of the password, so the caller can wipe it from the
  // process's own argument list; set for Run.
  std::optional<std::size_t> passwordIndex;
};

// Parses the arguments that follow the program name. Throws UsageError.
ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

// "tarvik-lift-drv <address> <user> <password> [--interval <interval>] ...".
std::string commandSynopsis();
// The whole help text, starting with "USAGE: " and ending with a line feed.
std::string helpText();
// The report of a usage error on standard error: "Error: " and the message, the usage line
// and a pointer to --help, each ending with a line feed.
std::string usageErrorText(const UsageError& error);

// Overwrites an argument of the process in place, so a secret given on the command line
// does not stay readable in the process table.
void wipeArgument(char* argument);

}  // namespace drv
