#include "model/export_import.hpp"

#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/json_forms.hpp"
#include "model/state_file.hpp"

namespace vorna::model {
namespace {

// Moves the items of `incoming` whose id is new (to `present` and to those moved before).
template <class Item>
std::size_t append_new(std::vector<Item>& present, std::vector<Item>& incoming) {
  std::unordered_set<std::string> ids;
  ids.reserve(present.size() + incoming.size());
  for (const Item& item : present) ids.insert(item.id);
  std::size_t added = 0;
  for (Item& item : incoming) {
    if (!ids.insert(item.id).second) continue;
    present.push_back(std::move(item));
    ++added;
  }
  return added;
}

// How many items of `incoming` append_new would move.
template <class Item>
std::size_t count_new(const std::vector<Item>& present, const std::vector<Item>& incoming) {
  std::unordered_set<std::string_view> ids;
  ids.reserve(present.size() + incoming.size());
  for (const Item& item : present) ids.insert(item.id);
  std::size_t added = 0;
  for (const Item& item : incoming) added += ids.insert(item.id).second ? 1 : 0;
  return added;
}

}  // namespace

std::size_t count_new_servers(const AppState& state, const AppState& imported) {
  return count_new(state.servers, imported.servers);
}

std::string export_config_text(const AppState& state) { return state_text(state); }

std::expected<AppState, std::string> read_import_text(std::string_view data) {
  auto state = from_json_text<AppState>(data);
  if (!state) return std::unexpected("Invalid config format: " + state.error());
  return state;
}

ImportSummary merge_import(AppState& state, AppState imported) {
  ImportSummary summary;
  summary.servers_in_text = imported.servers.size();
  summary.subscriptions_in_text = imported.subscriptions.size();
  summary.servers_added = append_new(state.servers, imported.servers);
  summary.subscriptions_added = append_new(state.subscriptions, imported.subscriptions);
  return summary;
}

}  // namespace vorna::model
