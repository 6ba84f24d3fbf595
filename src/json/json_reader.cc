#include "json/json_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace drv {

namespace {

namespace ondemand = simdjson::ondemand;

[[noreturn]] void failNotJson(simdjson::error_code error) {
  throw JsonError(
      JsonErrorKind::DataCorrupted, {},
      std::string("The given data was not valid JSON: ") + simdjson::error_message(error));
}

template <class T>
T take(simdjson::simdjson_result<T>&& result) {
  T value;
  if (const auto error = std::move(result).get(value))
    failNotJson(error);
  return value;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t first = i;
    while (i < text.size() && isDigit(text[i]))
      ++i;
    return i > first;
  };
  if (i < text.size() && text[i] == '-')
    ++i;
  if (i < text.size() && text[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits())
      return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    if (!digits())
      return false;
  }
  return i == text.size();
}

std::string_view withoutTrailingBlanks(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                            token.back() == '\r'))
    token.remove_suffix(1);
  return token;
}

// How deep containers may nest, as the DOM parser counts: only a container that holds
// something is a level, and the document itself takes one of its DEFAULT_MAX_DEPTH, so
// 1,023 filled containers may nest, the innermost holding a scalar or an empty container.
// The exact walk applies the same limit, or whether a text is read would depend on a number
// elsewhere in it; deeper text would only grow our stack.
constexpr int kMaxDepth = simdjson::DEFAULT_MAX_DEPTH - 1;

// Fails once a container that already has `depth` filled ones around it turns out to hold
// a first child.
void checkFilledDepth(int depth) {
  if (depth >= kMaxDepth)
    failNotJson(simdjson::DEPTH_ERROR);
}

// Builds a JsonValue from a walk with simdjson's On-Demand API, which parses a number only
// when asked: each number keeps its raw token, once its grammar is checked; true, false and
// null are judged on their tokens too. Strings, keys and containers are read, and so
// checked, in full.
class OnDemandConverter {
 public:
  // Fails on anything after the root value, which the walk itself does not check.
  JsonValue convertDocument(ondemand::document& document, std::string_view text) {
    const ondemand::json_type type = take(document.type());
    if (type == ondemand::json_type::array || type == ondemand::json_type::object) {
      JsonValue root = convert(document, type, 0);
      // The location is past the end once the root value has been walked in full.
      if (document.current_location().error() == simdjson::SUCCESS)
        failNotJson(simdjson::TRAILING_CONTENT);
      return root;
    }
    // A scalar's raw token runs up to the next token, so it must reach the end of the text.
    const std::string_view token = take(document.raw_json_token());
    if (token.data() + token.size() != text.data() + text.size())
      failNotJson(simdjson::TRAILING_CONTENT);
    return convert(document, type, 0);
  }

 private:
  JsonValue convert(ondemand::value value, int depth) {
    return convert(value, take(value.type()), depth);
  }

  // V is the document for the root value, ondemand::value below it.
  template <class V>
  JsonValue convert(V& value, ondemand::json_type type, int depth) {
    switch (type) {
      case ondemand::json_type::array: {
        JsonValue::Array array;
        for (auto child : take(value.get_array())) {
          if (array.empty())
            checkFilledDepth(depth);
          array.push_back(convert(take(std::move(child)), depth + 1));
        }
        return JsonValue(std::move(array));
      }
      case ondemand::json_type::object: {
        // Every member stays, in text order, so duplicate keys survive and
        // JsonValue::find() can give the first one.
        JsonValue::Object object;
        for (auto member : take(value.get_object())) {
          if (object.empty())
            checkFilledDepth(depth);
          ondemand::field field = take(std::move(member));
          std::string key(take(field.unescaped_key()));
          object.emplace_back(std::move(key), convert(field.value(), depth + 1));
        }
        return JsonValue(std::move(object));
      }
      case ondemand::json_type::number: {
        const std::string_view token = withoutTrailingBlanks(rawToken(value));
        if (!isJsonNumber(token))
          failNotJson(simdjson::NUMBER_ERROR);
        return JsonValue(JsonValue::NumberText{std::string(token)});
      }
      case ondemand::json_type::string:
        return JsonValue(std::string(take(value.get_string())));
      // simdjson's own check of an atom at the root lets "falsex" and "null1" pass and
      // refuses "null " (3.0.1), where the DOM parser does the opposite.
      case ondemand::json_type::boolean: {
        const std::string_view token = withoutTrailingBlanks(rawToken(value));
        if (token != "true" && token != "false")
          failNotJson(token.starts_with('t') ? simdjson::T_ATOM_ERROR : simdjson::F_ATOM_ERROR);
        return JsonValue(token == "true");
      }
      case ondemand::json_type::null:
        if (withoutTrailingBlanks(rawToken(value)) != "null")
          failNotJson(simdjson::N_ATOM_ERROR);
        return JsonValue();
    }
    failNotJson(simdjson::TAPE_ERROR);
  }

