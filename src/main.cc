// tarvik-lift-drv: the driver between a Kelvra lift group controller, which speaks JSON
// lines on standard input and output, and a Tarvik elevator server over HTTP.

#include <fcntl.h>
#include <signal.h>
#include <sysexits.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errno_text.h"
#include "base/error.h"
#include "base/line_writer.h"
#include "cli/command_line.h"
#include "driver.h"
#include "git_version.h"
#include "http/curl_http_client.h"

namespace {

// Gives each of standard input, output and error that the process was started without
// /dev/null, so the next descriptor the driver opens (the SIGTERM watch, the log file) does
// not take its number: a closed input then reads as an empty one, and a closed output or
// error swallows what is written there. False, with errno set, when /dev/null cannot be
// opened.
bool openMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
      continue;
    // The lower numbers are open by now, so /dev/null takes exactly this one.
    if (::open("/dev/null", O_RDWR) != fd)
      return false;
  }
  return true;
}

// What the driver prints goes through the writers of standard output and error, never
// stdio's buffers: these wait when a descriptor was handed over non-blocking and keep each
// line whole beside the other writers there (stdio would drop what does not fit at once).
void printError(const std::string& description) {
  drv::standardError().writeLines("Error: " + description + "\n");
}

// The exit status when the command line asks for help or the version; none when it asks
// to run the driver.
std::optional<int> answerWithoutRunning(const drv::ParsedCommandLine& command) {
  switch (command.action) {
    case drv::ParsedCommandLine::Action::ShowHelp:
      drv::standardOutput().writeLines(drv::helpText());
      return 0;
    case drv::ParsedCommandLine::Action::ShowVersion:
      drv::standardOutput().writeLines(std::string(drv::GitVersion::tag) + "\n");
      return 0;
    case drv::ParsedCommandLine::Action::Run:
      break;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a descriptor.
  if (!openMissingStandardDescriptors()) {
    printError("Couldn't open /dev/null: " + drv::errnoText(errno));
    return 1;
  }

  // A write to a controller or server that has gone must fail as a write, not end the
  // process.
  ::signal(SIGPIPE, SIG_IGN);

  // Read the command line.
  drv::ParsedCommandLine command;
  try {
    command = drv::parseCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const drv::UsageError& e) {
    drv::standardError().writeLines(drv::usageErrorText(e));
    return EX_USAGE;
  }
  if (const auto status = answerWithoutRunning(command))
    return *status;

  // The password stays in the process table, readable by any local user, only as long
  // as parsing takes.
  drv::wipeArgument(argv[1 + *command.passwordIndex]);

  // Start up and run until the services end.
  try {
    const drv::CurlGlobal curl;  // before any thread starts
    drv::runDriver(*command.entrypoint);
  } catch (...) {
    printError(drv::describe(std::current_exception()));
    return 1;
  }
  return 0;
}
