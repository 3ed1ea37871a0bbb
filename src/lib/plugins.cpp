#include "lib/plugins.hpp"

#include <array>

#include "lib/app_config.hpp"
#include "log/log.hpp"

namespace vorna::shell {
namespace {

using Answer = commands::Answer;

std::string_view short_name(std::string_view name) {
  const auto bar = name.find('|');
  return bar == std::string_view::npos ? name : name.substr(bar + 1);
}

std::string invalid(std::string_view key, std::string_view command, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

const nlohmann::json* member(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto found = args.find(key);
  return found == args.end() ? nullptr : &*found;
}

std::expected<std::string, std::string> event_argument(const PluginCall& call) {
  auto event = string_argument(call.args, "event", short_name(call.name));
  if (event && !valid_event_name(*event))
    return std::unexpected(invalid("event", short_name(call.name),
                                   "an event name holds only letters, digits, `-`, `/`, `:` and `_`"));
  return event;
}

Answer listen(const PluginCall& call) {
  auto event = event_argument(call);
  if (!event) return std::unexpected(event.error());
  auto handler = number_argument(call.args, "handler", short_name(call.name));
  if (!handler) return std::unexpected(handler.error());
  return call.events.listen(*std::move(event), *handler);
}

Answer unlisten(const PluginCall& call) {
  auto event = event_argument(call);
  if (!event) return std::unexpected(event.error());
  auto id = number_argument(call.args, "eventId", short_name(call.name));
  if (!id) return std::unexpected(id.error());
  call.events.unlisten(*event, *id);
  return nullptr;
}

Answer emit(const PluginCall& call) {
  auto event = event_argument(call);
  if (!event) return std::unexpected(event.error());
  const nlohmann::json* payload = member(call.args, "payload");
  call.events.emit(*event, payload != nullptr ? *payload : nlohmann::json());
  return nullptr;
}

// One window: an emit to any target that can name it reaches the same listeners as emit.
Answer emit_to(const PluginCall& call) {
  const nlohmann::json* target = member(call.args, "target");
  if (target == nullptr) return std::unexpected(invalid("target", short_name(call.name), "command emit_to missing required key target"));
  const bool ours = target->is_string() ? target->get_ref<const std::string&>() == main_window.label
                                        : target->is_object() && target->value("kind", "") == "Any";
  if (!ours) return nullptr;
  return emit(call);
}

Answer get_current(const PluginCall& call) { return call.links.current(); }

Answer get_offers(const PluginCall& call) {
  nlohmann::json waiting = call.links.offers().waiting();
  log::target("vorna::shell")->debug("The page asked for the link offers: {} waiting", waiting.size());
  return waiting;
}

// The address to add when the answer is "add", null otherwise: the page adds only what the
// shell hands back, once.
Answer answer_offer(const PluginCall& call) {
  auto id = number_argument(call.args, "id", short_name(call.name));
  if (!id) return std::unexpected(id.error());
  const nlohmann::json* add = member(call.args, "add");
  if (add == nullptr || !add->is_boolean())
    return std::unexpected(invalid("add", short_name(call.name), "expected a boolean"));
  const auto url = call.links.offers().answer(*id, add->get<bool>());
  if (!url) return nullptr;
  return *url;
}

bool scope_allows(const PluginCall& call, const std::string& url) {
  for (const acl::AccessEntry& entry : call.entries) {
    if (!entry.scope) continue;
    auto scope = call.table.scopes.find(*entry.scope);
    if (scope == call.table.scopes.end()) continue;
    const auto matches = [&](const nlohmann::json& value) {
      const nlohmann::json* pattern = member(value, "url");
      return pattern != nullptr && pattern->is_string() && acl::glob_match(pattern->get_ref<const std::string&>(), url);
    };
    bool denied = false;
    for (const auto& value : scope->second.deny) denied = denied || matches(value);
    if (denied) continue;
    for (const auto& value : scope->second.allow)
      if (matches(value)) return true;
  }
  return false;
}

Answer open(const PluginCall& call) {
  auto path = string_argument(call.args, "path", short_name(call.name));
  if (!path) return std::unexpected(path.error());
  if (const nlohmann::json* with = member(call.args, "with"); with != nullptr && !with->is_null())
    return std::unexpected(invalid("with", short_name(call.name), "only the default handler opens addresses"));
  if (!scope_allows(call, *path)) return std::unexpected("The address " + *path + " may not be opened");
  if (!call.open_url) return std::unexpected(std::string("Opening addresses is not available"));
  if (auto opened = call.open_url(*path); !opened) return std::unexpected(opened.error());
  return nullptr;
}

struct PluginRow {
  std::string_view name;
  Answer (*run)(const PluginCall&);
};

constexpr std::array<PluginRow, 8> implemented{{
    {"plugin:event|listen", listen},
    {"plugin:event|unlisten", unlisten},
    {"plugin:event|emit", emit},
    {"plugin:event|emit_to", emit_to},
    {"plugin:deep-link|get_current", get_current},
    {"plugin:deep-link|get_offers", get_offers},
    {"plugin:deep-link|answer_offer", answer_offer},
    {"plugin:shell|open", open},
}};

}  // namespace

std::expected<std::string, std::string> string_argument(const nlohmann::json& args, std::string_view key,
                                                        std::string_view command) {
  const nlohmann::json* value = member(args, key);
  if (value == nullptr)
    return std::unexpected(invalid(key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
  if (!value->is_string()) return std::unexpected(invalid(key, command, "expected a string"));
  return value->get<std::string>();
}

std::expected<std::uint32_t, std::string> number_argument(const nlohmann::json& args, std::string_view key,
                                                          std::string_view command) {
  const nlohmann::json* value = member(args, key);
  if (value == nullptr)
    return std::unexpected(invalid(key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() > 0xffffffffu)
    return std::unexpected(invalid(key, command, "expected an integer from 0 to 4294967295"));
  return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

Answer run_plugin_command(const PluginCall& call) {
  for (const PluginRow& row : implemented)
    if (row.name == call.name) return row.run(call);
  return std::unexpected("Command " + std::string(call.name) + " is not available");
}

}  // namespace vorna::shell