  static std::string_view rawToken(ondemand::value& value) { return value.raw_json_token(); }
  static std::string_view rawToken(ondemand::document& document) {
    return take(document.raw_json_token());
  }
};

// Builds a JsonValue from a parse with simdjson's DOM API, the faster of the two for the
// small documents the driver reads. The DOM parser turns each number into an int64, a
// uint64 or a double as it goes; only the first two keep the value exactly, so a double
// makes the conversion give none.
class DomConverter {
 public:
  std::optional<JsonValue> convert(simdjson::dom::element root) {
    JsonValue value = convertElement(root);
    if (hasInexactNumber_)
      return std::nullopt;
    return value;
  }

 private:
  static JsonValue numberText(std::uint64_t value) {
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    return JsonValue(JsonValue::NumberText{std::string(std::begin(digits), result.ptr)});
  }

  JsonValue convertElement(simdjson::dom::element element) {
    if (hasInexactNumber_)
      return JsonValue();  // the conversion is given up: spare the rest
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
      case Type::ARRAY: {
        JsonValue::Array array;
        const simdjson::dom::array children = element.get_array().value_unsafe();
        array.reserve(children.size());
        for (const auto child : children)
          array.push_back(convertElement(child));
        return JsonValue(std::move(array));
      }
      case Type::OBJECT: {
        // Every member stays, in text order, so duplicate keys survive and
        // JsonValue::find() can give the first one.
        JsonValue::Object object;
        const simdjson::dom::object fields = element.get_object().value_unsafe();
        object.reserve(fields.size());
        for (const auto field : fields)
          object.emplace_back(std::string(field.key), convertElement(field.value));
        return JsonValue(std::move(object));
      }
      case Type::INT64:
        return JsonValue(std::int64_t{element.get_int64().value_unsafe()});
      case Type::UINT64:
        return numberText(element.get_uint64().value_unsafe());
      case Type::DOUBLE:
        hasInexactNumber_ = true;
        break;
      case Type::STRING:
        return JsonValue(std::string(element.get_string().value_unsafe()));
      case Type::BOOL:
        return JsonValue(bool{element.get_bool().value_unsafe()});
      case Type::NULL_VALUE:
        break;
    }
    return JsonValue();
  }

  bool hasInexactNumber_ = false;
};

// One parser per thread, kept between calls: setting up a parser's buffers costs more than
// parsing the small documents the driver reads. The buffers grow to the largest document
// seen, so a parser that a large document enlarged is replaced afterwards.
constexpr std::size_t kKeptCapacity = std::size_t{64} * 1024;

template <class Kept>
struct TrimAfterUse {
  Kept& kept;
  Kept (*fresh)() = [] {
    return Kept();
  };
  ~TrimAfterUse() {
    if (kept.capacity() > kKeptCapacity)
      kept = fresh();
  }
};

// The common case: no value when the text holds a number that the DOM parser refuses
// (beyond the range of int64, uint64 or double, or outside the grammar) or can only round.
internal::DomParse parseWithDom(std::string_view text) {
  thread_local simdjson::dom::parser parser;
  const TrimAfterUse<simdjson::dom::parser> trim{parser};
  simdjson::dom::element root;
  // The parser copies the text into its own padded buffer.
  if (const auto error = parser.parse(text.data(), text.size(), true).get(root)) {
    if (error == simdjson::NUMBER_ERROR)
      return {.value = std::nullopt, .hasRefusedANumber = true};
    failNotJson(error);
  }
  return {.value = DomConverter().convert(root), .hasRefusedANumber = false};
}

// An On-Demand parser with room for the deepest text the walk reads. Its depth matters only
// to simdjson's development checks (on in unoptimized builds), which count the document as
// a level and mark where an object starts before seeing it empty: an empty object inside
// 1,023 filled containers needs one level more than the default.
ondemand::parser onDemandParser() {
  ondemand::parser parser;
  if (parser.allocate(0, simdjson::DEFAULT_MAX_DEPTH + 1) != simdjson::SUCCESS)
    throw std::bad_alloc();
  return parser;
}

