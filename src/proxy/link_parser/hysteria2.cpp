#include "model/packing.hpp"
#include "proxy/link_parser/common.hpp"
#include "proxy/link_parser/schemes.hpp"
#include "model/integer.hpp"
#include "model/percent.hpp"

namespace vorna::proxy::link_parser {
namespace {

std::uint32_t bandwidth(const Query& query, std::string_view key) {
  const std::string* value = query.find(key);
  if (!value) return 0;
  return model::parse_unsigned<std::uint32_t>(*value).value_or(0);
}

}  // namespace

ParseResult parse_hysteria2_link(std::string_view link) {
  auto parsed = read_url_link(link, "Hysteria2 Server", 443);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const Query& query = parsed->query;
  const text::Url& url = parsed->url;

  model::Server server = blank_server(model::Protocol::hysteria2);
  server.name = std::move(parsed->name);
  server.address = std::move(parsed->address);
  server.port = parsed->port;
  // A "user:pass" user part is the whole authentication text.
  std::string auth = model::percent_decode_string(url.username);
  if (url.has_password) {
    auth.push_back(':');
    auth.append(model::percent_decode_string(url.password));
  }
  server.password = std::move(auth);
  server.method = query.text_or("obfs", "none");
  const std::optional<std::string> obfs_password = query.text("obfs-password");
  server.flow = model::pack_hysteria2_flow(bandwidth(query, "upmbps"), bandwidth(query, "downmbps"),
                                           obfs_password ? std::optional<std::string_view>(*obfs_password)
                                                         : std::nullopt);

  model::TlsSettings& tls = server.tls;
  tls.enabled = true;
  tls.server_name = query.text("sni");
  if (!tls.server_name) tls.server_name = query.text("peer");
  tls.insecure = query.flag_one_or_true("insecure");
  tls.alpn = query.list("alpn");
  tls.fingerprint = query.text("fp");
  read_tls_field_keys(query, tls);
  return server;
}

}  // namespace vorna::proxy::link_parser
