#include "proxy/link_parser/common.hpp"
#include "proxy/link_parser/schemes.hpp"
#include "model/percent.hpp"

namespace vorna::proxy::link_parser {

ParseResult parse_trojan_link(std::string_view link) {
  auto parsed = read_url_link(link, "Trojan Server", 443);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const Query& query = parsed->query;

  model::Server server = blank_server(model::Protocol::trojan);
  server.name = std::move(parsed->name);
  server.address = std::move(parsed->address);
  server.port = parsed->port;
  server.password = model::percent_decode_string(parsed->url.username);
  // The same transports as vless, gRPC service names and mKCP/QUIC keys included.
  read_transport(query, server);
  // Trojan always runs over TLS, whatever "security" says; it has no REALITY.
  server.tls.enabled = true;
  read_url_tls(query, server.tls, InsecureWords::one);
  return server;
}

}  // namespace vorna::proxy::link_parser
