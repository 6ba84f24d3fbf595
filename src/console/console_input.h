#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "json/json_reader.h"
#include "logging/logger.h"

namespace drv {

// The single reader of the controller's channel: one JSON message per line on standard
// input. Reads block the calling thread until a line or the end of input arrives, also on a
// non-blocking descriptor; nothing interrupts them.
class ConsoleInput {
 public:
  // `fd` is not owned; tests hand in a pipe. Nothing else may read from it, since this
  // reader keeps what follows the current line in its own buffer.
  explicit ConsoleInput(Logger logger, int fd = 0);

  // The next line without its line feed (or carriage return and line feed), every invalid
  // UTF-8 sequence replaced by U+FFFD; a lone carriage return stays. None at the end of
  // input, and again on every later call. Lines have no length limit.
  std::optional<std::string> readLine();

  // The next line read as a T. None at the end of input; throws JsonError when the line
  // is no valid T (the line is consumed all the same).
  template <class T>
  std::optional<T> readMessage() {
    std::optional<std::string> line = readLine();
    if (!line)
      return std::nullopt;
    return decodeJson<T>(*line);
  }

 private:
  // Reads more input into buffer_; false at the end of input.
  bool fillBuffer();

  Logger logger_;
  int fd_;
  std::mutex mutex_;  // one read at a time
  std::string buffer_;
  std::size_t start_ = 0;    // where the unread part of buffer_ begins
  std::size_t scanned_ = 0;  // the unread part up to here holds no line feed
  bool isAtEnd_ = false;
};

// `bytes` with each maximal invalid UTF-8 subsequence replaced by U+FFFD.
std::string withInvalidUtf8Replaced(std::string_view bytes);

}  // namespace drv
