#include "json/json_writer.h"

#include <charconv>

namespace drv {

namespace {

void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out.push_back(kHex[(c >> 4) & 0xf]);
          out.push_back(kHex[c & 0xf]);
        } else {
          out.push_back(c);  // DEL and bytes of non-ASCII characters stay raw
        }
    }
  }
  out.push_back('"');
}

}  // namespace

void JsonWriter::separate() {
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
