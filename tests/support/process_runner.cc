/*
 * Spawns a child whose standard descriptors are wired to fresh pipes, closed, or sent to a file,
 * then drives it from one thread. Every read and wait goes through pollOnce, which polls the open
 * output pipes, the pidfd and an optional extra descriptor until a deadline. pollOnce appends what
 * arrives to stdoutBuffer_ or stderrBuffer_, and reaps the child when the pidfd turns readable,
 * which sets status_. readLine and readAllStdout consume stdoutBuffer_, while stderrBuffer_ only
 * grows, so each stderr read sees it from the start. isStderrHeld_ keeps standard error out of the
 * poll set until a stderr read clears it.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/errno_text.h"
#include "support/pipe.h"

// Read by the constructor to copy the runner's own environment.
extern char** environ;

namespace drv::test {
namespace {

// posix_spawn's setup objects, destroyed on every way out of the constructor.
struct SpawnFileActions {
  SpawnFileActions() { posix_spawn_file_actions_init(&value); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&value); }
  posix_spawn_file_actions_t value;
};

struct SpawnAttributes {
  SpawnAttributes() { posix_spawnattr_init(&value); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
  posix_spawnattr_t value;
};

void setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    throw std::runtime_error("fcntl: " + errnoText(errno));
}

// Pointers to `texts` followed by a null pointer, as exec takes its argument and
// environment lists.
std::vector<char*> nullTerminated(std::vector<std::string>& texts) {
  // The pointers point into `texts`, so they are valid only while those strings stay unchanged and
  // alive.
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A child killed by SIGKILL (9) gives 137; exit(3) gives 3.
int statusFromWait(int waitStatus) {
  if (WIFSIGNALED(waitStatus))
    return 128 + WTERMSIG(waitStatus);
  return WEXITSTATUS(waitStatus);
}

}  // namespace

ProcessRunner::ProcessRunner(const std::string& binary, const std::vector<std::string>& arguments,
                             const Options& options) {
  // A write to a child that has gone must fail, not end the test binary.
  ::signal(SIGPIPE, SIG_IGN);

  // Each Pipe closes the ends still in it when the constructor leaves: all six on a throw, only
  // the child's three on success.
  Pipe input;
  Pipe output;
  Pipe error;
  // The child's end of each pipe and the runner's, by descriptor number.
  UniqueFd* childEnds[] = {&input.readEnd, &output.writeEnd, &error.writeEnd};
  UniqueFd* runnerEnds[] = {&input.writeEnd, &output.readEnd, &error.readEnd};
  SpawnFileActions actions;
  // The descriptor number also indexes childEnds and runnerEnds: 0 is input, 1 output, 2 error.
  for (int fd = 0; fd < 3; ++fd) {
    if (std::ranges::find(options.closedDescriptors, fd) != options.closedDescriptors.end()) {
      posix_spawn_file_actions_addclose(&actions.value, fd);
      // With no runner end, writeLine returns false for input, and reads of a closed output return
      // at once.
      runnerEnds[fd]->reset();
      continue;
    }
    // The flag belongs to the pipe end's open file, which the child shares; the runner's
    // end is a file of its own and stays blocking.
    if (std::ranges::find(options.nonBlockingDescriptors, fd) !=
        options.nonBlockingDescriptors.end())
      setNonBlocking(childEnds[fd]->get());
    // Only descriptor 1 can go to a file; the child opens it itself, and the runner drops the
    // pipe's read end.
    if (fd == 1 && options.outputFile) {
      posix_spawn_file_actions_addopen(&actions.value, fd, options.outputFile->c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
      runnerEnds[fd]->reset();
      continue;
    }
    // In the child, dup2 puts the pipe end on 0, 1 or 2 without close-on-exec, while the pipe's
    // own descriptors close at exec.
    posix_spawn_file_actions_adddup2(&actions.value, childEnds[fd]->get(), fd);
  }
  if (options.readsStderrLate) {
    // The smallest pipe the kernel makes: one page.
    if (::fcntl(error.readEnd.get(), F_SETPIPE_SZ, 1) < 0)
      throw std::runtime_error("F_SETPIPE_SZ: " + errnoText(errno));
    isStderrHeld_ = true;
  }
  if (options.workingDirectory)
    posix_spawn_file_actions_addchdir_np(&actions.value, options.workingDirectory->c_str());

  // The child starts with default signal actions and nothing blocked, whatever the test
  // binary has set for itself (ignored signals would otherwise stay ignored across exec).
  SpawnAttributes attributes;
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  // The flags switch on both the default set and the empty mask; without them the attributes are
  // ignored.
  posix_spawnattr_setsigdefault(&attributes.value, &all);
  posix_spawnattr_setsigmask(&attributes.value, &none);
  posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), arguments.begin(), arguments.end());

  std::vector<std::string> environment;
  // Each runner variable is kept unless options.environment names it: PATH=/bin with option
  // {"PATH", "/x"} yields only PATH=/x, appended after the kept ones. An entry with no '=' counts
  // its whole text as the name.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::ranges::none_of(options.environment,
                             [name](const auto& variable) { return variable.first == name; }))
      environment.emplace_back(text);
  }
  for (const auto& [name, value] : options.environment)
    environment.push_back(name + "=" + value);

  // The temporary pointer vectors live to the end of this statement, which covers the spawn.
  // posix_spawn returns the error number instead of setting errno.
  const int result = posix_spawn(&pid_, binary.c_str(), &actions.value, &attributes.value,
                                 nullTerminated(argv).data(), nullTerminated(environment).data());
  if (result != 0)
    throw std::runtime_error("cannot start " + binary + ": " + errnoText(result));
  // Through syscall(): this glibc's <sys/pidfd.h> does not declare pidfd_open for C++.
  pidFd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  if (!pidFd_.isOpen()) {
    // errno is saved before kill and waitpid can overwrite it; the child is killed and reaped
    // before the throw.
    const int openError = errno;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("pidfd_open: " + errnoText(openError));
  }
  // The child's ends close with the pipes here; the runner keeps its own.
  stdin_ = std::move(input.writeEnd);
  stdout_ = std::move(output.readEnd);
  stderr_ = std::move(error.readEnd);
}

ProcessRunner::~ProcessRunner() {
  // Once the child is reaped its pid may belong to another process, so it must not be signalled.
  if (status_)
    return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The runner's end blocks, so a write waits for room; SIGPIPE is ignored, so a gone reader gives
// EPIPE and false.
bool ProcessRunner::writeLine(std::string_view line) {
  if (!stdin_.isOpen())
    return false;
  std::string bytes(line);
  bytes += '\n';
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t written = ::write(stdin_.get(), rest.data(), rest.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0)
      return false;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void ProcessRunner::closeInput() { stdin_.reset(); }

// Dropping the buffered text makes later reads find only the end of output.
void ProcessRunner::closeOutput() {
  stdout_.reset();
  stdoutBuffer_.clear();
}

std::optional<std::string> ProcessRunner::readLine(Clock::time_point deadline) {
  while (true) {
    // A buffer of "a\nb" returns "a" and keeps "b"; once output ends, "b" comes back as the last
    // line.
    if (const auto lineFeed = stdoutBuffer_.find('\n'); lineFeed != std::string::npos) {
      std::string line = stdoutBuffer_.substr(0, lineFeed);
      stdoutBuffer_.erase(0, lineFeed + 1);
      return line;
    }
    if (!stdout_.isOpen()) {
      if (stdoutBuffer_.empty())
        return std::nullopt;
      return std::exchange(stdoutBuffer_, {});
    }
    if (!pollOnce(deadline, false))
      return std::nullopt;
  }
}

std::string ProcessRunner::readAllStdout(Clock::time_point deadline) {
  while (stdout_.isOpen() && pollOnce(deadline, false)) {
  }
  return std::exchange(stdoutBuffer_, {});
}

std::string ProcessRunner::readAllStderr(Clock::time_point deadline) {
  // Clearing the hold lets the stderr pipe into the poll set; the whole buffer is copied, not
  // consumed.
  isStderrHeld_ = false;
  while (stderr_.isOpen() && pollOnce(deadline, false)) {
  }
  return stderrBuffer_;
}

bool ProcessRunner::waitForStderr(std::string_view text, Clock::time_point deadline) {
  isStderrHeld_ = false;
  // The whole buffer is searched each round, so text split across two reads is still found.
  while (stderrBuffer_.find(text) == std::string::npos) {
    if (!stderr_.isOpen() || !pollOnce(deadline, false))
      return stderrBuffer_.find(text) != std::string::npos;
  }
  return true;
}

// The hold stays on, so pollOnce watches stdout, the inotify descriptor and the pidfd but not
// stderr. Each inotify event is read and dropped, so poll does not return at once again. FIONREAD
// counts the unread bytes; with a one-page pipe the capacity is 4096 on 4 KiB pages. A reaped
// child ends the loop with true.
bool ProcessRunner::waitUntilStderrIsFull(Clock::time_point deadline) {
  // Every write to the pipe is an event on its inotify watch, so the wait needs no polling.
  UniqueFd writes(::inotify_init1(IN_CLOEXEC));
  const std::string pipePath = "/proc/self/fd/" + std::to_string(stderr_.get());
  if (!writes.isOpen() || ::inotify_add_watch(writes.get(), pipePath.c_str(), IN_MODIFY) < 0)
    throw std::runtime_error("inotify: " + errnoText(errno));
  const int capacity = ::fcntl(stderr_.get(), F_GETPIPE_SZ);
  while (!status_) {
    int held = 0;
    if (::ioctl(stderr_.get(), FIONREAD, &held) < 0)
      throw std::runtime_error("FIONREAD: " + errnoText(errno));
    if (held >= capacity)
      return true;
    if (!pollOnce(deadline, true, &writes))
      return false;
  }
  return true;
}

void ProcessRunner::sendSignal(int signal) {
  // Skipped after reaping, for the same reason as in the destructor.
  if (!status_)
    ::kill(pid_, signal);
}

std::optional<int> ProcessRunner::wait(Clock::time_point deadline) {
  while (!status_ && pollOnce(deadline, true)) {
  }
  return status_;
}

// At most four entries: stdout, stderr, wakeup, pidfd.
bool ProcessRunner::pollOnce(Clock::time_point deadline, bool watchExit, UniqueFd* wakeup) {
  pollfd fds[4];
  UniqueFd* owners[4] = {};
  std::string* buffers[4] = {};
  nfds_t count = 0;
  const auto watch = [&](UniqueFd& fd, std::string* buffer) {
    if (!fd.isOpen())
      return;
    fds[count] = {fd.get(), POLLIN, 0};
    owners[count] = &fd;
    buffers[count] = buffer;
    ++count;
  };
  std::string dropped;
  watch(stdout_, &stdoutBuffer_);
  if (!isStderrHeld_)
    watch(stderr_, &stderrBuffer_);
  if (wakeup != nullptr)
    watch(*wakeup, &dropped);
  // After reaping, the pidfd would stay readable and poll would never wait, so it is left out.
  if (watchExit && !status_)
    watch(pidFd_, nullptr);
  if (count == 0)
    return false;

  // Rounding up turns a deadline 0.3 ms away into a 1 ms wait; a passed deadline gives 0, a poll
  // that returns at once.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  const int timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
  const int ready = ::poll(fds, count, timeout);
  // EINTR returns true, so the caller loops and recomputes the timeout.
  if (ready < 0 && errno == EINTR)
    return true;
  if (ready < 0)
    throw std::runtime_error("poll: " + errnoText(errno));
  if (ready == 0)
    return false;

  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0)
      continue;
    // Only the pidfd has no buffer; POLLHUP on a pipe also lands here, and drain then reads 0 and
    // closes it.
    if (buffers[i] != nullptr) {
      drain(*owners[i], *buffers[i]);
      continue;
    }
    int waitStatus = 0;
    // WNOHANG: status_ is set only if this call actually reaps the child.
    if (::waitpid(pid_, &waitStatus, WNOHANG) == pid_)
      status_ = statusFromWait(waitStatus);
  }
  return true;
}

void ProcessRunner::drain(UniqueFd& fd, std::string& into) {
  char buffer[64 * 1024];
  // One read per wakeup, at most 64 KiB; anything left keeps the descriptor ready for the next
  // poll.
  const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
  if (count < 0 && errno == EINTR)
    return;
  if (count <= 0) {
    fd.reset();  // the end of the output, or an error that ends it as well
    return;
  }
  into.append(buffer, static_cast<std::size_t>(count));
}

}  // namespace drv::test
