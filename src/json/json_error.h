#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "logging/dump.h"

namespace drv {

// The four ways reading JSON into a record fails.
enum class JsonErrorKind {
  KeyNotFound,    // a required key is missing
  ValueNotFound,  // null where a value is required
  TypeMismatch,   // a value of the wrong JSON kind
  DataCorrupted,  // not JSON, a number that does not fit, a text outside its list
};

// A failure to read JSON: its kind, the path of keys to the offending value, and an
// explanation. what() renders all three in one line, "Key not found at data.mask[1]: ...".
// The path and explanation are kept asciiEscaped: received text quoted in them must not
// keep the description from going out in an "error" message, which has to be ASCII.
class JsonError : public Error, public DumpableError {
 public:
  JsonError(JsonErrorKind kind, std::vector<std::string> path, std::string explanation);

  JsonErrorKind kind() const { return kind_; }
  const std::vector<std::string>& path() const { return path_; }
  const std::string& explanation() const { return explanation_; }
  DumpNode dumpNode() const override;

 private:
  struct Escaped {};  // the path and explanation are already ASCII
  JsonError(JsonErrorKind kind, std::vector<std::string> path, std::string explanation, Escaped);

  JsonErrorKind kind_;
  std::vector<std::string> path_;
  std::string explanation_;
};

// `text` with every character beyond ASCII, and NUL, written as \u{hex}; invalid UTF-8
// bytes come out as \u{fffd}. For quoting received text in errors.
std::string asciiEscaped(std::string_view text);

}  // namespace drv
