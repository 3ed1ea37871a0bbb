#include "commands/table.hpp"

#include <array>

#include "commands/connection.hpp"
#include "commands/history.hpp"
#include "commands/latency.hpp"
#include "commands/servers.hpp"
#include "commands/settings.hpp"
#include "commands/subscriptions.hpp"
#include "commands/system.hpp"
#include "commands/transfer.hpp"

namespace vorna::commands {
namespace {

using enum ArgumentKind;

constexpr std::array<ArgumentSpec, 1> server_id{{{"serverId", text}}};
constexpr std::array<ArgumentSpec, 1> settings_argument{{{"settings", settings}}};
constexpr std::array<ArgumentSpec, 2> rules_and_route{{{"rules", rules}, {"defaultRoute", text}}};
constexpr std::array<ArgumentSpec, 1> core_argument{{{"core", text}}};
constexpr std::array<ArgumentSpec, 1> links_argument{{{"links", text}}};
constexpr std::array<ArgumentSpec, 2> url_and_name{{{"url", text}, {"name", optional_text}}};
constexpr std::array<ArgumentSpec, 1> subscription_id{{{"subscriptionId", text}}};
constexpr std::array<ArgumentSpec, 1> data_argument{{{"data", text}}};
constexpr std::array<ArgumentSpec, 1> url_argument{{{"url", text}}};

CommandRow task(std::string_view name, TaskHandler handler, std::span<const ArgumentSpec> arguments = {}) {
  return CommandRow{.name = name, .thread = Thread::task, .arguments = arguments, .task = handler};
}

CommandRow window(std::string_view name, WindowHandler handler, std::span<const ArgumentSpec> arguments = {}) {
  return CommandRow{.name = name, .thread = Thread::window, .arguments = arguments, .window = handler};
}

CommandRow arguments_first(CommandRow row) {
  row.arguments_first = true;
  return row;
}

CommandRow whole_lists(CommandRow row) {
  row.gives_back_memory = true;
  return row;
}

const std::array<CommandRow, 31> table{
    task("connect", connection::connect, server_id),
    task("disconnect", connection::disconnect),
    task("get_status", connection::get_status),
    task("get_traffic_stats", connection::get_traffic_stats),
    task("get_settings", settings::get_settings),
    task("save_settings", settings::save_settings, settings_argument),
    task("get_routing_rules", settings::get_routing_rules),
    arguments_first(task("save_routing_rules", settings::save_routing_rules, rules_and_route)),
    task("set_core_type", settings::set_core_type, core_argument),
    whole_lists(task("get_servers", servers::get_servers)),
    whole_lists(task("add_links", servers::add_links, links_argument)),
    task("remove_server", servers::remove_server, server_id),
    task("get_subscriptions", subscriptions::get_subscriptions),
    whole_lists(task("add_subscription", subscriptions::add_subscription, url_and_name)),
    whole_lists(task("update_subscription", subscriptions::update_subscription, subscription_id)),
    whole_lists(task("delete_subscription", subscriptions::delete_subscription, subscription_id)),
    task("ping_server", latency::ping_server, server_id),
    task("ping_all_servers", latency::ping_all_servers),
    task("auto_select_server", latency::auto_select_server),
    task("get_connection_history", history::get_connection_history),
    task("clear_connection_history", history::clear_connection_history),
    task("get_logs", history::get_logs),
    task("clear_logs", history::clear_logs),
    task("get_onboarding_completed", history::get_onboarding_completed),
    task("complete_onboarding", history::complete_onboarding),
    whole_lists(task("export_config", transfer::export_config)),
    whole_lists(task("import_config", transfer::import_config, data_argument)),
    window("get_device_info", system_commands::get_device_info),
    task("is_admin", system_commands::is_admin),
    window("open_url", system_commands::open_url, url_argument),
    task("restart_as_admin", system_commands::restart_as_admin),
};

}  // namespace

std::span<const CommandRow> command_table() { return table; }

const CommandRow* find_command(std::string_view name) {
  for (const CommandRow& row : table) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::string context_missing_message(std::string_view name) {
  return "state not managed for field `ctx` on command `" + std::string(name) +
         "`. You must call `.manage()` before using this command";
}

std::string internal_error_message(std::string_view what) { return "Internal error: " + std::string(what); }

}  // namespace vorna::commands
