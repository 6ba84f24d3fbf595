#include "base/line_writer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/descriptor_wait.h"

namespace drv {
namespace {

// Writes what it can of `bytes`, going on after short writes and interruptions, and waiting
// for room when a non-blocking descriptor is full. Returns 0, or the errno of the write
// that failed; `written` counts the bytes that went out either way.
int writeAll(int fd, std::string_view bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count >= 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return errno;
    if (const int error = waitUntilReady(fd, POLLOUT); error != 0)
      return error;
  }
  return 0;
}

}  // namespace

int LineWriter::Turn::write(std::string_view bytes) {
  // The line feed goes in the same write as the first bytes, so that they never go out
  // without it.
  std::string withLineFeed;
  if (!hasWritten_ && !writer_.isAtLineStart_) {
    withLineFeed.reserve(bytes.size() + 1);
    withLineFeed += '\n';
    withLineFeed += bytes;
    bytes = withLineFeed;
  }
  hasWritten_ = true;
  std::size_t written = 0;
  const int error = writeAll(writer_.fd_, bytes, written);
  if (written > 0)
    writer_.isAtLineStart_ = bytes[written - 1] == '\n';
  return error;
}

LineWriter& standardOutput() {
  static LineWriter writer(STDOUT_FILENO);
  return writer;
}

LineWriter& standardError() {
  static LineWriter writer(STDERR_FILENO);
  return writer;
}

}  // namespace drv
