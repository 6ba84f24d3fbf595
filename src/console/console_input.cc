#include "console/console_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "base/descriptor_wait.h"

namespace drv {
namespace {

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The length of a well-formed sequence that starts with `lead`, and the range its second
// byte must lie in (later bytes are always 80..BF); length 0 when no sequence starts so.
struct SequenceRule {
  int length;
  unsigned char low;
  unsigned char high;
};

SequenceRule ruleFor(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF)
    return {2, 0x80, 0xBF};
  if (lead == 0xE0)
    return {3, 0xA0, 0xBF};  // no overlong forms
  if (lead == 0xED)
    return {3, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF)
    return {3, 0x80, 0xBF};
  if (lead == 0xF0)
    return {4, 0x90, 0xBF};  // no overlong forms
  if (lead >= 0xF1 && lead <= 0xF3)
    return {4, 0x80, 0xBF};
  if (lead == 0xF4)
    return {4, 0x80, 0x8F};  // nothing beyond U+10FFFF
  return {0, 0, 0};
}

}  // namespace

std::string withInvalidUtf8Replaced(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      result += bytes[i++];
      continue;
    }
    const SequenceRule rule = ruleFor(lead);
    // Take continuation bytes while they fit; a sequence cut short is replaced as one
    // piece, and the byte that broke it starts the next.
    int taken = 1;
    unsigned char low = rule.low;
    unsigned char high = rule.high;
    while (taken < rule.length && i + taken < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + taken]);
      if (next < low || next > high)
        break;
      low = 0x80;
      high = 0xBF;
      ++taken;
    }
    if (rule.length != 0 && taken == rule.length)
      result += bytes.substr(i, taken);
    else
      result += kReplacementCharacter;
    i += taken;
  }
  return result;
}

ConsoleInput::ConsoleInput(Logger logger, int fd) : logger_(std::move(logger)), fd_(fd) {}

std::optional<std::string> ConsoleInput::readLine() {
  std::scoped_lock lock(mutex_);
  logger_.debug("Waiting for message on stdin");
  if (isAtEnd_)
    return std::nullopt;

  std::string line;
  std::size_t lineFeed;
  while ((lineFeed = buffer_.find('\n', scanned_)) == std::string::npos) {
    scanned_ = buffer_.size();
    if (!fillBuffer()) {
      isAtEnd_ = true;
      if (start_ == buffer_.size())
        return std::nullopt;
      // A last line without a line feed; a carriage return at its end is its own.
      line = buffer_.substr(start_);
      buffer_.clear();
      start_ = scanned_ = 0;
      break;
    }
  }
  if (lineFeed != std::string::npos) {
    std::size_t end = lineFeed;
    if (end > start_ && buffer_[end - 1] == '\r')
      --end;
    line = buffer_.substr(start_, end - start_);
    start_ = scanned_ = lineFeed + 1;
  }

  // Most lines are plain ASCII, which needs no check for broken UTF-8.
  if (std::any_of(line.begin(), line.end(), [](char c) { return (c & 0x80) != 0; }))
    line = withInvalidUtf8Replaced(line);
  if (logger_.isEnabled(LogLevel::Info))
    logger_.info("Received input", {{"message", line}});
  return line;
}

bool ConsoleInput::fillBuffer() {
  // Drop the lines already returned, once per read rather than once per line.
  buffer_.erase(0, start_);
  scanned_ -= start_;
  start_ = 0;

  const std::size_t oldSize = buffer_.size();
  buffer_.resize(oldSize + kReadChunk);
  ssize_t count;
  while ((count = ::read(fd_, buffer_.data() + oldSize, kReadChunk)) < 0) {
    if (errno == EINTR)
      continue;
    // A non-blocking input with nothing in it yet: the controller has not written, it has
    // not gone. Only a read of nothing is the end of input.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReady(fd_, POLLIN) == 0)
      continue;
    break;
  }
  buffer_.resize(oldSize + static_cast<std::size_t>(count > 0 ? count : 0));
  // A read error leaves nothing more to read, the same as the end of input.
  return count > 0;
}

}  // namespace drv
