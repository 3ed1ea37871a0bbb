#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "model/server.hpp"

namespace vorna::proxy::link_parser {

// A server, or the message of why the text is none.
using ParseResult = std::expected<model::Server, std::string>;

// One share link (vless, vmess, ss, trojan, hysteria2/hy2, tuic, ssh, wireguard/wg) or one raw
// JSON core configuration to a new server with a fresh id. The text is trimmed of Unicode
// white space first. Never throws on bad input.
ParseResult parse_share_link(std::string_view text);

// A JSON text (any value) to a custom server whose json_config is the trimmed text as
// received; "Invalid JSON: {}" when it does not read.
ParseResult parse_custom_json_server(std::string_view text);

}  // namespace vorna::proxy::link_parser
