#pragma once

// The plugin commands the shell answers itself. Every other plugin command the access table
// allows answers "Command {name} is not available".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/invocation.hpp"
#include "lib/acl.hpp"
#include "lib/bridge.hpp"

namespace vorna::shell {

struct PluginCall {
  std::string_view name;  // "plugin:event|listen"
  const nlohmann::json& args;
  const std::vector<acl::AccessEntry>& entries;  // the access entries that allowed the call
  const acl::ResolvedTable& table;
  EventHub& events;
  DeepLinks& links;
  const UrlOpener& open_url;
};

// The plugin's answer: a value or a message.
commands::Answer run_plugin_command(const PluginCall& call);

// Reads of the plugin commands' arguments, with the dispatcher's wording for what is wrong.
std::expected<std::string, std::string> string_argument(const nlohmann::json& args, std::string_view key,
                                                        std::string_view command);
std::expected<std::uint32_t, std::string> number_argument(const nlohmann::json& args, std::string_view key,
                                                          std::string_view command);

}  // namespace vorna::shell
