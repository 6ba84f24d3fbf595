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
// that counts. Numbers keep the form the text had: an integer that fits int64, one that
// only fits uint64, or a floating value.
class JsonValue {
 public:
  struct Null {};
  using Array = std::vector<JsonValue>;
  using Object = std::vector<std::pair<std::string, JsonValue>>;
  enum class Kind { Null, Bool, Int64, UInt64, Double, String, Array, Object };

  JsonValue() : value_(Null{}) {}
  explicit JsonValue(bool b) : value_(b) {}
  explicit JsonValue(std::int64_t i) : value_(i) {}
  explicit JsonValue(std::uint64_t u) : value_(u) {}
  explicit JsonValue(double d) : value_(d) {}
  explicit JsonValue(std::string s) : value_(std::move(s)) {}
  explicit JsonValue(Array a) : value_(std::move(a)) {}
  explicit JsonValue(Object o) : value_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool asBool() const { return std::get<bool>(value_); }
  std::int64_t asInt64() const { return std::get<std::int64_t>(value_); }
  std::uint64_t asUInt64() const { return std::get<std::uint64_t>(value_); }
  double asDouble() const { return std::get<double>(value_); }
  const std::string& asString() const { return std::get<std::string>(value_); }
  const Array& asArray() const { return std::get<Array>(value_); }
  const Object& asObject() const { return std::get<Object>(value_); }

  // The first member named exactly `key`, or nullptr. Only for objects.
  const JsonValue* find(std::string_view key) const;

 private:
  std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> value_;
};

}  // namespace drv
