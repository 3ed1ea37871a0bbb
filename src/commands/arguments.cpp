/*
 * Turns a call's payload into typed values by walking the command's argument list, then hands them
 * out by key. read_arguments looks up each entry in the JSON object, has read_value pick the
 * reader for its kind and stores the outcome in an Arguments. Input that cannot be read comes back
 * as an error string, while a handler that asks for an undeclared key or another kind gets an
 * exception.
 */
#include "commands/arguments.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "model/json_forms.hpp"

namespace vorna::commands {
namespace {

template <class T>
const T& get_as(const ArgumentValue& value, std::string_view key) {
  // The pointer form of get_if gives null on a mismatch instead of throwing, so the error can name
  // the key.
  const T* found = std::get_if<T>(&value);
  if (found == nullptr) throw std::logic_error("argument " + std::string(key) + " was read as another kind");
  return *found;
}

std::expected<ArgumentValue, std::string> read_value(ArgumentKind kind, const nlohmann::json& value) {
  // Each reader returns an expected of its own type; this moves either its error or its value into
  // the one common type.
  auto widen = [](auto read) -> std::expected<ArgumentValue, std::string> {
    if (!read) return std::unexpected(std::move(read.error()));
    return ArgumentValue(std::move(*read));
  };
  switch (kind) {
    case ArgumentKind::text: return widen(json::read_value<std::string>(value));
    case ArgumentKind::optional_text: return widen(json::read_value<std::optional<std::string>>(value));
    case ArgumentKind::settings: return widen(model::from_json_value<model::Settings>(value));
    case ArgumentKind::rules: return widen(model::from_json_value<std::vector<model::RoutingRule>>(value));
  }
  // Reached only if kind holds a number outside the enumerators, since every named case returns.
  throw std::logic_error("unknown argument kind");
}

}  // namespace

const ArgumentValue& Arguments::find(std::string_view key) const {
  // A linear search in the order of adding, so the first of two equal keys would win. The
  // reference points into values_, and a later add may invalidate it.
  for (const auto& [name, value] : values_) {
    if (name == key) return value;
  }
  throw std::logic_error("no argument " + std::string(key));
}

const std::string& Arguments::text(std::string_view key) const { return get_as<std::string>(find(key), key); }

const std::optional<std::string>& Arguments::optional_text(std::string_view key) const {
  return get_as<std::optional<std::string>>(find(key), key);
}

const model::Settings& Arguments::settings(std::string_view key) const {
  return get_as<model::Settings>(find(key), key);
}

const std::vector<model::RoutingRule>& Arguments::rules(std::string_view key) const {
  return get_as<std::vector<model::RoutingRule>>(find(key), key);
}

std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view problem) {
  std::string message = "invalid args `";
  message.append(key).append("` for command `").append(command).append("`: ").append(problem);
  return message;
}

std::expected<Arguments, std::string> read_arguments(std::string_view command, std::span<const ArgumentSpec> specs,
                                                     const Payload& payload) {
  Arguments arguments;
  // Comes before the payload check, so a command without arguments accepts any payload, bytes
  // included.
  if (specs.empty()) return arguments;
  if (std::holds_alternative<Bytes>(payload)) {
    // No key can be looked up in bytes, so the message names the first declared one, even if it is
    // optional.
    std::string key(specs.front().key);
    return std::unexpected(invalid_args_message(key, command,
                                                "command " + std::string(command) + " expected a value for key " +
                                                    key + " but the IPC call used a bytes payload"));
  }
  const nlohmann::json& object = std::get<nlohmann::json>(payload);
  for (const ArgumentSpec& spec : specs) {
    // Stays null both for an absent key and for a payload that is no object. An explicit JSON null
    // is found and goes to the reader.
    const nlohmann::json* value = nullptr;
    if (object.is_object()) {
      auto it = object.find(spec.key);
      if (it != object.end()) value = &*it;
    }
    if (value == nullptr) {
      if (spec.kind == ArgumentKind::optional_text) {
        // Stored as an empty entry rather than skipped, because optional_text would throw for a
        // key that was never added.
        arguments.add(spec.key, std::optional<std::string>());
        continue;
      }
      return std::unexpected(invalid_args_message(
          spec.key, command, "command " + std::string(command) + " missing required key " + std::string(spec.key)));
    }
    auto read = read_value(spec.kind, *value);
    if (!read) return std::unexpected(invalid_args_message(spec.key, command, read.error()));
    // Arguments keeps the key as a view, so the text behind the spec must outlive it.
    arguments.add(spec.key, std::move(*read));
  }
  return arguments;
}

}  // namespace vorna::commands
