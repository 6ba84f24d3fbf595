#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace drv {

// A parsed JSON document as our code sees it. Objects keep their members in text order,
// duplicates included; find() returns the first occurrence of a key, which is the one
// that counts. A number is an int64 when the parser read it as one, exactly; any other
// number keeps its text as written and is judged only when a record reads it, so a number
// of any size in a key nobody asks for does no harm.
class JsonValue {
 public:
  struct Null {};
  struct NumberText {
    std::string text;  // a valid JSON number, without blanks
  };
  using Array = std::vector<JsonValue>;
  using Object = std::vector<std::pair<std::string, JsonValue>>;
  enum class Kind { Null, Bool, Int64, NumberText, String, Array, Object };

  JsonValue() : value_(Null{}) {}
  explicit JsonValue(bool b) : value_(b) {}
  explicit JsonValue(std::int64_t i) : value_(i) {}
  explicit JsonValue(NumberText n) : value_(std::move(n)) {}
  explicit JsonValue(std::string s) : value_(std::move(s)) {}
  explicit JsonValue(Array a) : value_(std::move(a)) {}
  explicit JsonValue(Object o) : value_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool asBool() const { return std::get<bool>(value_); }
  std::int64_t asInt64() const { return std::get<std::int64_t>(value_); }
  const std::string& numberText() const { return std::get<NumberText>(value_).text; }
  const std::string& asString() const { return std::get<std::string>(value_); }
  const Array& asArray() const { return std::get<Array>(value_); }
  const Object& asObject() const { return std::get<Object>(value_); }

  // The first member named exactly `key`, or nullptr. Only for objects.
  const JsonValue* find(std::string_view key) const;

 private:
  std::variant<Null, bool, std::int64_t, NumberText, std::string, Array, Object> value_;
};

}  // namespace drv
