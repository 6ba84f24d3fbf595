// The renderer of the structural dump. Every node kind is written by one function below;
// a child's text is rendered on its own and then indented as a block, so nesting needs no
// indentation state.
#include "logging/dump.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace drv {

namespace {

std::string render(const DumpNode& node, bool isNested, bool isLabelled);

// Every line of `text` with two more spaces in front, empty lines included.
std::string indented(std::string_view text) {
  std::string out = "  ";
  for (char c : text) {
    out += c;
    if (c == '\n')
      out += "  ";
  }
  return out;
}

// True for nodes that have fields, payload or elements of their own; a lone child without
// them may stay on its parent's line.
bool hasContent(const DumpNode& node) {
  switch (node.kind()) {
    case DumpNode::Kind::Scalar:
    case DumpNode::Kind::Text:
      return false;
    case DumpNode::Kind::Variant:
      return node.hasPayload();
    default:
      return !node.children().empty();
  }
}

std::string renderChild(const DumpNode::Child& child) {
  std::string text;
  if (child.label) {
    text += *child.label;
    text += ": ";
  }
  text += render(child.node, true, child.label.has_value());
  return text;
}

// The children between `open` and `close`, one per line, each indented by two spaces.
std::string multiLineBlock(const std::vector<DumpNode::Child>& children, std::string_view open,
                           std::string_view close) {
  std::string out(open);
  if (children.empty())
    return out.append(close);
  out += '\n';
  for (std::size_t i = 0; i < children.size(); ++i) {
    out += indented(renderChild(children[i]));
    out += i + 1 < children.size() ? ",\n" : "\n";
  }
  return out.append(close);
}

// Fields of a structure, payload of a variant, elements of a tuple: a single child without
// content of its own stays on the line unless its text spans lines.
std::string fieldBlock(const std::vector<DumpNode::Child>& children) {
  if (children.size() == 1 && !hasContent(children.front().node)) {
    const std::string text = renderChild(children.front());
    if (text.find('\n') == std::string::npos)
      return "(" + text + ")";
  }
  return multiLineBlock(children, "(", ")");
}

// The longest run of '#' directly after an occurrence of `quote` in `text` (0 when none).
int longestHashRunAfter(std::string_view text, std::string_view quote) {
  int longest = 0;
  for (std::size_t at = text.find(quote); at != std::string_view::npos;
       at = text.find(quote, at + 1)) {
    std::size_t end = at + quote.size();
    while (end < text.size() && text[end] == '#')
      ++end;
    longest = std::max(longest, static_cast<int>(end - at - quote.size()));
  }
  return longest;
}

void appendCodeEscape(std::string& out, unsigned code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%X}", code);
  out += buffer;
}

