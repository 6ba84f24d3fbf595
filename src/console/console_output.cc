#include "console/console_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "base/errno_text.h"
#include "base/error.h"
#include "git_version.h"
#include "json/json_writer.h"
#include "kelvra/output_message.h"

namespace drv {
namespace {

bool isAscii(std::string_view text) {
  return std::ranges::none_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

ConsoleOutput::ConsoleOutput(Logger logger, LineWriter& out, LineWriter& err)
    : logger_(std::move(logger)), out_(out), err_(err) {}

void ConsoleOutput::writeStdout(const OutputMessage& message) {
  // The JSON writer leaves characters beyond ASCII unescaped, and the controller takes
  // ASCII only: such a message is refused whole.
  const std::string text = encodeJson(message);
  if (!isAscii(text))
    throw Error("Couldn't encode output message");

  // Formatting is done; the turn keeps this message's bytes together, and its record in
  // the same order in the log as its line on standard output.
  LineWriter::Turn turn = out_.startTurn();
  if (logger_.isEnabled(LogLevel::Trace))
    logger_.trace("Writing message to stdout", {{"message", text}});
  // Two writes, so a failed text still gets its line feed tried, as the controller expects
  // one line per message.
  report(turn.write(text));
  report(turn.write("\n"));
  synchronize();
}

void ConsoleOutput::sendInfo() {
  writeStdout(OutputMessage::info({"Tarvik Lift Driver", GitVersion::tag, {"move", "show_mask"}}));
}

void ConsoleOutput::report(int error) {
  if (error == 0)
    return;
  // The message is lost; nobody can act on it but the person reading standard error.
  err_.writeLines("Couldn't write to standard output: " + errnoText(error) + "\n");
}

void ConsoleOutput::synchronize() {
  while (::fsync(out_.fd()) != 0) {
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
