#include "logging/function_name.h"

namespace drv {

namespace {

constexpr std::string_view kOperator = "operator";

bool isIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool startsAt(std::string_view text, std::size_t at, std::string_view prefix) {
  return at <= text.size() && text.substr(at).starts_with(prefix);
}

// True where the word "operator" stands at `at`, not a longer identifier.
bool isOperatorAt(std::string_view text, std::size_t at) {
  const std::size_t end = at + kOperator.size();
  return startsAt(text, at, kOperator) && (end == text.size() || !isIdentifierChar(text[end]));
}

// Index just past the bracket group that opens at `open`; brackets of every kind nest.
// The end of `text` when the group is not closed.
std::size_t skipGroup(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    switch (text[i]) {
      case '(':
      case '<':
      case '[':
      case '{':
        ++depth;
        break;
      case ')':
      case '>':
      case ']':
      case '}':
        if (--depth == 0)
          return i + 1;
        break;
      default:
        break;
    }
  }
  return text.size();
}

// Cuts the template arguments both compilers append: " [with T = int]" (GCC) or
// " [T = int]" (Clang). A signature never ends in ']' otherwise but for an array return
// type, which has no blank before its bracket.
std::string_view withoutTemplateSuffix(std::string_view text) {
  if (!text.ends_with(']'))
    return text;
  for (std::size_t i = text.find(" ["); i != std::string_view::npos; i = text.find(" [", i + 1)) {
    if (skipGroup(text, i + 1) == text.size())
      return text.substr(0, i);
  }
  return text;
}

// Skips the '*' and '&' of a return type written before the name ("void *drv::f()") or of
// a declarator that returns a function pointer ("void (*drv::f(int))(int)").
std::size_t skipPointerMarks(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == '*' || text[at] == '&' || text[at] == ' '))
    ++at;
  return at;
}

// Index just past an operator's name; `at` is just past the word "operator".
std::size_t skipOperatorName(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == ' ') {
    // A conversion ("operator std::string", "operator void (*)(int)") or a word operator
    // ("operator new []"): everything up to the parameter list belongs to the name.
    while (at < text.size() && text[at] != '(') {
      if (text[at] == '<' || text[at] == '[')
        at = skipGroup(text, at);
      else
        ++at;
    }
    if (startsAt(text, at, "(*") || startsAt(text, at, "(&")) {
      at = skipGroup(text, at);  // the pointer to a function type, then its parameters
      if (at < text.size() && text[at] == '(')
        at = skipGroup(text, at);
    }
    return at;
  }
  if (startsAt(text, at, "()") || startsAt(text, at, "[]"))
    return at + 2;
  while (at < text.size() &&
         std::string_view("+-*/%^&|~!=<>,").find(text[at]) != std::string_view::npos)
    ++at;
  return at;
}

// Skips " const", " volatile", " &" and " &&" after a parameter list.
std::size_t skipQualifiers(std::string_view text, std::size_t at) {
  for (std::string_view qualifier : {" const", " volatile", " &&", " &"}) {
    if (startsAt(text, at, qualifier))
      return skipQualifiers(text, at + qualifier.size());
  }
  return at;
}

// Appends one component of the qualified name, giving lambdas and anonymous namespaces
// the same name under both compilers.
void appendComponent(std::string& name, std::string_view component) {
  constexpr std::string_view kClangLambda = "(anonymous class)";
  if (component == "operator()" &&
      (name == kClangLambda || name.ends_with("::(anonymous class)"))) {
    name.replace(name.size() - kClangLambda.size(), kClangLambda.size(), "<lambda>");
    return;
  }
  if (!name.empty())
    name += "::";
  if (component.starts_with("<lambda"))
    name += "<lambda>";
  else if (component == "(anonymous namespace)")
    name += "{anonymous}";
  else
    name += component;
}

}  // namespace

std::string functionName(std::string_view signature) {
  const std::string_view text = withoutTemplateSuffix(signature);
  std::string name;
  std::size_t start = 0;  // where the current component begins
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ') {
      // What came before was the return type or a specifier such as "static".
      name.clear();
      i = start = skipPointerMarks(text, i);
    } else if (c == ':' && startsAt(text, i, "::")) {
      appendComponent(name, text.substr(start, i - start));
      i = start = i + 2;
    } else if (i == start && isOperatorAt(text, i)) {
      i = skipOperatorName(text, i + kOperator.size());
    } else if (c == '(' && i == start) {
      if (startsAt(text, i + 1, "*") || startsAt(text, i + 1, "&")) {
        name.clear();  // the declarator of a returned function pointer holds the name
        i = start = skipPointerMarks(text, i + 1);
      } else {
        i = skipGroup(text, i);  // "(anonymous namespace)", "(anonymous class)"
      }
    } else if (c == '(' && text.substr(start, i - start) == "decltype") {
      i = skipGroup(text, i);  // a return type, "decltype(auto)"
    } else if (c == '(') {
      // The parameter list. When "::" follows, the function only encloses a local lambda
      // or class, and the name goes on.
      appendComponent(name, text.substr(start, i - start));
      i = skipQualifiers(text, skipGroup(text, i));
      if (!startsAt(text, i, "::"))
        return name;
      i = start = i + 2;
    } else if (c == '<' || c == '[' || c == '{') {
      i = skipGroup(text, i);
    } else {
      ++i;
    }
  }
  if (start < text.size())
    appendComponent(name, text.substr(start));
  return name;
}

}  // namespace drv
