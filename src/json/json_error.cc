/*
 * Builds JsonError values and the escaping that keeps them ASCII. The public constructor runs the
 * path and explanation through asciiEscaped and hands them to the private Escaped-tagged
 * constructor, which composes what() through describe and pathText. kKindNames, indexed by the
 * kind's value, supplies both the words in what() and the case name in dumpNode. asciiEscaped
 * walks its text one UTF-8 sequence at a time with decodeAt.
 */
#include "json/json_error.h"

#include <array>
#include <cstdint>
#include <utility>

namespace drv {

namespace {

struct KindNames {
  std::string_view words;     // in a description
  std::string_view caseName;  // in a dump
};

constexpr std::array<KindNames, 4> kKindNames = {{
    {"Key not found", "keyNotFound"},
    {"Value not found", "valueNotFound"},
    {"Type mismatch", "typeMismatch"},
    {"Data corrupted", "dataCorrupted"},
}};

// The enumerator's value is the index, so the rows must follow JsonErrorKind's declaration order.
const KindNames& namesOf(JsonErrorKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

// "data.mask[1]": keys joined by dots, array positions (kept as "[1]") attached directly.
std::string pathText(const std::vector<std::string>& path) {
  std::string text;
  for (const auto& element : path) {
    // An element starting with '[' gets no dot: {"data","mask","[1]"} gives "data.mask[1]", and an
    // empty path gives an empty text.
    if (!text.empty() && !element.starts_with('['))
      text.push_back('.');
    text += element;
  }
  return text;
}

std::string describe(JsonErrorKind kind, const std::vector<std::string>& path,
                     const std::string& explanation) {
  std::string text(namesOf(kind).words);
  if (!path.empty())
    text += " at " + pathText(path);
  return text + ": " + explanation;
}

std::vector<std::string> escapedPath(std::vector<std::string> path) {
  for (auto& element : path)
    element = asciiEscaped(element);
  return path;
}

constexpr char32_t kReplacement = 0xfffd;

// Decodes the UTF-8 sequence at text[i]; returns the code point and its length in bytes,
// or U+FFFD and 1 for a byte that does not start a well-formed sequence.
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if (lead < 0x80)
    return {lead, 1};
  // A stray continuation byte falls to the replacement. So do 0xc0 and 0xc1, which could only
  // start overlong two-byte forms, and leads above 0xf4, which could only reach beyond U+10FFFF.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    cp = lead & 0x1f;
    minimum = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    cp = lead & 0x0f;
    minimum = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    cp = lead & 0x07;
    minimum = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  if (i + length > text.size())
    return {kReplacement, 1};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80)
      return {kReplacement, 1};
    cp = (cp << 6) | (byte(i + k) & 0x3f);
  }
  // Rejects overlong forms, values past U+10FFFF and UTF-16 surrogates: E0 80 80 decodes to 0,
  // below 0x800, so it fails. On any failure only the lead byte is consumed, so each following
  // byte is judged on its own.
  if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
    return {kReplacement, 1};
  return {cp, length};
}

}  // namespace

JsonError::JsonError(JsonErrorKind kind, std::vector<std::string> path, std::string explanation)
    : JsonError(kind, escapedPath(std::move(path)), asciiEscaped(explanation), Escaped{}) {}

// Base classes are built first, so describe reads path and explanation before they are moved into
// the members.
JsonError::JsonError(JsonErrorKind kind, std::vector<std::string> path, std::string explanation,
                     Escaped)
    : Error(describe(kind, path, explanation)),
      kind_(kind),
      path_(std::move(path)),
      explanation_(std::move(explanation)) {}

DumpNode JsonError::dumpNode() const {
  std::vector<DumpNode> pathNodes;
  for (const auto& element : path_)
    pathNodes.push_back(DumpNode::text(element));
  return DumpNode::structure(
      "JsonError",
      {
          {"kind", DumpNode::variant("JsonErrorKind", std::string(namesOf(kind_).caseName))},
          {"path", DumpNode::list(std::move(pathNodes))},
          {"explanation", DumpNode::text(explanation_)},
      });
}

std::string asciiEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, length] = decodeAt(text, i);
    i += length;
    // ASCII stays as received: the JSON writer escapes its control characters. NUL is the
    // exception, since what() would end the description there.
    if (cp != 0 && cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    std::string digits;
    for (char32_t rest = cp; rest != 0 || digits.empty(); rest >>= 4)
      digits.insert(digits.begin(), kHex[rest & 0xf]);
    out += "\\u{" + digits + "}";
  }
  return out;
}

}  // namespace drv
