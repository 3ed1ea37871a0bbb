#include "proxy/link_parser/common.hpp"
#include "proxy/link_parser/schemes.hpp"
#include "model/percent.hpp"

namespace vorna::proxy::link_parser {

ParseResult parse_vless_link(std::string_view link) {
  auto parsed = read_url_link(link, "VLESS Server", 443);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const Query& query = parsed->query;

  model::Server server = blank_server(model::Protocol::vless);
  server.name = std::move(parsed->name);
  server.address = std::move(parsed->address);
  server.port = parsed->port;
  // Generators percent-encode the user part; the id is only usable decoded.
  server.uuid = model::percent_decode_string(parsed->url.username);
  server.flow = query.text("flow");
  read_transport(query, server);
  read_security(query, server.tls);
  read_url_tls(query, server.tls, InsecureWords::one);
  return server;
}

}  // namespace vorna::proxy::link_parser
