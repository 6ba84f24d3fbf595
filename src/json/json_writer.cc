/*
 * Builds compact JSON text into one string as calls arrive. Begins push and ends pop a
 * per-container flag that separate(), run before every key or value, reads to put commas only
 * between siblings. Callers must balance begins with ends and follow each key with one value.
 */
#include "json/json_writer.h"

#include <charconv>

namespace drv {

namespace {

// The escape of a byte that JSON text must not carry as it is; none for a byte written raw
// (DEL and the bytes of non-ASCII characters among them).
std::string_view escapeOf(char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '/':
      return "\\/";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Runs of bytes that need no escape go out in one append.
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const std::string_view escape = escapeOf(c);
    // The cast keeps bytes 0x80 and up, negative as signed char, from counting as control bytes.
    const bool isControl = static_cast<unsigned char>(c) < 0x20;
    if (escape.empty() && !isControl)
      continue;
    // Flushes the raw run before this byte: for a"b, i is 1, so a goes out and runStart moves to
    // 2.
    out.append(text.substr(runStart, i - runStart));
    runStart = i + 1;
    if (!escape.empty()) {
      out.append(escape);
    } else {
      out += "\\u00";
      // c is below 0x20 here, so 0x1f gives the digits 1 and f.
      out.push_back(kHex[(c >> 4) & 0xf]);
      out.push_back(kHex[c & 0xf]);
    }
  }
  out.append(text.substr(runStart));
  out.push_back('"');
}

}  // namespace

void JsonWriter::separate() {
  // A value after a key takes no comma and leaves the container's flag as the key set it.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasMembers_.empty()) {
    if (hasMembers_.back())
      text_.push_back(',');
    hasMembers_.back() = true;
  }
}

void JsonWriter::beginObject() {
  separate();
  text_.push_back('{');
  hasMembers_.push_back(false);
}

void JsonWriter::endObject() {
  hasMembers_.pop_back();
  text_.push_back('}');
}

void JsonWriter::beginArray() {
  separate();
  text_.push_back('[');
  hasMembers_.push_back(false);
}

void JsonWriter::endArray() {
  hasMembers_.pop_back();
  text_.push_back(']');
}

void JsonWriter::key(std::string_view name) {
  separate();
  appendEscaped(text_, name);
  text_.push_back(':');
  afterKey_ = true;
}

void JsonWriter::value(std::string_view text) {
  separate();
  appendEscaped(text_, text);
}

void JsonWriter::value(std::int64_t number) {
  separate();
  // 24 bytes exceed the 20 characters of INT64_MIN, so to_chars always fits.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  text_.append(buffer, result.ptr);
}

void JsonWriter::value(bool b) {
  separate();
  text_ += b ? "true" : "false";
}

void JsonWriter::null() {
  separate();
  text_ += "null";
}

std::string writeJsonString(std::string_view text) {
  std::string out;
  appendEscaped(out, text);
  return out;
}

}  // namespace drv
