#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "json/padded_text.hpp"

namespace vorna::model {

// The JSON forms of the records. Readers give the record or the reader's message; the text
// reader's messages end with " at line L column C". Writers cannot fail and always produce
// valid UTF-8.
//
// Instantiated for: AppState, Server, Subscription, Settings, RoutingRule, ConnectionRecord,
// every nested server block, and std::vector of RoutingRule / ConnectionRecord /
// ServerSummary / SubscriptionSummary; compact writers also for ConnectionStatus,
// ServerSummary, SubscriptionSummary, RoutingConfig, TrafficStats, DeviceInfo.

template <class T>
std::expected<T, std::string> from_json_text(std::string_view text);
// The same over a text already followed by the scanner's padding (a file read into one):
// no copy of the text is made.
template <class T>
std::expected<T, std::string> from_json_text(const json::PaddedText& text);

// The same over a file's text that the reader may spend: the pages it has read are given back
// to the system as it goes. Should its fast read then give up, `read_again` puts the file's
// text back into `text` for the read that words the message, or answers false. After a
// message `text` is whole unless `read_again` failed. Instantiated for AppState.
template <class T>
std::expected<T, std::string> from_spent_text(json::PaddedText& text,
                                              const std::function<bool(json::PaddedText&)>& read_again);

// Command arguments already parsed by the bridge: members taken in byte order of their
// keys, messages without positions.
template <class T>
std::expected<T, std::string> from_json_value(const nlohmann::json& value);

// Two spaces a level, line feeds only, no line break after the last brace (state.json).
template <class T>
std::string to_pretty_json(const T& record);

// No whitespace at all (command results).
template <class T>
std::string to_compact_json(const T& record);

}  // namespace vorna::model
