#include "core/singbox_refusal.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "model/effective_transport.hpp"

namespace vorna::core::singbox {
namespace {

using model::Protocol;
using model::Transport;

constexpr std::string_view to_xray = "switch the core to Xray-core in settings";

constexpr std::string_view to_tcp = "set the server's transport to tcp";

// sing-box's uTLS fingerprints (TLS page, "utls"), and those only Xray-core has.
constexpr std::array<std::string_view, 10> singbox_fingerprints{"chrome", "firefox", "edge",   "safari", "360",
                                                               "qq",     "ios",     "android", "random", "randomized"};
constexpr std::array<std::string_view, 2> xray_only_fingerprints{"randomizednoalpn", "unsafe"};

// sing-box's VLESS flows (VLESS outbound page), and those only Xray-core has.
constexpr std::string_view singbox_vless_flow = "xtls-rprx-vision";
constexpr std::string_view xray_only_vless_flow = "xtls-rprx-vision-udp443";

// The TLS options sing-box takes only from 1.13.0 (TLS page), by their document keys.
struct NewerTlsOption {
  std::string_view key;
  bool (*set)(const model::TlsSettings&);
};
constexpr std::array<NewerTlsOption, 6> tls_options_of_113{{
    {"curve_preferences", [](const model::TlsSettings& tls) { return !tls.curve_preferences.empty(); }},
    {"certificate_public_key_sha256", [](const model::TlsSettings& tls) { return !tls.certificate_public_key_sha256.empty(); }},
    {"client_certificate", [](const model::TlsSettings& tls) { return tls.client_certificate.has_value(); }},
    {"client_certificate_path", [](const model::TlsSettings& tls) { return tls.client_certificate_path.has_value(); }},
    {"client_key", [](const model::TlsSettings& tls) { return tls.client_key.has_value(); }},
    {"client_key_path", [](const model::TlsSettings& tls) { return tls.client_key_path.has_value(); }},
}};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view text) {
  return std::ranges::find(list, text) != list.end();
}

std::string joined(std::span<const std::string_view> texts) {
  std::string text;
  for (std::string_view item : texts) text += (text.empty() ? "" : ", ") + std::string(item);
  return text;
}

// What sing-box's outbound of each protocol lacks, and what the user can do when a server asks
// for it; an empty way out means the outbound has it. Indexed by Protocol.
struct OutboundShape {
  std::string_view without_transport;  // no V2Ray "transport"
  std::string_view without_tls;        // no "tls" block
};

constexpr std::array<OutboundShape, 10> shapes{{
    {{}, {}},                                      // vless
    {{}, {}},                                      // vmess
    {to_xray, to_xray},                            // shadowsocks: Xray-core carries it over any transport and TLS
    {{}, {}},                                      // trojan
    {to_tcp, {}},                                  // hysteria2: QUIC of its own
    {to_tcp, {}},                                  // tuic: QUIC of its own
    {to_tcp, "turn TLS off for this server"},      // ssh
    {{}, {}},                                      // wireguard: an endpoint; transport and TLS are not read
    {{}, {}},                                      // tun: refused as a whole
    {{}, {}},                                      // custom: started from its own document
}};

std::optional<std::string> transport_refusal(const model::Server& server) {
  const std::string name(model::json_text(server.transport));
  switch (server.transport) {
    case Transport::kcp:
    case Transport::xhttp: return "sing-box has no " + name + " transport: " + std::string(to_xray);
    case Transport::quic: {
      if (model::quic_has_options(server))
        return "sing-box's quic transport takes no header type, security or key, and Xray-core has had no quic "
               "transport since 24.9.30: ask the server's provider for a link without them";
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

std::optional<std::string> flow_refusal(const model::Server& server) {
  if (server.protocol != Protocol::vless || !server.flow || server.flow->empty() || *server.flow == singbox_vless_flow)
    return std::nullopt;
  const std::string way_out = *server.flow == xray_only_vless_flow
                                  ? std::string(to_xray)
                                  : "set the server's flow to " + std::string(singbox_vless_flow) + " or none";
  return "sing-box's vless outbound has no flow " + *server.flow + ": " + way_out;
}

std::optional<std::string> fingerprint_refusal(const model::Server& server, bool over_quic) {
  const auto& fingerprint = server.tls.fingerprint;
  // The fingerprint is written only with TLS and never over QUIC.
  if (!server.tls.enabled || over_quic || !fingerprint || listed(singbox_fingerprints, *fingerprint)) return std::nullopt;
  const std::string way_out = listed(xray_only_fingerprints, *fingerprint)
                                  ? std::string(to_xray)
                                  : "set the server's fingerprint to one of " + joined(singbox_fingerprints);
  return "sing-box has no uTLS fingerprint " + *fingerprint + ": " + way_out;
}

}  // namespace

bool runs_over_quic(Protocol protocol) { return protocol == Protocol::hysteria2 || protocol == Protocol::tuic; }

std::optional<std::string> refusal(const model::Server& server) {
  if (server.protocol == Protocol::tun)
    return "sing-box has no tun outbound: a tun server cannot be connected to; turn on TUN mode in settings and "
           "connect to a proxy server instead";
  if (server.protocol == Protocol::wireguard || server.protocol == Protocol::custom) return std::nullopt;

  const std::string protocol(model::json_text(server.protocol));
  const OutboundShape& shape = shapes[static_cast<std::size_t>(server.protocol)];
  if (server.transport != Transport::tcp) {
    if (!shape.without_transport.empty())
      return "sing-box's " + protocol + " outbound has no " + std::string(model::json_text(server.transport)) +
             " transport: " + std::string(shape.without_transport);
    if (auto refused = transport_refusal(server)) return refused;
  }
  if (server.tls.enabled && !shape.without_tls.empty())
    return "sing-box's " + protocol + " outbound has no TLS: " + std::string(shape.without_tls);
  const bool over_quic = runs_over_quic(server.protocol) || server.transport == Transport::quic;
  if (server.tls.enabled && server.tls.reality && over_quic)
    return "sing-box has no REALITY over QUIC: turn REALITY off for this server";
  if (runs_over_quic(server.protocol) && !server.tls.enabled)
    return "sing-box's " + protocol + " outbound needs TLS: turn TLS on for this server";
  if (auto refused = flow_refusal(server)) return refused;
  return fingerprint_refusal(server, over_quic);
}

std::string start_hint(const model::Server& server) {
  if (!server.tls.enabled || server.protocol == Protocol::wireguard || server.protocol == Protocol::custom) return {};
  std::vector<std::string_view> newer;
  for (const auto& option : tls_options_of_113)
    if (option.set(server.tls)) newer.push_back(option.key);
  if (newer.empty()) return {};
  return "sing-box takes the server's TLS options " + joined(newer) +
         " only from version 1.13.0: if yours is older, update sing-box";
}

}  // namespace vorna::core::singbox