JsonValue parseOnDemand(std::string_view text) {
  thread_local ondemand::parser parser = onDemandParser();
  thread_local std::string buffer;
  const TrimAfterUse<ondemand::parser> trimParser{parser, onDemandParser};
  const TrimAfterUse<std::string> trimBuffer{buffer};
  // The parser reads a little past the end of the text, so it gets a padded copy.
  buffer.assign(text);
  buffer.append(simdjson::SIMDJSON_PADDING, '\0');
  ondemand::document document = take(parser.iterate(buffer.data(), text.size(), buffer.size()));
  return OnDemandConverter().convertDocument(document,
                                             std::string_view(buffer.data(), text.size()));
}

std::string_view kindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::Null:
      return "null";
    case JsonValue::Kind::Bool:
      return "a boolean";
    case JsonValue::Kind::Int64:
    case JsonValue::Kind::NumberText:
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

enum class Whole { Fits, NotWhole, OutOfRange };

// An exponent's value, held at a bound far beyond any that could matter, so that a
// thousand-digit exponent neither overflows nor takes long.
std::int64_t exponentValue(std::string_view text) {
  constexpr std::int64_t kBound = 1'000'000'000'000'000;
  const bool isNegative = text.starts_with('-');
  if (text.starts_with('-') || text.starts_with('+'))
    text.remove_prefix(1);
  std::int64_t value = 0;
  for (const char c : text) {
    value = value * 10 + (c - '0');
    if (value >= kBound)
      return isNegative ? -kBound : kBound;
  }
  return isNegative ? -value : value;
}

// Decides on the decimal text itself whether a JSON number is a whole number in the
// signed 64-bit range, so no rounding through a double can make 2.0000000000000001 whole
// or push 9223372036854775807.0 out of range.
Whole toInt64(std::string_view text, std::int64_t& result) {
  const bool isNegative = text.starts_with('-');
  if (isNegative)
    text.remove_prefix(1);
  const std::size_t exponentAt = text.find_first_of("eE");
  const std::int64_t exponent =
      exponentAt == std::string_view::npos ? 0 : exponentValue(text.substr(exponentAt + 1));
  const std::string_view mantissa = text.substr(0, exponentAt);
  const std::size_t pointAt = mantissa.find('.');
  // The value is the digits of `head` then `tail`, times 10 to the power `scale`.
  std::string_view head = mantissa.substr(0, pointAt);
  std::string_view tail = pointAt == std::string_view::npos ? "" : mantissa.substr(pointAt + 1);
  std::int64_t scale = exponent - static_cast<std::int64_t>(tail.size());
  if (head == "0") {  // the grammar allows no other leading zero
    head = {};
    tail.remove_prefix(std::min(tail.find_first_not_of('0'), tail.size()));
  }
  const auto dropTrailingZeros = [&scale](std::string_view& digits) {
    while (digits.ends_with('0')) {
      digits.remove_suffix(1);
      ++scale;
    }
  };
  dropTrailingZeros(tail);
  if (tail.empty())
    dropTrailingZeros(head);
  result = 0;
  if (head.empty() && tail.empty())
    return Whole::Fits;  // zero, whatever its sign and exponent
  // Without trailing zeros, a negative scale leaves a fraction.
  if (scale < 0)
    return Whole::NotWhole;
  constexpr std::int64_t kMaxDigits = 19;  // 2^63 has 19 digits
  if (static_cast<std::int64_t>(head.size() + tail.size()) + scale > kMaxDigits)
    return Whole::OutOfRange;
  std::uint64_t magnitude = 0;
  for (const std::string_view part : {head, tail})
    for (const char c : part)
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  for (std::int64_t i = 0; i < scale; ++i)
    magnitude *= 10;
  constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;
  if (magnitude > kMaxMagnitude - (isNegative ? 0 : 1))
    return Whole::OutOfRange;
  result =
      isNegative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return Whole::Fits;
}

}  // namespace

JsonValue parseJson(std::string_view text) {
  if (internal::DomParse dom = parseWithDom(text); dom.value)
    return std::move(*dom.value);
  return parseOnDemand(text);
}

internal::DomParse internal::parseJsonWithDom(std::string_view text) { return parseWithDom(text); }

JsonValue internal::parseJsonExactly(std::string_view text) { return parseOnDemand(text); }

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
  if (value_->kind() == JsonValue::Kind::Int64)
    return value_->asInt64();
  expect(JsonValue::Kind::NumberText, "an integer");
  const std::string& text = value_->numberText();
  std::int64_t result = 0;
  switch (toInt64(text, result)) {
    case Whole::Fits:
      break;
    case Whole::NotWhole:
      fail(JsonErrorKind::DataCorrupted, "Number " + text + " is not a whole number");
    case Whole::OutOfRange:
      fail(JsonErrorKind::DataCorrupted,
           "Number " + text + " does not fit in a signed 64-bit integer");
  }
  return result;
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
