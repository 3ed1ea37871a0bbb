#pragma once

// Reading a call's arguments by the argument list of its command, with the texts the
// interface shows for a missing key, a value of the wrong form and a bytes payload.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/invocation.hpp"
#include "model/routing.hpp"
#include "model/settings.hpp"

namespace vorna::commands {

enum class ArgumentKind : std::uint8_t {
  text,           // a JSON string
  optional_text,  // a JSON string, or absent or null for none
  settings,       // the Settings reader (object or array of its fields)
  rules,          // an array of RoutingRule
};

// One argument of a command: its camelCase key and how its value is read.
struct ArgumentSpec {
  std::string_view key;
  ArgumentKind kind;
};

using ArgumentValue =
    std::variant<std::string, std::optional<std::string>, model::Settings, std::vector<model::RoutingRule>>;

// The values read for one call, looked up by key. Asking for a key the command does not
// declare, or as another kind, throws std::logic_error (a fault of the handler).
class Arguments {
 public:
  const std::string& text(std::string_view key) const;
  const std::optional<std::string>& optional_text(std::string_view key) const;
  const model::Settings& settings(std::string_view key) const;
  const std::vector<model::RoutingRule>& rules(std::string_view key) const;

  void add(std::string_view key, ArgumentValue value) { values_.emplace_back(key, std::move(value)); }

 private:
  const ArgumentValue& find(std::string_view key) const;
  std::vector<std::pair<std::string_view, ArgumentValue>> values_;
};

// "invalid args `{key}` for command `{command}`: {problem}"
std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view problem);

// Reads the arguments in list order; the first that cannot be read gives its message. Keys
// the list does not name are ignored. A payload that is not a JSON object has no keys.
std::expected<Arguments, std::string> read_arguments(std::string_view command, std::span<const ArgumentSpec> specs,
                                                     const Payload& payload);

}  // namespace vorna::commands
