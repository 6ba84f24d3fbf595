/*
 * Creates a pipe whose two ends are owned by UniqueFd, and offers blocking helpers that write a
 * whole string or read until end of file. Each helper retries after EINTR and throws runtime_error
 * with the errno text on any other failure.
 */
#include "support/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "base/errno_text.h"

namespace drv::test {

Pipe::Pipe() {
  int fds[2];
  // With O_CLOEXEC, a spawned program gets an end only through an explicit dup2, and that copy
  // does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2: " + errnoText(errno));
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0)
      throw std::runtime_error("write: " + errnoText(errno));
    // A short write leaves the rest for the next round: 10 bytes with 4 written leaves 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string readToEnd(int fd) {
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      throw std::runtime_error("read: " + errnoText(errno));
    // A pipe reads 0 only once every write end is closed, so the caller must close its own write
    // end before calling this.
    if (count == 0)
      return text;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace drv::test
