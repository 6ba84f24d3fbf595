#include "console/console_output.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "base/errno_text.h"
#include "base/error.h"
#include "console/descriptor_wait.h"
#include "git_version.h"
#include "json/json_writer.h"
#include "kelvra/output_message.h"

namespace drv {
namespace {

// Writes every byte, going on after short writes and interruptions, and waiting for room
// when a non-blocking descriptor is full: a message cut short would join the next one on
// its line. Returns 0, or the errno of the write that failed.
int writeAllBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (const int error = waitUntilReady(fd, POLLOUT); error != 0)
          return error;
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

bool isAscii(std::string_view text) {
  return std::ranges::none_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

ConsoleOutput::ConsoleOutput(Logger logger, int stdoutFd, int stderrFd)
    : logger_(std::move(logger)), stdoutFd_(stdoutFd), stderrFd_(stderrFd) {}

void ConsoleOutput::writeStdout(const OutputMessage& message) {
  // The JSON writer leaves characters beyond ASCII unescaped, and the controller takes
  // ASCII only: such a message is refused whole.
  const std::string text = encodeJson(message);
  if (!isAscii(text))
    throw Error("Couldn't encode output message");

  // Formatting is done; the lock keeps this message's bytes together, and its record in
  // the same order in the log as its line on standard output.
  std::scoped_lock lock(mutex_);
  if (logger_.isEnabled(LogLevel::Trace))
    logger_.trace("Writing message to stdout", {{"message", text}});
  // Two writes, so a failed text still gets its line feed tried, as the controller expects
  // one line per message.
  writeOrReport(text);
  writeOrReport("\n");
  synchronize();
}

void ConsoleOutput::sendInfo() {
  writeStdout(OutputMessage::info({"Tarvik Lift Driver", GitVersion::tag, {"move", "show_mask"}}));
}

void ConsoleOutput::writeOrReport(std::string_view bytes) {
  const int error = writeAllBytes(stdoutFd_, bytes);
  if (error == 0)
    return;
  // The message is lost; nobody can act on it but the person reading standard error.
  writeAllBytes(stderrFd_, "Couldn't write to standard output: " + errnoText(error) + "\n");
}

void ConsoleOutput::synchronize() {
  while (::fsync(stdoutFd_) != 0) {
    if (errno == EINTR)
      continue;
    // Pipes, sockets and terminals cannot be synchronized (EINVAL), nor can a read-only
    // device (EROFS); the line has reached them all the same.
    if (errno == EINVAL || errno == EROFS)
      return;
    throw Error("Couldn't synchronize standard output: " + errnoText(errno));
  }
}

}  // namespace drv
