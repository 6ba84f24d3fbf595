#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace drv::bench {

// A program the bench measures, started with pipes on its standard input and output; its
// standard error is the bench's own, so its failures show. The destructor kills and reaps
// it. The figures are read from /proc and need the process alive; each throws Error once
// it is gone.
class ChildProcess {
 public:
  // Throws Error when the program cannot start.
  ChildProcess(const std::string& binary, const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  int input() const { return input_.get(); }    // the write end of its standard input
  int output() const { return output_.get(); }  // the read end of its standard output

  // User and system CPU time of all its threads so far.
  std::chrono::microseconds cpuTime() const;
  // Its peak resident set size so far (VmHWM).
  std::uint64_t peakResidentBytes() const;

 private:
  std::string procFile(const char* name) const;

  pid_t pid_ = -1;
  UniqueFd input_;
  UniqueFd output_;
};

}  // namespace drv::bench
