#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace drv::bench {

// A program the bench measures or talks to, started with a pipe on its standard input and
// one on its output unless that goes to /dev/null; its standard error is the bench's own, so
// its failures show. The destructor kills and reaps it. The figures are read from /proc and
// need the process alive; each throws Error once it is gone.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Output { Piped, Discarded };

  // Throws Error when the program cannot start.
  ChildProcess(const std::string& binary, const std::vector<std::string>& arguments,
               Output output = Output::Piped);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  int input() const { return input_.get(); }  // the write end of its standard input

  // Writes `line` and a line feed to its standard input; throws Error when it has gone.
  void writeLine(std::string_view line);
  // The next line of its piped standard output without the line feed; throws Error at the
  // end of the output or when the deadline passes first.
  std::string readLine(Clock::time_point deadline);

  // User and system CPU time of all its threads so far.
  std::chrono::microseconds cpuTime() const;
  // Its peak resident set size so far (VmHWM).
  std::uint64_t peakResidentBytes() const;

 private:
  std::string procFile(const char* name) const;

  pid_t pid_ = -1;
  UniqueFd input_;
  UniqueFd output_;
  std::string received_;       // read from its output, not yet returned
  std::size_t lineStart_ = 0;  // where the unreturned part of received_ begins
};

}  // namespace drv::bench
