/*
 * Renders log metadata values as text. A LogValue holds one of four alternatives. text() returns a
 * string unchanged and asks a printable for its description on each call. Lists and maps render
 * each element through text() again and then wrap it with quoted(), so a nested list comes out
 * quoted as a whole: a map value ["x"] becomes "[\"x\"]". Lists and maps are held behind shared
 * pointers to const, so copies of a value share one container.
 */
#include "logging/log_value.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace drv {

namespace {

void appendCodeEscape(std::string& out, std::uint32_t code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(code));
  out += buffer;
}

// `text` in double quotes, escaped so that one element of a list stays on one line and
// its limits stay visible: quotes, backslashes and control characters get a backslash.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"':
      case '\\':
      case '\'':
        out += '\\';
        out += static_cast<char>(byte);
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      appendCodeEscape(out, byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control character, U+0080 to U+009F, in its two-byte UTF-8 form.
      appendCodeEscape(out, static_cast<unsigned char>(text[i + 1]));
      // The escape used both bytes, so the second one is skipped; without this it would also be
      // copied raw.
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
  return out;
}

}  // namespace

LogValue::LogValue(std::string text) : value_(std::move(text)) {}
LogValue::LogValue(const char* text) : value_(std::string(text)) {}
LogValue::LogValue(std::shared_ptr<const Printable> object) : value_(std::move(object)) {}
LogValue::LogValue(List list) : value_(std::make_shared<const List>(std::move(list))) {}
LogValue::LogValue(Map map) : value_(std::make_shared<const Map>(std::move(map))) {}

std::string LogValue::text() const {
  if (const auto* text = std::get_if<std::string>(&value_))
    return *text;
  // A null printable renders as nil instead of being dereferenced.
  if (const auto* object = std::get_if<std::shared_ptr<const Printable>>(&value_))
    return *object ? (*object)->description() : std::string("nil");
  if (const auto* list = std::get_if<std::shared_ptr<const List>>(&value_)) {
    std::string out = "[";
    const char* separator = "";
    for (const LogValue& element : **list) {
      out += separator;
      out += quoted(element.text());
      separator = ", ";
    }
    return out + "]";
  }
  // The other three alternatives have all returned above, so this must be the map. std::map
  // iterates in key order, so entries come out sorted by key.
  const auto& map = *std::get<std::shared_ptr<const Map>>(value_);
  if (map.empty())
    return "[:]";
  std::string out = "[";
  const char* separator = "";
  for (const auto& [key, value] : map) {
    out += separator;
    out += quoted(key);
    out += ": ";
    out += quoted(value.text());
    separator = ", ";
  }
  return out + "]";
}

}  // namespace drv
