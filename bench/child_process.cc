/*
 * Starts a program with posix_spawn, connects its standard input to a pipe and its standard output
 * to a pipe or to /dev/null, and hands back that output one line at a time under a deadline. Bytes
 * that come after a line feed are kept in received_ for the next readLine call. CPU time and peak
 * memory are parsed from the child's /proc files, so they work only while it is alive. The
 * destructor kills and reaps it.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "base/errno_text.h"
#include "base/error.h"
#include "support/pipe.h"
#include "support/temp_dir.h"

extern char** environ;

namespace drv::bench {

ChildProcess::ChildProcess(const std::string& binary, const std::vector<std::string>& arguments,
                           Output output) {
  // argv[0] is the binary path itself, and argv points into words, so words must stay alive until
  // posix_spawn returns.
  std::vector<std::string> words = {binary};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  test::Pipe input;
  test::Pipe piped;

  // Nothing between the inits and the destroys can throw.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.readEnd.get(), 0);
  if (output == Output::Piped)
    posix_spawn_file_actions_adddup2(&actions, piped.writeEnd.get(), 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The bench ignores SIGPIPE; the child starts with the default.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // The signal set takes effect only together with the POSIX_SPAWN_SETSIGDEF flag below; without
  // it the child would inherit the ignored SIGPIPE across exec.
  posix_spawnattr_setsigdefault(&attributes, &pipe);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const int result =
      posix_spawn(&pid_, binary.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number rather than setting errno, so result is what gets
  // described.
  if (result != 0)
    throw Error("cannot start " + binary + ": " + errnoText(result));
  input_ = std::move(input.writeEnd);
  if (output == Output::Piped)
    output_ = std::move(piped.readEnd);
}

ChildProcess::~ChildProcess() {
  ::kill(pid_, SIGKILL);
  // Waits again only when interrupted, so the killed child does not stay behind as a zombie.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void ChildProcess::writeLine(std::string_view line) {
  test::writeAll(input_.get(), std::string(line) + '\n');
}

std::string ChildProcess::readLine(Clock::time_point deadline) {
  std::size_t lineFeed;
  // Already returned lines are erased only when more must be read: with received_ "ok\nna" and
  // lineStart_ 3, the erase leaves "na" and the search starts over from 0.
  while ((lineFeed = received_.find('\n', lineStart_)) == std::string::npos) {
    received_.erase(0, lineStart_);
    lineStart_ = 0;
    // Rounding up keeps 0.4 ms left from becoming a zero-length poll that would report a timeout
    // too early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready = {output_.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0)
      throw Error("no line from process " + std::to_string(pid_) + " in time");
    char chunk[65536];
    const ssize_t count = ::read(output_.get(), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR)
      continue;
    // A count of 0 means the child closed its output, for example by exiting.
    if (count <= 0)
      throw Error("the output of process " + std::to_string(pid_) + " ended");
    received_.append(chunk, static_cast<std::size_t>(count));
  }
  std::string line = received_.substr(lineStart_, lineFeed - lineStart_);
  lineStart_ = lineFeed + 1;
  return line;
}

std::string ChildProcess::procFile(const char* name) const {
  const std::string path = "/proc/" + std::to_string(pid_) + "/" + name;
  std::string text = test::TempDir::readFile(path);
  // An empty read counts as a failure, which covers a process that has already ended.
  if (text.empty())
    throw Error("cannot read " + path);
  return text;
}

std::chrono::microseconds ChildProcess::cpuTime() const {
  const std::string stat = procFile("stat");
  // The command name in parentheses may hold blanks; the numbered fields follow it, from
  // field 3 (state) on. utime and stime are fields 14 and 15, in clock ticks.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> values;
  for (std::string field; values.size() < 13 && fields >> field;)
    values.push_back(field);
  if (values.size() < 13)
    throw Error("unexpected /proc/" + std::to_string(pid_) + "/stat");
  // values[0] is field 3, so indexes 11 and 12 are fields 14 and 15; 250 ticks at 100 per second
  // give 2,500,000 us, multiplied before dividing so that fractions of a second are kept.
  const long long ticks = std::stoll(values[11]) + std::stoll(values[12]);
  return std::chrono::microseconds(ticks * 1'000'000 / ::sysconf(_SC_CLK_TCK));
}

std::uint64_t ChildProcess::peakResidentBytes() const {
  std::istringstream lines(procFile("status"));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("VmHWM:"))
      return std::stoull(line.substr(6)) * 1024;  // given in kB
  }
  throw Error("no VmHWM for process " + std::to_string(pid_) + ": it has ended");
}

}  // namespace drv::bench
