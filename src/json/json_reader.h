#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json_error.h"
#include "json/json_value.h"

namespace drv {

// Parses one JSON text. Throws JsonError (DataCorrupted) when the text is not JSON, is not
// valid UTF-8 or nests too deeply. Numbers of any size parse; they are judged when read.
JsonValue parseJson(std::string_view text);

// parseJson's two routes apart, for tests and fuzzers that hold them to one result.
namespace internal {
// The DOM parse; it throws for text it refuses, but gives no value where a number needs the
// exact walk: one it can only round, or one it refuses, which leaves the rest unjudged.
struct DomParse {
  std::optional<JsonValue> value;
  bool hasRefusedANumber = false;
};
DomParse parseJsonWithDom(std::string_view text);
// The exact walk (On-Demand, keeping each number's text), taken whatever the numbers.
JsonValue parseJsonExactly(std::string_view text);
}  // namespace internal

class JsonObjectReader;

// A value being read, with the path of keys that leads to it for error messages (an array
// position appears in the path as "[1]"). The typed reads throw JsonError: ValueNotFound for
// null, TypeMismatch for another kind.
class JsonNode {
 public:
  JsonNode(const JsonValue& value, std::vector<std::string> path)
      : value_(&value), path_(std::move(path)) {}

  const JsonValue& value() const { return *value_; }
  const std::vector<std::string>& path() const { return path_; }
  bool isNull() const { return value_->isNull(); }

  bool readBool() const;
  // A whole number in the signed 64-bit range, decided exactly on the number's text: 3.0
  // and 1e2 read as 3 and 100; 2.5, 2.0000000000000001 or 2^63 fail.
  std::int64_t readInt64() const;
  std::string readString() const;
  std::vector<JsonNode> readArray() const;  // the elements, each with its index in the path
  JsonObjectReader readObject() const;

  // Reads any type that has `T fromJson(const JsonNode&, std::type_identity<T>)`.
  template <class T>
  T read() const;

  [[noreturn]] void fail(JsonErrorKind kind, std::string explanation) const;
  // Data corrupted: "Cannot initialize <typeName> from invalid String value <text>".
  [[noreturn]] void failInvalidEnumText(std::string_view typeName, std::string_view text) const;

 private:
  // Fails unless the value is of `kind`; `wanted` names that kind in the explanation.
  void expect(JsonValue::Kind kind, std::string_view wanted) const;

  const JsonValue* value_;
  std::vector<std::string> path_;
};

// The members of one object. Keys match exactly; the first of duplicate keys counts;
// keys not asked for are ignored.
class JsonObjectReader {
 public:
  JsonObjectReader(const JsonValue& object, std::vector<std::string> path)
      : object_(&object), path_(std::move(path)) {}

  // KeyNotFound when missing; the typed read fails on null (ValueNotFound) or wrong kind.
  JsonNode required(std::string_view key) const;
  // None when missing or null.
  std::optional<JsonNode> optional(std::string_view key) const;

  template <class T>
  T required(std::string_view key) const {
    return required(key).template read<T>();
  }
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    auto node = optional(key);
    if (!node)
      return std::nullopt;
    return node->template read<T>();
  }

 private:
  const JsonValue* object_;
  std::vector<std::string> path_;
};

// The plain types; records add their own fromJson beside their definitions.
inline bool fromJson(const JsonNode& node, std::type_identity<bool>) { return node.readBool(); }
inline std::int64_t fromJson(const JsonNode& node, std::type_identity<std::int64_t>) {
  return node.readInt64();
}
inline std::string fromJson(const JsonNode& node, std::type_identity<std::string>) {
  return node.readString();
}
template <class T>
std::vector<T> fromJson(const JsonNode& node, std::type_identity<std::vector<T>>) {
  std::vector<T> result;
  for (const auto& element : node.readArray())
    result.push_back(element.template read<T>());
  return result;
}

template <class T>
T JsonNode::read() const {
  return fromJson(*this, std::type_identity<T>{});
}

// Parses `text` and reads it as T, the whole document being the root node.
template <class T>
T decodeJson(std::string_view text) {
  JsonValue root = parseJson(text);
  return JsonNode(root, {}).read<T>();
}

}  // namespace drv
