#include "proxy/link_parser/common.hpp"

#include <array>

#include "model/percent.hpp"
#include "model/white_space.hpp"
#include "model/integer.hpp"
#include "proxy/uuid.hpp"

namespace vorna::proxy::link_parser {

model::Server blank_server(model::Protocol protocol) {
  model::Server server;
  server.id = new_uuid_v4();
  server.protocol = protocol;
  server.transport = model::Transport::tcp;
  return server;
}

model::Server new_server(std::string name, std::string address, std::uint16_t port, std::string method,
                         std::string password) {
  model::Server server = blank_server(model::Protocol::shadowsocks);
  server.name = std::move(name);
  server.address = std::move(address);
  server.port = port;
  server.method = std::move(method);
  server.password = std::move(password);
  return server;
}

std::expected<std::pair<std::string, std::uint16_t>, std::string> split_host_port(std::string_view text) {
  const std::string_view trimmed = model::trim_white_space(text);
  const auto colon = trimmed.rfind(':');
  if (colon == std::string_view::npos) {
    return std::unexpected("Cannot parse host:port from '" + std::string(trimmed) + "'");
  }
  auto port = model::parse_unsigned<std::uint16_t>(trimmed.substr(colon + 1));
  if (!port) return std::unexpected(std::move(port.error()));
  return std::pair{std::string(trimmed.substr(0, colon)), *port};
}

std::optional<std::string> json_text(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::expected<std::string, std::string> required_json_field(const nlohmann::json& value, std::string_view key) {
  if (auto found = json_text(value, key)) return std::move(*found);
  return std::unexpected("Missing field: " + std::string(key));
}

std::vector<std::string> json_string_items(const nlohmann::json& array) {
  std::vector<std::string> items;
  if (!array.is_array()) return items;
  for (const auto& item : array) {
    if (item.is_string()) items.push_back(item.get<std::string>());
  }
  return items;
}

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> items;
  while (true) {
    const auto comma = text.find(',');
    items.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

std::vector<std::string> split_trimmed_list(std::string_view text) {
  std::vector<std::string> items = split_list(text);
  for (auto& item : items) item = std::string(model::trim_white_space(item));
  return items;
}

std::string invalid_json_error(std::string_view reader_message) { return "Invalid JSON: " + std::string(reader_message); }

const std::string* Query::find(std::string_view key) const {
  for (const auto& [name, value] : pairs_) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<std::string> Query::text(std::string_view key) const {
  if (const std::string* value = find(key)) return *value;
  return std::nullopt;
}

std::string Query::text_or(std::string_view key, std::string_view fallback) const {
  const std::string* value = find(key);
  return value ? *value : std::string(fallback);
}

std::vector<std::string> Query::list(std::string_view key) const {
  const std::string* value = find(key);
  return value ? split_list(*value) : std::vector<std::string>{};
}

bool Query::flag_one(std::string_view key) const {
  const std::string* value = find(key);
  return value && *value == "1";
}

bool Query::flag_one_or_true(std::string_view key) const {
  const std::string* value = find(key);
  return value && (*value == "1" || *value == "true");
}

std::expected<UrlLink, std::string> read_url_link(std::string_view link, std::string_view default_name,
                                                  std::uint16_t default_port) {
  auto url = text::parse_url(link);
  if (!url) return std::unexpected(std::move(url.error()));
  // An empty host is as useless as none: a server needs somewhere to connect to.
  if (!url->host || url->host->empty()) return std::unexpected(std::string("No host"));
  UrlLink parsed;
  parsed.address = *url->host;
  parsed.port = url->port.value_or(default_port);
  parsed.name = url->fragment ? model::percent_decode_string(*url->fragment) : std::string(default_name);
  if (url->query) parsed.query = Query(text::parse_query_pairs(*url->query));
  parsed.url = std::move(*url);
  return parsed;
}

void read_tls_field_keys(const Query& query, model::TlsSettings& tls) {
  for (const auto& [key, field] : tls_flag_keys) tls.*field = query.flag_one_or_true(key);
  for (const auto& [key, field] : tls_text_keys) tls.*field = query.text(key);
  for (const auto& [key, field] : tls_list_keys) tls.*field = query.list(key);
}

void read_url_tls(const Query& query, model::TlsSettings& tls, InsecureWords insecure_words) {
  tls.server_name = query.text("sni");
  tls.insecure = insecure_words == InsecureWords::one ? query.flag_one("allowInsecure")
                                                      : query.flag_one_or_true("allowInsecure");
  tls.alpn = query.list("alpn");
  tls.fingerprint = query.text("fp");
  read_tls_field_keys(query, tls);
}

void read_security(const Query& query, model::TlsSettings& tls) {
  const std::string security = query.text_or("security", "none");
  tls.enabled = security == "tls" || security == "reality";
  tls.reality.reset();
  if (security == "reality") {
    tls.reality = model::RealitySettings{.public_key = query.text_or("pbk", ""), .short_id = query.text_or("sid", "")};
  }
}

void read_transport(const Query& query, model::Server& server) {
  using model::Transport;
  const std::string type = query.text_or("type", "tcp");
  if (type == "ws") {
    server.transport = Transport::ws;
    server.ws = model::WsSettings{.path = query.text_or("path", "/"), .host = query.text("host")};
  } else if (type == "h2" || type == "http") {
    server.transport = Transport::http;
  } else if (type == "grpc") {
    server.transport = Transport::grpc;
    server.grpc = model::GrpcSettings{.service_name = query.text_or("serviceName", "")};
  } else if (type == "kcp") {
    server.transport = Transport::kcp;
    server.kcp = model::KcpSettings{.header_type = query.text_or("headerType", "none"), .seed = query.text("seed")};
  } else if (type == "quic") {
    server.transport = Transport::quic;
    server.quic = model::QuicSettings{.header_type = query.text_or("headerType", "none"),
                                      .quic_security = query.text_or("quicSecurity", "none"),
                                      .key = query.text_or("key", "")};
  } else if (type == "xhttp") {
    server.transport = Transport::xhttp;
    server.xhttp = model::XHttpSettings{
        .host = query.text("host"), .path = query.text_or("path", "/"), .mode = query.text_or("mode", "auto")};
  } else if (type == "httpupgrade") {
    server.transport = Transport::httpupgrade;
    server.httpupgrade = model::HttpUpgradeSettings{.host = query.text("host"), .path = query.text_or("path", "/")};
  } else {
    server.transport = Transport::tcp;
  }
}

}  // namespace vorna::proxy::link_parser
