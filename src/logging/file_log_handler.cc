#include "logging/file_log_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "base/line_writer.h"
#include "base/unique_fd.h"

namespace drv {

// The output of a file log handler: the open log file, or standard error's writer, which
// it shares with the other writers there, when the file could not be opened. Each line is
// written and synchronized in one turn of the writer.
class LockedFileHandle {
 public:
  // `isAtLineStart`: whether the file's content ends with a line feed (or is empty).
  LockedFileHandle(UniqueFd file, bool isAtLineStart)
      : file_(std::move(file)),
        ownWriter_(std::in_place, file_.get(), isAtLineStart),
        writer_(*ownWriter_) {}
  explicit LockedFileHandle(LineWriter& shared) : writer_(shared) {}

  // Failures are dropped on purpose: a log line that cannot be written must not stop the
  // driver, and a pipe or terminal cannot be synced.
  void write(std::string_view bytes) {
    LineWriter::Turn turn = writer_.startTurn();
    turn.write(bytes);
    ::fdatasync(writer_.fd());
  }

 private:
  UniqueFd file_;
  std::optional<LineWriter> ownWriter_;  // for file_
  LineWriter& writer_;
};

namespace {

// Creates the file and its missing directories, then opens it for appending. Fails (an
// empty UniqueFd) when the path cannot be opened for writing.
UniqueFd openLogFile(const std::string& filePath) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path path(filePath);
  if (!path.empty() && !fs::exists(path, error) && path.has_parent_path())
    fs::create_directories(path.parent_path(), error);  // the open below reports what matters
  // O_NONBLOCK only for the open: a FIFO without a reader would otherwise block start-up.
  // O_APPEND puts every line after the existing content, also where seeking is impossible.
  UniqueFd file(
      ::open(filePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666));
  if (file.isOpen()) {
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0)
      ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  return file;
}

// Whether the log file `file` at `filePath` is empty or ends with a line feed. A run before
// this one may have left its last line cut short by a full disk; the first new line must
// not finish it.
bool endsWithLineFeed(const UniqueFd& file, const std::string& filePath) {
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0)
    return true;
  // The log file is open for writing only.
  const UniqueFd reader(::open(filePath.c_str(), O_RDONLY | O_CLOEXEC));
  char last = 0;
  return !reader.isOpen() || ::pread(reader.get(), &last, 1, status.st_size - 1) != 1 ||
         last == '\n';
}

std::shared_ptr<LockedFileHandle> openHandle(const std::string& filePath, LineWriter& fallback) {
  UniqueFd file = openLogFile(filePath);
  if (!file.isOpen())
    return std::make_shared<LockedFileHandle>(fallback);
  const bool isAtLineStart = endsWithLineFeed(file, filePath);
  return std::make_shared<LockedFileHandle>(std::move(file), isAtLineStart);
}

// Formats local time as "yyyy-MM-dd HH:mm:ss.SSS". Built once per process; localtime_r
// makes it safe to share between threads once the zone has been read.
class TimestampFormatter {
 public:
  static const TimestampFormatter& shared() {
    static const TimestampFormatter formatter;
    return formatter;
  }

  std::string format(std::chrono::system_clock::time_point time) const {
    using namespace std::chrono;
    const auto wholeSeconds = floor<seconds>(time);
    const auto millis = duration_cast<milliseconds>(time - wholeSeconds).count();
    const std::time_t since = system_clock::to_time_t(wholeSeconds);
    std::tm local{};
    if (localtime_r(&since, &local) == nullptr)
      return "<unknown>";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return buffer;
  }

 private:
  // localtime_r need not read the zone itself; reading it here once is what makes the
  // later concurrent calls safe.
  TimestampFormatter() { tzset(); }
};

std::string upperCase(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

std::string_view lastPathComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

FileLogHandler::FileLogHandler(std::string label, const std::string& filePath)
    : FileLogHandler(std::move(label), filePath, {}, standardError()) {}

FileLogHandler::FileLogHandler(std::string label, const std::string& filePath,
                               LogMetadataProvider provider)
    : FileLogHandler(std::move(label), filePath, std::move(provider), standardError()) {}

FileLogHandler::FileLogHandler(std::string label, const std::string& filePath,
                               LogMetadataProvider provider, LineWriter& fallback)
    : label_(std::move(label)), fileHandle_(openHandle(filePath, fallback)) {
  setMetadataProvider(std::move(provider));
}

FileLogHandler::Factory FileLogHandler::factory(std::string filePath) {
  return [filePath = std::move(filePath)](const std::string& label) {
    return std::make_shared<FileLogHandler>(label, filePath);
  };
}

FileLogHandler::ProviderFactory FileLogHandler::factory(std::string filePath,
                                                        LogMetadataProvider provider) {
  return [filePath = std::move(filePath), provider = std::move(provider)](
             const std::string& label, LogMetadataProvider given) {
    return std::make_shared<FileLogHandler>(label, filePath, given ? std::move(given) : provider);
  };
}

std::string FileLogHandler::formatLine(const LogRecord& record, std::string_view timestamp) const {
  std::string line = "[";
  line += timestamp;
  line += "] [";
  line += upperCase(logLevelName(record.level));
  line += "] [";
  line += record.source;
  line += "] ";
  line += lastPathComponent(record.file);
  line += ':';
  line += std::to_string(record.line);
  line += ' ';
  line += record.function;
  line += " - ";
  line += record.message;
  const LogMetadata metadata = mergedMetadata(record.metadata);
  if (!metadata.empty()) {
    line += " {";
    const char* separator = "";
    for (const auto& [key, value] : metadata) {
      line += separator;
      line += key;
      line += '=';
      line += value.text();
      separator = ", ";
    }
    line += '}';
  }
  line += '\n';
  return line;
}

void FileLogHandler::log(const LogRecord& record) {
  // Timestamp and line are built before the lock; only the write waits for other threads.
  const std::string timestamp =
      TimestampFormatter::shared().format(std::chrono::system_clock::now());
  fileHandle_->write(formatLine(record, timestamp));
}

}  // namespace drv
