#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "logging/log_handler.h"

namespace drv {

class LineWriter;
class LockedFileHandle;

// The handler installed when a log file is given: appends one line per record,
//   [2024-05-01 12:00:00.123] [INFO] [source] file.cc:42 function - message {k=v, k2=v2}
// and synchronizes the file after each line. The file and its missing directories are
// created; when it cannot be opened the same lines go to standard error. Copies share the
// output, whose lock keeps lines whole across threads; a line cut short by a full disk keeps
// a line of its own, as the next one starts on a new line.
class FileLogHandler : public LogHandler {
 public:
  using Factory = std::function<std::shared_ptr<LogHandler>(const std::string& label)>;
  using ProviderFactory = std::function<std::shared_ptr<LogHandler>(const std::string& label,
                                                                    LogMetadataProvider provider)>;

  FileLogHandler(std::string label, const std::string& filePath);
  FileLogHandler(std::string label, const std::string& filePath, LogMetadataProvider provider);
  // `fallback` takes the lines when the file cannot be opened; standard error's writer in
  // the other constructors.
  FileLogHandler(std::string label, const std::string& filePath, LogMetadataProvider provider,
                 LineWriter& fallback);

  // Makes a handler for a label, writing to `filePath`.
  static Factory factory(std::string filePath);
  // The same, with the provider given at call time or, when that is empty, `provider`.
  static ProviderFactory factory(std::string filePath, LogMetadataProvider provider);

  // The label of the logger the handler was made for; never printed.
  const std::string& label() const { return label_; }

  void log(const LogRecord& record) override;

  // The line written for `record`, with `timestamp` in the brackets at its start.
  std::string formatLine(const LogRecord& record, std::string_view timestamp) const;

 private:
  std::string label_;
  std::shared_ptr<LockedFileHandle> fileHandle_;
};

}  // namespace drv
