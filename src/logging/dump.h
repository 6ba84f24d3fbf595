#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "logging/log_value.h"

namespace drv {

struct DumpChild;

// The shape of a value for the structural dump: its type, its fields and their values,
// nested. Types make their node with a free function `DumpNode dumpNode(const T&)` found by
// argument-dependent lookup; one renderer (dumpText) turns any node into the dump text.
class DumpNode {
 public:
  enum class Kind { Scalar, Text, Structure, Variant, List, Map, Set, Tuple, Optional };
  using Child = DumpChild;

  // A number, a boolean or "nil": written as the text given.
  static DumpNode scalar(std::string text);
  static DumpNode nil();
  // An optional value that holds `value`: written as `value`, but counted as a value with
  // content of its own, so a lone optional field or payload holding a value goes on lines
  // of its own.
  static DumpNode some(DumpNode value);
  // A text: quoted, "#"-delimited or triple-quoted by its content.
  static DumpNode text(std::string text);
  // TypeName(field: value, ...).
  static DumpNode structure(std::string typeName, std::vector<Child> fields);
  // A case of a tagged variant: "Type.case" at the top, ".case" when nested, then the
  // payload in parentheses when there is one (a non-empty `payload`, or `hasPayload` for a
  // case whose payload holds nothing).
  static DumpNode variant(std::string typeName, std::string caseName, std::vector<Child> payload,
                          bool hasPayload = false);
  // A case without payload. An overload, not a default argument: clang cannot build the
  // empty list while Child is still incomplete.
  static DumpNode variant(std::string typeName, std::string caseName);
  // Elements labelled [0], [1], ...
  static DumpNode list(std::vector<DumpNode> elements);
  // Entries labelled with the dump of their key, ordered by those texts.
  static DumpNode map(std::vector<std::pair<DumpNode, DumpNode>> entries);
  // Elements without labels, ordered by their texts.
  static DumpNode set(std::vector<DumpNode> elements);
  static DumpNode tuple(std::vector<Child> elements);

  Kind kind() const { return kind_; }
  const std::string& typeName() const { return typeName_; }
  const std::string& value() const { return value_; }  // scalar or text, or the case name
  // Fields, payload or elements; map entries carry their key's dump text as label.
  const std::vector<Child>& children() const { return children_; }
  bool hasPayload() const { return hasPayload_; }

 private:
  Kind kind_ = Kind::Scalar;
  std::string typeName_;
  std::string value_;
  std::vector<Child> children_;
  bool hasPayload_ = false;
};

// A field, element or payload value, with its label when it has one.
struct DumpChild {
  std::optional<std::string> label;
  DumpNode node;
};

// Defined once DumpChild is complete: clang builds a DumpNode's children list where the
// body stands.
inline DumpNode DumpNode::nil() { return scalar("nil"); }

// The dump text of a node at the top level (no label, no indentation).
std::string dumpText(const DumpNode& node);

// Nodes of the plain types; a node stands for itself.
inline DumpNode dumpNode(const DumpNode& node) { return node; }
DumpNode dumpNode(const std::string& text);
DumpNode dumpNode(const char* text);  // a text, not a boolean
DumpNode dumpNode(std::int64_t number);
DumpNode dumpNode(bool value);
// Any other integer type, so that int or unsigned pick neither int64_t nor bool by chance.
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t>) DumpNode dumpNode(T number) {
  return DumpNode::scalar(std::to_string(number));
}
template <class T>
DumpNode dumpNode(const std::optional<T>& value) {
  return value ? DumpNode::some(dumpNode(*value)) : DumpNode::nil();
}
template <class T>
DumpNode dumpNode(const std::vector<T>& values) {
  std::vector<DumpNode> elements;
  elements.reserve(values.size());
  for (const auto& v : values)
    elements.push_back(dumpNode(v));
  return DumpNode::list(std::move(elements));
}

// A failure implements this to show its type and fields in a dump; any other failure is
// dumped as the text of its description.
class DumpableError {
 public:
  virtual ~DumpableError() = default;
  virtual DumpNode dumpNode() const = 0;
};
// A DumpableError's own node, CancellationError() for a cancellation, the text of its
// description for any other failure; nil for none.
DumpNode dumpNode(const std::exception_ptr& failure);

// A log metadata value that renders `node` as its dump text when a handler writes it.
LogValue dumpValue(DumpNode node);

// The structural dump of any value that has a dumpNode, as a log metadata value.
template <class T>
LogValue dump(const T& value) {
  return dumpValue(dumpNode(value));
}

}  // namespace drv
