#include "core/singbox_refusal.hpp"

#include <array>

#include "model/effective_transport.hpp"

namespace vorna::core::singbox {
namespace {

using model::Protocol;
using model::Transport;

constexpr std::string_view to_xray = "switch the core to Xray-core in settings";

constexpr std::string_view to_tcp = "set the server's transport to tcp";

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
      const auto quic = model::effective_quic(server);
      const auto asks = [](const std::string& option) { return !option.empty() && option != "none"; };
      if (asks(quic.header_type) || asks(quic.quic_security) || !quic.key.empty())
        return "sing-box's quic transport takes no header type, security or key: " + std::string(to_xray);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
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
  return std::nullopt;
}

}  // namespace vorna::core::singbox
