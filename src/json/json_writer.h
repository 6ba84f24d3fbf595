#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drv {

// Writes compact JSON text: no blanks or line breaks, members in the order given,
// integers in decimal. Strings escape '"', '\\' and '/' with a backslash, \b \f \n \r \t,
// other control characters as \u00xx in lower case, and leave DEL and non-ASCII as UTF-8.
class JsonWriter {
 public:
  // Room for a usual message, so writing one takes a single allocation.
  JsonWriter() { text_.reserve(256); }

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(std::int64_t number);
  void value(int number) { value(static_cast<std::int64_t>(number)); }
  void value(bool b);
  void null();

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  void separate();

  std::string text_;
  std::vector<bool> hasMembers_;  // per open container: whether a comma is due
  bool afterKey_ = false;
};

// The JSON string literal for `text`, quotes included.
std::string writeJsonString(std::string_view text);

// Writes any type that has `void toJson(JsonWriter&, const T&)`.
template <class T>
std::string encodeJson(const T& value) {
  JsonWriter writer;
  toJson(writer, value);
  return writer.take();
}

}  // namespace drv
