#pragma once

// The scheme parsers behind parse_share_link. Each takes the whole trimmed link, prefix
// included.

#include <string_view>

#include "proxy/link_parser/link_parser.hpp"

namespace vorna::proxy::link_parser {

ParseResult parse_vless_link(std::string_view link);
ParseResult parse_trojan_link(std::string_view link);
ParseResult parse_vmess_link(std::string_view link);
ParseResult parse_tuic_link(std::string_view link);
ParseResult parse_shadowsocks_link(std::string_view link);
ParseResult parse_hysteria2_link(std::string_view link);
ParseResult parse_wireguard_link(std::string_view link);
ParseResult parse_ssh_link(std::string_view link);

}  // namespace vorna::proxy::link_parser
