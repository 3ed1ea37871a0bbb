#include "proxy/link_parser/common.hpp"
#include "proxy/link_parser/schemes.hpp"
#include "model/integer.hpp"
#include "model/percent.hpp"

namespace vorna::proxy::link_parser {
namespace {

// A number key: absent when missing or when its (first) value does not read.
template <std::unsigned_integral N>
std::optional<N> number(const Query& query, std::string_view key) {
  const std::string* value = query.find(key);
  if (!value) return std::nullopt;
  auto read = model::parse_unsigned<N>(*value);
  return read ? std::optional<N>(*read) : std::nullopt;
}

// "1, 300, x,2" gives 1 and 2: pieces that are no byte are skipped.
std::optional<std::vector<std::uint8_t>> reserved_bytes(const Query& query) {
  const std::string* value = query.find("reserved");
  if (!value) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (const std::string& piece : split_trimmed_list(*value)) {
    if (auto byte = model::parse_unsigned<std::uint8_t>(piece)) bytes.push_back(*byte);
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace

ParseResult parse_wireguard_link(std::string_view link) {
  auto parsed = read_url_link(link, "WireGuard Server", 10000);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const Query& query = parsed->query;

  model::WireGuardPeer peer;
  peer.address = std::move(parsed->address);
  peer.port = parsed->port;
  peer.public_key = query.text_or("public_key", "");
  peer.pre_shared_key = query.text("pre_shared_key");
  if (const std::string* allowed = query.find("allowed_ips")) peer.allowed_ips = split_trimmed_list(*allowed);
  else peer.allowed_ips = {"0.0.0.0/0"};
  peer.persistent_keepalive_interval = number<std::uint32_t>(query, "persistent_keepalive_interval");
  peer.reserved = reserved_bytes(query);

  model::WireGuardSettings settings;
  // Base64 keys end in "=", which a URL user part carries as "%3D".
  settings.private_key = model::percent_decode_string(parsed->url.username);
  if (const std::string* address = query.find("address")) settings.address = split_trimmed_list(*address);
  settings.name = query.text("name");
  settings.mtu = number<std::uint32_t>(query, "mtu");
  settings.listen_port = number<std::uint16_t>(query, "listen_port");
  settings.udp_timeout = query.text("udp_timeout");
  settings.workers = number<std::uint32_t>(query, "workers");
  if (const std::string* system = query.find("system"); system && *system == "true") settings.system = true;
  settings.peers.push_back(std::move(peer));

  model::Server server = blank_server(model::Protocol::wireguard);
  server.name = std::move(parsed->name);
  server.address = std::string(model::wireguard_server_address);
  server.port = 0;
  server.wireguard_settings = std::move(settings);
  return server;
}

}  // namespace vorna::proxy::link_parser
