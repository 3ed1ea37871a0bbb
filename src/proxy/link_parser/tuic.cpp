#include "model/packing.hpp"
#include "proxy/link_parser/common.hpp"
#include "proxy/link_parser/schemes.hpp"
#include "model/percent.hpp"

namespace vorna::proxy::link_parser {

ParseResult parse_tuic_link(std::string_view link) {
  auto parsed = read_url_link(link, "TUIC Server", 443);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const Query& query = parsed->query;

  model::TuicOptions options;
  if (const std::string* value = query.find("congestion_control")) options.congestion_control = *value;
  else if (const std::string* hyphenated = query.find("congestion-control")) options.congestion_control = *hyphenated;
  options.udp_relay_mode = query.text_or("udp_relay_mode", options.udp_relay_mode);
  options.udp_over_stream = query.flag_one_or_true("udp_over_stream");
  options.zero_rtt_handshake = query.flag_one_or_true("zero_rtt_handshake");
  options.heartbeat = query.text_or("heartbeat", options.heartbeat);
  options.network = query.text_or("network", options.network);

  model::Server server = blank_server(model::Protocol::tuic);
  server.name = std::move(parsed->name);
  server.address = std::move(parsed->address);
  server.port = parsed->port;
  server.uuid = model::percent_decode_string(parsed->url.username);
  server.password = model::percent_decode_string(parsed->url.password);
  server.method = options.congestion_control;
  server.flow = model::pack_tuic_options(options);

  model::TlsSettings& tls = server.tls;
  tls.enabled = true;
  tls.server_name = query.text("sni");
  if (!tls.server_name) tls.server_name = query.text("peer");
  tls.insecure = query.flag_one_or_true("allow_insecure");
  tls.alpn = query.list("alpn");
  tls.fingerprint = query.text("fp");
  read_tls_field_keys(query, tls);
  return server;
}

}  // namespace vorna::proxy::link_parser
