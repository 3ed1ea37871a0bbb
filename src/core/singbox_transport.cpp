#include "core/singbox_transport.hpp"

#include "core/document_parts.hpp"
#include "model/effective_transport.hpp"

namespace vorna::core::singbox {

using model::Transport;
using nlohmann::json;

std::optional<json> transport_block(const model::Server& server) {
  if (server.transport == Transport::tcp) return std::nullopt;

  json block = json::object();
  block["type"] = model::json_text(server.transport);
  switch (server.transport) {
    case Transport::tcp:
    case Transport::http: break;
    case Transport::kcp:
    case Transport::xhttp: break;  // sing-box has neither; refusal() turns such servers away
    case Transport::ws: {
      const auto ws = model::effective_ws(server);
      block["path"] = ws.path;
      if (ws.host) block["headers"] = json{{"Host", *ws.host}};
      break;
    }
    case Transport::grpc: block["service_name"] = model::effective_grpc(server).service_name; break;
    case Transport::quic: break;  // sing-box's quic transport has no options (refusal() turns away servers that set any)
    case Transport::httpupgrade: {
      const auto upgrade = model::effective_httpupgrade(server);
      block["path"] = upgrade.path;
      parts::put_if_set(block, "host", upgrade.host);
      break;
    }
  }
  return block;
}

std::optional<json> tls_block(const model::TlsSettings& tls, bool over_quic) {
  if (!tls.enabled) return std::nullopt;

  json block = json::object();
  block["enabled"] = true;
  parts::put_if_set(block, "server_name", tls.server_name);
  parts::put_true_if(block, "insecure", tls.insecure);
  parts::put_true_if(block, "disable_sni", tls.disable_sni);
  parts::put_if_not_empty(block, "alpn", tls.alpn);
  parts::put_if_set(block, "min_version", tls.min_version);
  parts::put_if_set(block, "max_version", tls.max_version);
  parts::put_if_not_empty(block, "cipher_suites", tls.cipher_suites);
  parts::put_if_not_empty(block, "curve_preferences", tls.curve_preferences);
  parts::put_if_set(block, "certificate", tls.certificate);
  parts::put_if_set(block, "certificate_path", tls.certificate_path);
  parts::put_if_not_empty(block, "certificate_public_key_sha256", tls.certificate_public_key_sha256);
  parts::put_if_set(block, "client_certificate", tls.client_certificate);
  parts::put_if_set(block, "client_certificate_path", tls.client_certificate_path);
  parts::put_if_set(block, "client_key", tls.client_key);
  parts::put_if_set(block, "client_key_path", tls.client_key_path);
  if (tls.fingerprint && !over_quic) {  // QUIC takes no uTLS fingerprint
    json utls = json::object();
    utls["enabled"] = true;
    utls["fingerprint"] = *tls.fingerprint;
    block["utls"] = std::move(utls);
  }
  if (tls.reality) {
    json reality = json::object();
    reality["enabled"] = true;
    reality["public_key"] = tls.reality->public_key;
    reality["short_id"] = tls.reality->short_id;
    block["reality"] = std::move(reality);
  }
  return block;
}

}  // namespace vorna::core::singbox