// A one-line text without quotes or backslashes: quoted, control characters escaped.
std::string escapedText(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\0') {
      out += "\\0";
    } else if (byte == '\'') {
      out += "\\'";
    } else if (byte < 0x20 || byte == 0x7F) {
      appendCodeEscape(out, byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control character, U+0080 to U+009F, in its two-byte UTF-8 form.
      appendCodeEscape(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
  return out;
}

std::string renderText(std::string_view text, bool isLabelled) {
  if (text.find('\n') == std::string_view::npos) {
    if (text.find_first_of("\"\\") == std::string_view::npos)
      return escapedText(text);
    // Written raw: enough '#' around the quotes that no quote inside can end the text.
    const std::string hashes(static_cast<std::size_t>(longestHashRunAfter(text, "\"") + 1), '#');
    return hashes + '"' + std::string(text) + '"' + hashes;
  }
  std::size_t hashCount = 0;
  if (text.find('\\') != std::string_view::npos || text.find(R"(""")") != std::string_view::npos)
    hashCount = static_cast<std::size_t>(longestHashRunAfter(text, R"(""")") + 1);
  const std::string hashes(hashCount, '#');
  std::string out = hashes + R"(""")" + '\n';
  out += isLabelled ? indented(text) : std::string(text);
  out += '\n';
  if (isLabelled)
    out += "  ";
  return out + R"(""")" + hashes;
}

std::string render(const DumpNode& node, bool isNested, bool isLabelled) {
  switch (node.kind()) {
    case DumpNode::Kind::Scalar:
      return node.value();
    case DumpNode::Kind::Text:
      return renderText(node.value(), isLabelled);
    case DumpNode::Kind::Optional:
      return render(node.children().front().node, isNested, isLabelled);
    case DumpNode::Kind::Structure:
      return node.typeName() + fieldBlock(node.children());
    case DumpNode::Kind::Tuple:
      return fieldBlock(node.children());
    case DumpNode::Kind::Variant: {
      std::string out = isNested ? std::string() : node.typeName();
      out += '.';
      out += node.value();
      if (node.hasPayload())
        out += fieldBlock(node.children());
      return out;
    }
    case DumpNode::Kind::List:
    case DumpNode::Kind::Map:
      if (node.children().empty())
        return node.kind() == DumpNode::Kind::List ? "[]" : "[:]";
      return multiLineBlock(node.children(), "[", "]");
    case DumpNode::Kind::Set:
      return multiLineBlock(node.children(), "Set([", "])");
  }
  return {};
}

// A printable log value that holds a dump node and renders it whenever asked.
class DumpBox : public Printable {
 public:
  explicit DumpBox(DumpNode value) : value_(std::move(value)) {}
  std::string description() const override { return dumpText(value_); }

 private:
  DumpNode value_;
};

}  // namespace

DumpNode DumpNode::scalar(std::string text) {
  DumpNode node;
  node.kind_ = Kind::Scalar;
  node.value_ = std::move(text);
  return node;
}

DumpNode DumpNode::some(DumpNode value) {
  DumpNode node;
  node.kind_ = Kind::Optional;
  node.children_.push_back({std::nullopt, std::move(value)});
  return node;
}

DumpNode DumpNode::text(std::string text) {
  DumpNode node;
  node.kind_ = Kind::Text;
  node.value_ = std::move(text);
  return node;
}

DumpNode DumpNode::structure(std::string typeName, std::vector<Child> fields) {
  DumpNode node;
  node.kind_ = Kind::Structure;
  node.typeName_ = std::move(typeName);
  node.children_ = std::move(fields);
  return node;
}

DumpNode DumpNode::variant(std::string typeName, std::string caseName) {
  return variant(std::move(typeName), std::move(caseName), {}, false);
}

DumpNode DumpNode::variant(std::string typeName, std::string caseName, std::vector<Child> payload,
                           bool hasPayload) {
  DumpNode node;
  node.kind_ = Kind::Variant;
  node.typeName_ = std::move(typeName);
  node.value_ = std::move(caseName);
  node.hasPayload_ = hasPayload || !payload.empty();
  node.children_ = std::move(payload);
  return node;
}

DumpNode DumpNode::list(std::vector<DumpNode> elements) {
  DumpNode node;
  node.kind_ = Kind::List;
  node.children_.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i)
    node.children_.push_back({"[" + std::to_string(i) + "]", std::move(elements[i])});
  return node;
}

DumpNode DumpNode::map(std::vector<std::pair<DumpNode, DumpNode>> entries) {
  DumpNode node;
  node.kind_ = Kind::Map;
  node.children_.reserve(entries.size());
  for (auto& [key, value] : entries)
    node.children_.push_back({render(key, true, false), std::move(value)});
  std::stable_sort(node.children_.begin(), node.children_.end(),
                   [](const Child& a, const Child& b) { return *a.label < *b.label; });
  return node;
}

DumpNode DumpNode::set(std::vector<DumpNode> elements) {
  std::vector<std::pair<std::string, DumpNode>> keyed;
  keyed.reserve(elements.size());
  for (auto& element : elements)
    keyed.emplace_back(render(element, true, false), std::move(element));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  DumpNode node;
  node.kind_ = Kind::Set;
  for (auto& entry : keyed)
    node.children_.push_back({std::nullopt, std::move(entry.second)});
  return node;
}

DumpNode DumpNode::tuple(std::vector<Child> elements) {
  DumpNode node;
  node.kind_ = Kind::Tuple;
  node.children_ = std::move(elements);
  return node;
}

std::string dumpText(const DumpNode& node) { return render(node, false, false); }

DumpNode dumpNode(const std::string& text) { return DumpNode::text(text); }
DumpNode dumpNode(const char* text) { return DumpNode::text(text); }
DumpNode dumpNode(std::int64_t number) { return DumpNode::scalar(std::to_string(number)); }
DumpNode dumpNode(bool value) { return DumpNode::scalar(value ? "true" : "false"); }

DumpNode dumpNode(const std::exception_ptr& failure) {
  if (!failure)
    return DumpNode::nil();
  try {
    std::rethrow_exception(failure);
  } catch (const DumpableError& error) {
    return error.dumpNode();
  } catch (const CancellationError&) {
    // It lives below logging, so its node is made here; it has no fields.
    return DumpNode::structure("CancellationError", {});
  } catch (...) {
    return DumpNode::text(describe(std::current_exception()));
  }
}

LogValue dumpValue(DumpNode node) {
  return LogValue(std::make_shared<const DumpBox>(std::move(node)));
}

}  // namespace drv
