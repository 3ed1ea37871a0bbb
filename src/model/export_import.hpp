#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "model/app_state.hpp"

namespace vorna::model {

// The text of export_config: byte for byte what the state file holds for the same state.
std::string export_config_text(const AppState& state);

// Reads the data of import_config with the reader of the state file. A failure gives
// "Invalid config format: " followed by the reader's message.
std::expected<AppState, std::string> read_import_text(std::string_view data);

struct ImportSummary {
  std::size_t servers_in_text = 0;        // what the answer reports
  std::size_t subscriptions_in_text = 0;
  std::size_t servers_added = 0;
  std::size_t subscriptions_added = 0;
  bool operator==(const ImportSummary&) const = default;
};

// Appends the imported servers and subscriptions whose ids are not yet in `state`, in their
// order in the text; of several with one new id only the first is added. Everything else in
// `imported` is dropped.
ImportSummary merge_import(AppState& state, AppState imported);

// How many servers merge_import would add to `state` from `imported`.
std::size_t count_new_servers(const AppState& state, const AppState& imported);

}  // namespace vorna::model
