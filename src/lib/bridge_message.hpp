#pragma once

// The bridge's wire: the message the page posts, the envelope the shell replies with, and the
// one way outside text enters a script the shell evaluates (an escaped JSON string literal).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/invocation.hpp"

namespace vorna::shell {

// What the page's bridge script posts: JSON.stringify({call, cmd, args, token, take}), `take`
// true when the page can take a large result by token (the page extension is in it).
struct BridgeMessage {
  std::uint64_t call = 0;
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
  std::string token;
  bool take = false;
};

// The token alone, so that a message of a stranger is dropped before anything else is read.
// Empty when the text is no JSON object with a string "token".
std::string read_message_token(std::string_view text);

// Reads a whole message. Never throws; errors are short English texts.
std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text);

// {"ok":true,"value":…} or {"ok":false,"error":"…"}. A result is the command's own JSON text,
// put in as it is (never read again): its keys keep their order and its strings stay UTF-8.
// The envelope reaches the page as a string value that the page reads with JSON.parse, never
// as script source, so it needs no escaping beyond JSON's own.
std::string reply_envelope(commands::TextAnswer answer);

// {"ok":true,"take":"<token>"}: the page takes the result through the page extension.
std::string take_envelope(std::string_view token);

// A JSON value as ASCII-only JSON text (invalid UTF-8 replaced, U+2028/U+2029 escaped).
std::string json_text(const nlohmann::json& value);

// The text as a script string literal that reads back to exactly the text.
std::string script_string_literal(std::string_view text);

// The script that hands one event to one page listener.
std::string event_dispatch_script(std::string_view event, std::uint32_t listener, const nlohmann::json& payload);

}  // namespace vorna::shell
