#include <array>

#include "json/utf8.hpp"
#include "proxy/link_parser/common.hpp"
#include "proxy/link_parser/link_parser.hpp"
#include "proxy/link_parser/schemes.hpp"
#include "json/document.hpp"
#include "model/white_space.hpp"

namespace vorna::proxy::link_parser {
namespace {

struct Scheme {
  std::string_view prefix;
  ParseResult (*parse)(std::string_view link);
};

// Tried in this order; prefixes are case-sensitive.
constexpr std::array<Scheme, 10> schemes{{
    {"vless://", parse_vless_link},
    {"vmess://", parse_vmess_link},
    {"ss://", parse_shadowsocks_link},
    {"trojan://", parse_trojan_link},
    {"hy2://", parse_hysteria2_link},
    {"hysteria2://", parse_hysteria2_link},
    {"tuic://", parse_tuic_link},
    {"ssh://", parse_ssh_link},
    {"wg://", parse_wireguard_link},
    {"wireguard://", parse_wireguard_link},
}};

constexpr std::size_t excerpt_bytes = 20;

}  // namespace

ParseResult parse_share_link(std::string_view text) {
  // Stray bytes are read as U+FFFD, as the subscription body decoder reads them, so every
  // text of the server stays valid UTF-8.
  std::string repaired;
  if (!json::is_valid_utf8(text)) {
    repaired = json::to_valid_utf8(text);
    text = repaired;
  }
  const std::string_view link = model::trim_white_space(text);
  for (const auto& scheme : schemes) {
    if (link.starts_with(scheme.prefix)) return scheme.parse(link);
  }
  if (json::is_document(link)) return parse_custom_json_server(link);
  return std::unexpected("Unsupported link format: " + std::string(json::utf8_prefix(link, excerpt_bytes)));
}

}  // namespace vorna::proxy::link_parser
