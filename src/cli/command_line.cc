#include "cli/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

namespace drv {
namespace {

// The command line takes few, fixed values and its messages are fixed too, so the parser
// is a table of options and a single left-to-right scan.

constexpr std::string_view kCommandName = "tarvik-lift-drv";

struct PositionalSpec {
  std::string_view shownName;
  std::string_view help;
};

constexpr std::array<PositionalSpec, 3> kPositionals = {{
    {"<address>", "Full URL of Tarvik server"},
    {"<user>", "User"},
    {"<password>", "password"},
}};
constexpr std::size_t kPasswordPosition = 2;

// Stores a value in the command; false when the text does not convert.
using ApplyValue = bool (*)(Entrypoint&, std::string_view);

struct OptionDefinition {
  std::string_view shortName;  // empty when the option has none
  std::string_view longName;   // empty when the option has none
  std::string_view valueName;
  std::string_view help;
  std::string_view defaultText;  // shown in the help; empty when there is no default
  bool listsLevels;              // the help lists the log level names
  ApplyValue apply;
};

std::optional<std::int64_t> parseInt64(std::string_view text) {
  // One optional sign, then digits only: no blanks, no second sign.
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-'))
    digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // from_chars takes a minus but no plus sign.
  if (text.starts_with('+'))
    text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

const std::array<OptionDefinition, 5> kOptions = {{
    {"-i", "--interval", "interval", "Pull interval in seconds", "1", false,
     [](Entrypoint& e, std::string_view v) {
       const auto seconds = parseInt64(v);
       if (seconds)
         e.interval = *seconds;
       return seconds.has_value();
     }},
    {"-c", "--config-file", "config-file", "Configuration file path", "tarvik-lift-drv.json", false,
     [](Entrypoint& e, std::string_view v) {
       e.configFile = v;
       return true;
     }},
    {"-w", "", "w", "Wait for \"info\" message to start monitoring", "true", false,
     [](Entrypoint& e, std::string_view v) {
       if (v != "true" && v != "false")
         return false;
       e.waitForInfo = v == "true";
       return true;
     }},
    {"", "--log-level", "log-level", "Log level", "critical", true,
     [](Entrypoint& e, std::string_view v) {
       const auto level = logLevelFromName(lowered(v));
       if (level)
         e.logLevel = *level;
       return level.has_value();
     }},
    {"", "--log-file", "log-file", "Name of log file to use. If not provided will use stdout", "",
     false,
     [](Entrypoint& e, std::string_view v) {
       e.logFile = std::string(v);
       return true;
     }},
}};

bool isHelpFlag(std::string_view argument) { return argument == "-h" || argument == "--help"; }
constexpr std::string_view kVersionFlag = "--version";
constexpr std::string_view kEndOfOptions = "--";

// A dash followed by anything is an option (or "--"); a lone "-" is a value.
bool looksLikeOption(std::string_view argument) {
  return argument.size() > 1 && argument.front() == '-';
}

const OptionDefinition* findOption(std::string_view name) {
  for (const auto& option : kOptions) {
    if (name == option.shortName || name == option.longName)
      return &option;
  }
  return nullptr;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string optionWithValueName(std::string_view typedName, const OptionDefinition& option) {
  return std::string(typedName) + " <" + std::string(option.valueName) + ">";
}

std::string levelNames(std::string_view separator) {
  std::string names;
  for (const LogLevel level : kAllLogLevels) {
    if (!names.empty())
      names += separator;
    names += logLevelName(level);
  }
  return names;
}

// One option as given: how it was typed and its value text.
struct GivenOption {
  const OptionDefinition* definition;
  std::string_view typedName;
  std::string_view value;
};

struct Positional {
  std::string_view text;
  std::size_t index;  // in the arguments
};

// Sorts the arguments into positionals and options with their values. Throws UsageError
// for the first argument, from the left, that is no known option, lacks its value or is
// one positional too many.
void sortArguments(const std::vector<std::string_view>& arguments,
                   std::vector<Positional>& positionals, std::vector<GivenOption>& options) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (!optionsEnded && argument == kEndOfOptions) {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || !looksLikeOption(argument)) {
      if (positionals.size() == kPositionals.size())
        throw UsageError("Unexpected argument " + quoted(argument));
      positionals.push_back({argument, i});
      continue;
    }
    // Only long names take a value joined by "=": "--interval=-5".
    std::string_view name = argument;
    std::optional<std::string_view> joinedValue;
    if (argument.starts_with("--")) {
      if (const auto equals = argument.find('='); equals != std::string_view::npos) {
        name = argument.substr(0, equals);
        joinedValue = argument.substr(equals + 1);
      }
    }
    const OptionDefinition* option = findOption(name);
    if (option == nullptr)
      throw UsageError("Unknown option " + quoted(argument));
    if (joinedValue) {
      options.push_back({option, name, *joinedValue});
      continue;
    }
    if (i + 1 == arguments.size() || looksLikeOption(arguments[i + 1]))
      throw UsageError("Missing value for " + quoted(optionWithValueName(name, *option)));
    options.push_back({option, name, arguments[++i]});
  }
  if (positionals.size() < kPositionals.size()) {
    throw UsageError("Missing expected argument " +
                     quoted(kPositionals[positionals.size()].shownName));
  }
}

[[noreturn]] void throwInvalidValue(std::string_view value, std::string_view shownName,
                                    bool listsLevels) {
  std::string message = "The value " + quoted(value) + " is invalid for " + quoted(shownName);
  if (listsLevels)
    message += ". Please provide one of the following:\n  - " + levelNames("\n  - ");
  throw UsageError(message);
}

// The left column of the help, padded so the texts line up; a long one gets a line of
// its own.
void appendHelpRow(std::string& text, std::string_view label, std::string_view help) {
  constexpr std::size_t kLabelWidth = 24;
  text += "  ";
  text += label;
  if (label.size() + 2 <= kLabelWidth)
    text += std::string(kLabelWidth - label.size(), ' ');
  else
    text += "\n" + std::string(kLabelWidth + 2, ' ');
  text += help;
  text += '\n';
}

std::string optionLabel(const OptionDefinition& option) {
  std::string label(option.shortName);
  if (!option.shortName.empty() && !option.longName.empty())
    label += ", ";
  label += option.longName;
  return label + " <" + std::string(option.valueName) + ">";
}

std::string optionHelp(const OptionDefinition& option) {
  std::string help(option.help);
  if (option.listsLevels)
    help += " (values: " + levelNames(", ") + "; default: " + std::string(option.defaultText) + ")";
  else if (!option.defaultText.empty())
    help += " (default: " + std::string(option.defaultText) + ")";
  return help;
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
  // Help and version answer whatever else the command line holds, as long as they stand
  // where options are read.
  const auto optionsEnd = std::ranges::find(arguments, kEndOfOptions);
  ParsedCommandLine result;
  if (std::any_of(arguments.begin(), optionsEnd, isHelpFlag)) {
    result.action = ParsedCommandLine::Action::ShowHelp;
    return result;
  }
  if (std::find(arguments.begin(), optionsEnd, kVersionFlag) != optionsEnd) {
    result.action = ParsedCommandLine::Action::ShowVersion;
    return result;
  }

  std::vector<Positional> positionals;
  std::vector<GivenOption> options;
  sortArguments(arguments, positionals, options);

  std::optional<Url> address = Url::parse(positionals[0].text);
  if (!address)
    throwInvalidValue(positionals[0].text, kPositionals[0].shownName, false);
  Entrypoint entrypoint(std::move(*address), std::string(positionals[1].text),
                        std::string(positionals[kPasswordPosition].text));
  // A repeated option keeps its last value.
  for (const auto& given : options) {
    if (!given.definition->apply(entrypoint, given.value)) {
      throwInvalidValue(given.value, optionWithValueName(given.typedName, *given.definition),
                        given.definition->listsLevels);
    }
  }
  result.entrypoint = std::move(entrypoint);
  result.passwordIndex = positionals[kPasswordPosition].index;
  return result;
}

std::string commandSynopsis() {
  std::string synopsis(kCommandName);
  for (const auto& positional : kPositionals)
    synopsis += " " + std::string(positional.shownName);
  for (const auto& option : kOptions) {
    const std::string_view name = option.longName.empty() ? option.shortName : option.longName;
    synopsis += " [" + optionWithValueName(name, option) + "]";
  }
  return synopsis;
}

std::string helpText() {
  std::string text = "USAGE: " + commandSynopsis() + "\n\nARGUMENTS:\n";
  for (const auto& positional : kPositionals)
    appendHelpRow(text, positional.shownName, positional.help);
  text += "\nOPTIONS:\n";
  for (const auto& option : kOptions)
    appendHelpRow(text, optionLabel(option), optionHelp(option));
  appendHelpRow(text, kVersionFlag, "Show the version.");
  appendHelpRow(text, "-h, --help", "Show help information.");
  return text;
}

std::string usageErrorText(const UsageError& error) {
  return "Error: " + std::string(error.what()) + "\nUsage: " + commandSynopsis() + "\n  See '" +
         std::string(kCommandName) + " --help' for more information.\n";
}

void wipeArgument(char* argument) { std::memset(argument, 0, std::strlen(argument)); }

}  // namespace drv
