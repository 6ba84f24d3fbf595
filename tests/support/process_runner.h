#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.h"

namespace drv::test {

// How ProcessRunner starts a process besides its arguments.
struct ProcessOptions {
  std::optional<std::filesystem::path> workingDirectory = {};
  // Standard descriptors (0, 1, 2) the process starts without, as a shell's `<&-` leaves
  // them; the runner has no end for them.
  std::vector<int> closedDescriptors = {};
  // Standard descriptors whose pipe the process gets in non-blocking mode.
  std::vector<int> nonBlockingDescriptors = {};
  // A file that standard output goes to in place of a pipe (created, or emptied); readLine
  // and readAllStdout then find nothing.
  std::optional<std::filesystem::path> outputFile = {};
  // Standard error is left unread, as by a reader that comes late, until the test reads it
  // (readAllStderr, waitForStderr); its pipe holds a single page, so the process's first
  // long line fills it.
  bool readsStderrLate = false;
  // Variables the process gets besides the runner's own environment; one of the same name
  // takes the place of the runner's.
  std::vector<std::pair<std::string, std::string>> environment = {};
};

// Runs a program with pipes on its standard input, output and error, for tests that drive
// the built binary. Every wait takes a deadline and polls, so nothing sleeps. Both output
// pipes are drained whenever the runner waits on either, so the child never blocks on a
// full pipe. The destructor kills the process if it still runs, and reaps it.
class ProcessRunner {
 public:
  using Clock = std::chrono::steady_clock;

  using Options = ProcessOptions;

  // Starts `binary` with `arguments` (the program name is added). Throws
  // std::runtime_error when it cannot start.
  ProcessRunner(const std::string& binary, const std::vector<std::string>& arguments,
                const Options& options = {});
  ~ProcessRunner();
  ProcessRunner(const ProcessRunner&) = delete;
  ProcessRunner& operator=(const ProcessRunner&) = delete;

  // A deadline `timeout` from now.
  static Clock::time_point after(std::chrono::milliseconds timeout) {
    return Clock::now() + timeout;
  }

  pid_t pid() const { return pid_; }

  // Writes `line` and a line feed to the process's standard input; false when it no
  // longer reads.
  bool writeLine(std::string_view line);
  // Closes the process's standard input: it reads the end of input.
  void closeInput();
  // Closes the runner's end of the process's standard output, as a reader that goes away
  // does: the process's further writes there fail (EPIPE).
  void closeOutput();

  // The next line of standard output without its line feed; a last line without one at
  // the end of output. None at the end of output or when the deadline passes first.
  std::optional<std::string> readLine(Clock::time_point deadline);
  // The rest of standard output, up to its end or the deadline.
  std::string readAllStdout(Clock::time_point deadline);
  // All of standard error, from the start up to its end or the deadline.
  std::string readAllStderr(Clock::time_point deadline);

  // Waits until standard error holds `text`; false when it ends or the deadline passes first.
  bool waitForStderr(std::string_view text, Clock::time_point deadline);
  // With standard error read late: waits, reading none of it, until its pipe is full or the
  // process has ended; false when the deadline passes first.
  bool waitUntilStderrIsFull(Clock::time_point deadline);
  void sendSignal(int signal);
  // Waits until the process ends: its exit status, 128 plus the signal's number when a
  // signal ended it, or none when the deadline passes first.
  std::optional<int> wait(Clock::time_point deadline);

 private:
  // Waits for any of the pipes or the process until the deadline and takes what is there;
  // `wakeup`, when given, is one more descriptor to wait for, whose bytes are read and
  // dropped. False when the deadline has passed or nothing is left to wait for.
  bool pollOnce(Clock::time_point deadline, bool watchExit, UniqueFd* wakeup = nullptr);
  // Reads what `fd` holds into `into`; closes `fd` at its end.
  static void drain(UniqueFd& fd, std::string& into);

  pid_t pid_ = -1;
  std::optional<int> status_;  // set once the process has been reaped
  UniqueFd pidFd_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  bool isStderrHeld_ = false;  // standard error waits for the test to read it
  std::string stdoutBuffer_;   // read but not yet returned
  std::string stderrBuffer_;   // everything read so far
};

}  // namespace drv::test
