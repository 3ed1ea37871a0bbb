#include <limits>

#include "json/document.hpp"
#include "proxy/link_parser/common.hpp"
#include "proxy/link_parser/schemes.hpp"
#include "proxy/text/base64.hpp"
#include "model/integer.hpp"
#include "model/white_space.hpp"

namespace vorna::proxy::link_parser {
namespace {

using nlohmann::json;

const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// "port" and "aid": a non-negative JSON integer or a text of digits (optionally "+"); any
// other value gives the default. A number beyond the field's range is refused rather than
// cut down to some other port.
std::expected<std::uint64_t, std::string> number_or(const json& object, std::string_view key, std::uint64_t max,
                                                    std::uint64_t fallback) {
  const json* value = member(object, key);
  std::optional<std::uint64_t> number;
  if (value && value->is_number_unsigned()) {
    number = value->get<std::uint64_t>();
  } else if (value && value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    auto read = model::parse_unsigned_decimal(text, std::numeric_limits<std::uint64_t>::max());
    if (read) number = *read;
    else if (read.error() == "number too large to fit in target type") number = std::numeric_limits<std::uint64_t>::max();
  }
  if (!number) return fallback;
  if (*number > max) return std::unexpected("Number out of range in vmess link: " + std::string(key));
  return *number;
}

bool is_true_text(const json& object, std::string_view key) {
  const auto text = json_text(object, key);
  return text && (*text == "true" || *text == "1");
}

// The vmess share format writes "alpn" as one comma-separated text; a JSON array is read too.
std::vector<std::string> alpn_list(const json& object) {
  const json* value = member(object, "alpn");
  if (!value) return {};
  if (value->is_array()) return json_string_items(*value);
  if (!value->is_string()) return {};
  std::vector<std::string> items;
  for (std::string& piece : split_trimmed_list(value->get_ref<const std::string&>())) {
    if (!piece.empty()) items.push_back(std::move(piece));
  }
  return items;
}

void read_tls(const json& object, model::TlsSettings& tls) {
  tls.enabled = json_text(object, "tls") == "tls";
  tls.server_name = json_text(object, "sni");
  tls.insecure = is_true_text(object, "allowInsecure");
  tls.alpn = alpn_list(object);
  tls.fingerprint = json_text(object, "fp");
  for (const auto& [key, field] : tls_flag_keys) tls.*field = is_true_text(object, key);
  for (const auto& [key, field] : tls_text_keys) tls.*field = json_text(object, key);
  for (const auto& [key, field] : tls_list_keys) {
    const json* value = member(object, key);
    tls.*field = value ? json_string_items(*value) : std::vector<std::string>{};
  }
}

void read_transport(const json& object, model::Server& server) {
  using model::Transport;
  const auto text_or = [&](std::string_view key, std::string_view fallback) {
    return json_text(object, key).value_or(std::string(fallback));
  };
  const std::string net = text_or("net", "tcp");
  if (net == "ws") {
    server.transport = Transport::ws;
    server.ws = model::WsSettings{.path = text_or("path", "/"), .host = json_text(object, "host")};
  } else if (net == "h2" || net == "http") {
    server.transport = Transport::http;
  } else if (net == "grpc") {
    // The share format carries the gRPC service name in "path".
    server.transport = Transport::grpc;
    server.grpc = model::GrpcSettings{.service_name = text_or("path", "")};
  } else if (net == "kcp") {
    server.transport = Transport::kcp;
    server.kcp = model::KcpSettings{.header_type = text_or("type", "none"), .seed = json_text(object, "path")};
  } else if (net == "quic") {
    server.transport = Transport::quic;
    server.quic = model::QuicSettings{
        .header_type = text_or("type", "none"), .quic_security = text_or("host", "none"), .key = text_or("path", "")};
  } else if (net == "xhttp") {
    server.transport = Transport::xhttp;
    server.xhttp = model::XHttpSettings{
        .host = json_text(object, "host"), .path = text_or("path", "/"), .mode = text_or("mode", "auto")};
  } else if (net == "httpupgrade") {
    server.transport = Transport::httpupgrade;
    server.httpupgrade = model::HttpUpgradeSettings{.host = json_text(object, "host"), .path = text_or("path", "/")};
  } else {
    server.transport = Transport::tcp;
  }
}

}  // namespace

ParseResult parse_vmess_link(std::string_view link) {
  constexpr std::string_view prefix = "vmess://";
  if (link.size() <= 7 || !link.starts_with(prefix)) return std::unexpected(std::string("Invalid vmess link"));
  auto bytes = text::decode_base64_any(model::trim_white_space(link.substr(prefix.size())));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto object = vorna::json::parse_document(*bytes);
  if (!object) return std::unexpected(std::move(object.error()));

  auto address = required_json_field(*object, "add");
  if (!address) return std::unexpected(std::move(address.error()));
  auto port = number_or(*object, "port", std::numeric_limits<std::uint16_t>::max(), 443);
  if (!port) return std::unexpected(std::move(port.error()));
  auto uuid = required_json_field(*object, "id");
  if (!uuid) return std::unexpected(std::move(uuid.error()));
  auto alter_id = number_or(*object, "aid", std::numeric_limits<std::uint32_t>::max(), 0);
  if (!alter_id) return std::unexpected(std::move(alter_id.error()));

  model::Server server = blank_server(model::Protocol::vmess);
  server.name = json_text(*object, "ps").value_or("VMess Server");
  server.address = std::move(*address);
  server.port = static_cast<std::uint16_t>(*port);
  server.uuid = std::move(*uuid);
  server.alter_id = static_cast<std::uint32_t>(*alter_id);
  read_transport(*object, server);
  read_tls(*object, server.tls);
  return server;
}

}  // namespace vorna::proxy::link_parser
