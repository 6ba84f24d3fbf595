#include "json/json_reader.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <utility>

namespace drv {

namespace {

JsonValue convert(simdjson::dom::element element) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::ARRAY: {
      JsonValue::Array array;
      const simdjson::dom::array children = element.get_array().value_unsafe();
      array.reserve(children.size());
      for (const auto child : children)
        array.push_back(convert(child));
      return JsonValue(std::move(array));
    }
    case Type::OBJECT: {
      // Iterating keeps every member in text order, so duplicate keys survive and
      // JsonValue::find() can give the first one.
      JsonValue::Object object;
      const simdjson::dom::object fields = element.get_object().value_unsafe();
      object.reserve(fields.size());
      for (const auto field : fields)
        object.emplace_back(std::string(field.key), convert(field.value));
      return JsonValue(std::move(object));
    }
    case Type::INT64:
      return JsonValue(std::int64_t{element.get_int64().value_unsafe()});
    case Type::UINT64:
      return JsonValue(std::uint64_t{element.get_uint64().value_unsafe()});
    case Type::DOUBLE:
      return JsonValue(double{element.get_double().value_unsafe()});
    case Type::STRING:
      return JsonValue(std::string(element.get_string().value_unsafe()));
    case Type::BOOL:
      return JsonValue(bool{element.get_bool().value_unsafe()});
    case Type::NULL_VALUE:
      break;
  }
  return JsonValue();
}

std::string_view kindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::Null:
      return "null";
    case JsonValue::Kind::Bool:
      return "a boolean";
    case JsonValue::Kind::Int64:
    case JsonValue::Kind::UInt64:
    case JsonValue::Kind::Double:
      return "a number";
    case JsonValue::Kind::String:
      return "a string";
    case JsonValue::Kind::Array:
      return "an array";
    case JsonValue::Kind::Object:
      return "an object";
  }
  return "an unknown value";
}

template <class T>
std::string numberText(T number) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

// 2^63 is exactly representable, so the range test on doubles has no rounding gap.
constexpr double kTwoTo63 = 9223372036854775808.0;

}  // namespace

JsonValue parseJson(std::string_view text) {
  // One parser per thread, kept between calls: setting up a parser's buffers costs more
  // than parsing the small documents the driver reads. The buffers grow to the largest
  // document seen, so a parser that a large document enlarged is replaced afterwards.
  constexpr std::size_t kKeptCapacity = std::size_t{64} * 1024;
  thread_local simdjson::dom::parser parser;
  struct Trim {
    ~Trim() {
      if (parser.capacity() > kKeptCapacity)
        parser = simdjson::dom::parser();
    }
  } trim;
  simdjson::dom::element root;
  // The parser copies the text into its own padded buffer.
  if (const auto error = parser.parse(text.data(), text.size(), true).get(root))
    throw JsonError(
        JsonErrorKind::DataCorrupted, {},
        std::string("The given data was not valid JSON: ") + simdjson::error_message(error));
  return convert(root);
}

void JsonNode::fail(JsonErrorKind kind, std::string explanation) const {
  throw JsonError(kind, path_, std::move(explanation));
}

void JsonNode::failInvalidEnumText(std::string_view typeName, std::string_view text) const {
  fail(JsonErrorKind::DataCorrupted, "Cannot initialize " + std::string(typeName) +
                                         " from invalid String value " + std::string(text));
}

void JsonNode::expect(JsonValue::Kind kind, std::string_view wanted) const {
  if (value_->kind() == kind)
    return;
  if (value_->isNull())
    fail(JsonErrorKind::ValueNotFound, "Expected " + std::string(wanted) + " but found null");
  fail(JsonErrorKind::TypeMismatch,
       "Expected " + std::string(wanted) + " but found " + std::string(kindName(value_->kind())));
}

bool JsonNode::readBool() const {
  expect(JsonValue::Kind::Bool, "a boolean");
  return value_->asBool();
}

std::int64_t JsonNode::readInt64() const {
  switch (value_->kind()) {
    case JsonValue::Kind::Int64:
      return value_->asInt64();
    case JsonValue::Kind::UInt64:
      fail(JsonErrorKind::DataCorrupted,
           "Number " + numberText(value_->asUInt64()) + " does not fit in a signed 64-bit integer");
    case JsonValue::Kind::Double: {
      const double d = value_->asDouble();
      if (d >= -kTwoTo63 && d < kTwoTo63 && std::trunc(d) == d)
        return static_cast<std::int64_t>(d);
      fail(JsonErrorKind::DataCorrupted,
           "Number " + numberText(d) + " is not a whole number in the signed 64-bit range");
    }
    default:
      expect(JsonValue::Kind::Int64, "an integer");
  }
  return 0;  // not reached: expect() threw
}

std::string JsonNode::readString() const {
  expect(JsonValue::Kind::String, "a string");
  return value_->asString();
}

std::vector<JsonNode> JsonNode::readArray() const {
  expect(JsonValue::Kind::Array, "an array");
  std::vector<JsonNode> elements;
  const auto& array = value_->asArray();
  elements.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) {
    auto path = path_;
    path.push_back("[" + std::to_string(i) + "]");
    elements.emplace_back(array[i], std::move(path));
  }
  return elements;
}

JsonObjectReader JsonNode::readObject() const {
  expect(JsonValue::Kind::Object, "an object");
  return JsonObjectReader(*value_, path_);
}

JsonNode JsonObjectReader::required(std::string_view key) const {
  auto path = path_;
  path.emplace_back(key);
  const JsonValue* value = object_->find(key);
  if (value == nullptr)
    throw JsonError(JsonErrorKind::KeyNotFound, std::move(path),
                    "No value associated with key \"" + std::string(key) + "\"");
  return JsonNode(*value, std::move(path));
}

std::optional<JsonNode> JsonObjectReader::optional(std::string_view key) const {
  const JsonValue* value = object_->find(key);
  if (value == nullptr || value->isNull())
    return std::nullopt;
  auto path = path_;
  path.emplace_back(key);
  return JsonNode(*value, std::move(path));
}

}  // namespace drv
