#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace drv {

// An object that renders its own text when a handler writes it (the structural dump is one).
// The text is computed each time it is asked for.
class Printable {
 public:
  virtual ~Printable() = default;
  virtual std::string description() const = 0;
};

// One log metadata value: a text, a printable object, a list of values or a map of values.
class LogValue {
 public:
  using List = std::vector<LogValue>;
  using Map = std::map<std::string, LogValue, std::less<>>;

  LogValue(std::string text);                         // NOLINT: implicit by design
  LogValue(const char* text);                         // NOLINT
  LogValue(std::shared_ptr<const Printable> object);  // NOLINT
  LogValue(List list);                                // NOLINT
  LogValue(Map map);                                  // NOLINT

  // The value's text in a log line: texts as they are, printables by their description,
  // lists as ["a", "b"] with quoted and escaped elements, maps as ["k": "v"], empty map [:].
  std::string text() const;

 private:
  std::variant<std::string, std::shared_ptr<const Printable>, std::shared_ptr<const List>,
               std::shared_ptr<const Map>>
      value_;
};

using LogMetadata = std::map<std::string, LogValue, std::less<>>;

}  // namespace drv
