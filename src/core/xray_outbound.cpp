/*
 * Builds the JSON outbound for one server: refusals first, construction after. build_outbound
 * consults refusal() and the REALITY check before any JSON exists, then fills settings by protocol
 * and streamSettings by transport and TLS. The helpers share no state; they return a fresh object
 * or write their keys into the stream object passed in. start_hint looks at the same server on its
 * own and leaves the document alone.
 */
#include "core/xray_outbound.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "core/config_constants.hpp"
#include "core/document_parts.hpp"
#include "model/effective_transport.hpp"

namespace vorna::core::xray {
namespace {

using model::Protocol;
using model::Server;
using model::Transport;
using nlohmann::json;

// Gives nullopt for the four protocols that protocol_settings can write. The views point to string
// literals, so they outlive the call. A protocol moved to the accepted cases needs its own case in
// protocol_settings too, or the default branch there would write it in trojan's form.
std::optional<std::string_view> refusal(Protocol protocol) {
  switch (protocol) {
    case Protocol::hysteria2: return "Hysteria2 protocol is not supported by Xray-core, use Sing-box instead";
    case Protocol::tuic: return "TUIC protocol is not supported by Xray-core, use Sing-box instead";
    case Protocol::ssh: return "SSH protocol is not supported by Xray-core, use Sing-box instead";
    case Protocol::wireguard: return "WireGuard protocol is not supported by Xray-core, use Sing-box instead";
    case Protocol::tun: return "TUN interface is not supported by Xray-core, use Sing-box instead";
    // A custom server is started from its own document, never from a built outbound.
    case Protocol::custom: return "Custom protocol is started from its own JSON config";
    case Protocol::vless:
    case Protocol::vmess:
    case Protocol::shadowsocks:
    case Protocol::trojan: break;
  }
  return std::nullopt;
}

// Xray-core's network names, indexed by Transport: HTTP/2 is "h2".
constexpr std::array<std::string_view, 8> network_names{
    "tcp", "kcp", "ws", "grpc", "h2", "quic", "xhttp", "httpupgrade"};

json endpoint(const Server& server) {
  json entry = json::object();
  entry["address"] = server.address;
  entry["port"] = server.port;
  return entry;
}

// The form VLESS and VMess share: the credentials sit one level down, in a users list inside the
// server entry, which is itself the only element of vnext.
json vnext(const Server& server, json user) {
  json entry = endpoint(server);
  // json::array is spelled out because plain braces around a single value may be taken as a copy
  // of that value instead of a list of one, depending on the compiler.
  entry["users"] = json::array({std::move(user)});
  json settings = json::object();
  settings["vnext"] = json::array({std::move(entry)});
  return settings;
}

// The form shadowsocks and trojan share: the credentials stand in the server entry itself, with no
// users level.
json servers(json entry) {
  json settings = json::object();
  settings["servers"] = json::array({std::move(entry)});
  return settings;
}

// Needs a protocol that refusal() let through. Missing ids and passwords are not reported here;
// they go through text_or_empty, and judging them is left to the core.
json protocol_settings(const Server& server) {
  switch (server.protocol) {
    case Protocol::vless: {
      json user = json::object();
      user["id"] = parts::text_or_empty(server.uuid);
      user["encryption"] = "none";
      // An empty flow counts as an absent one, so the key appears only when there is a flow to
      // name.
      if (server.flow && !server.flow->empty()) user["flow"] = *server.flow;
      return vnext(server, std::move(user));
    }
    case Protocol::vmess: {
      json user = json::object();
      user["id"] = parts::text_or_empty(server.uuid);
      user["alterId"] = server.alter_id.value_or(0);
      user["security"] = "auto";
      return vnext(server, std::move(user));
    }
    case Protocol::shadowsocks: {
      json entry = endpoint(server);
      entry["method"] = server.method.value_or("aes-256-gcm");
      entry["password"] = parts::text_or_empty(server.password);
      return servers(std::move(entry));
    }
    default: {  // trojan; the refused protocols never get here
      json entry = endpoint(server);
      entry["password"] = parts::text_or_empty(server.password);
      return servers(std::move(entry));
    }
  }
}

// The transport settings object under its key in streamSettings, if the transport has one.
void put_transport(json& stream, const Server& server) {
  // The enum's value is the index, so network_names must keep the order of Transport and gain an
  // entry whenever Transport does.
  stream["network"] = network_names[static_cast<std::size_t>(server.transport)];
  switch (server.transport) {
    // These two get a network name and no settings object. For http the core's refusal is left to
    // happen, and start_hint has the advice for it.
    case Transport::tcp:
    case Transport::http: return;
    case Transport::kcp: {
      const auto kcp = model::effective_kcp(server);
      json settings = json::object();
      settings["header"] = json{{"type", kcp.header_type}};
      parts::put_if_set(settings, "seed", kcp.seed);
      stream["kcpSettings"] = std::move(settings);
      return;
    }
    case Transport::ws: {
      const auto ws = model::effective_ws(server);
      json settings = json::object();
      settings["path"] = ws.path;
      // WebSocket carries the host as an HTTP header, unlike xhttp and httpupgrade below, which
      // have a host key of their own.
      if (ws.host) settings["headers"] = json{{"Host", *ws.host}};
      stream["wsSettings"] = std::move(settings);
      return;
    }
    case Transport::grpc:
      stream["grpcSettings"] = json{{"serviceName", model::effective_grpc(server).service_name}};
      return;
    case Transport::quic: {
      const auto quic = model::effective_quic(server);
      json settings = json::object();
      settings["header"] = json{{"type", quic.header_type}};
      settings["security"] = quic.quic_security;
      settings["key"] = quic.key;
      stream["quicSettings"] = std::move(settings);
      return;
    }
    case Transport::xhttp: {
      const auto xhttp = model::effective_xhttp(server);
      json settings = json::object();
      settings["path"] = xhttp.path;
      settings["mode"] = xhttp.mode;
      parts::put_if_set(settings, "host", xhttp.host);
      stream["xHttpSettings"] = std::move(settings);
      return;
    }
    case Transport::httpupgrade: {
      const auto upgrade = model::effective_httpupgrade(server);
      json settings = json::object();
      settings["path"] = upgrade.path;
      parts::put_if_set(settings, "host", upgrade.host);
      stream["httpUpgradeSettings"] = std::move(settings);
      return;
    }
  }
}

// Xray-core's TLSObject has no switch for leaving out the server name, so disable_sni has no
// key here; the core would skip one silently.
json tls_settings(const model::TlsSettings& tls) {
  json settings = json::object();
  parts::put_if_set(settings, "serverName", tls.server_name);
  parts::put_true_if(settings, "allowInsecure", tls.insecure);
  parts::put_if_not_empty(settings, "alpn", tls.alpn);
  // No fallback here, unlike in reality_settings: plain TLS works without imitating a browser.
  parts::put_if_set(settings, "fingerprint", tls.fingerprint);
  parts::put_if_set(settings, "minVersion", tls.min_version);
  parts::put_if_set(settings, "maxVersion", tls.max_version);
  if (!tls.cipher_suites.empty()) {  // one text, the suites separated by ':' (a list fails to load)
    std::string suites;
    // The separator goes in front of a suite once there is text before it, so suites A and B give
    // "A:B" and a single A stays "A".
    for (const auto& suite : tls.cipher_suites) suites += (suites.empty() ? "" : ":") + suite;
    settings["cipherSuites"] = std::move(suites);
  }
  return settings;
}

// The client side of REALITY takes no certificate switch and no ALPN: it always verifies by
// the public key and fixes its own ALPN.
json reality_settings(const model::TlsSettings& tls, const model::RealitySettings& reality) {
  json settings = json::object();
  settings["publicKey"] = reality.public_key;
  settings["shortId"] = reality.short_id;
  // A REALITY client needs a browser fingerprint to imitate, so one is written even when the
  // server names none.
  settings["fingerprint"] = tls.fingerprint.value_or("chrome");
  parts::put_if_set(settings, "serverName", tls.server_name);
  return settings;
}

// Xray-core runs REALITY over raw TCP, XHTTP and gRPC only and refuses to load it on others.
bool carries_reality(Transport transport) {
  return transport == Transport::tcp || transport == Transport::xhttp || transport == Transport::grpc;
}

// The order of the tests matters: with TLS switched off, REALITY settings still present on the
// server are ignored. The security key is written in each branch, with at most one settings object
// beside it.
void put_security(json& stream, const model::TlsSettings& tls) {
  if (!tls.enabled) {
    stream["security"] = "none";
  } else if (tls.reality) {
    stream["security"] = "reality";
    stream["realitySettings"] = reality_settings(tls, *tls.reality);
  } else {
    stream["security"] = "tls";
    stream["tlsSettings"] = tls_settings(tls);
  }
}

}  // namespace

// A refused protocol gets no hint, since build_outbound has already answered with its message and
// no core was started on it.
std::string start_hint(const Server& server) {
  if (!refusal(server.protocol).has_value()) {
    if (server.transport == Transport::http)
      return "Xray-core has had no HTTP/2 (h2) transport since 24.12.15: switch the core to sing-box in settings, "
             "or ask the server's provider for an xhttp link";
    if (server.transport == Transport::quic) {
      // A server for which quic_has_options holds is sent to another transport rather than to
      // sing-box, whose quic transport has no header, security or key options.
      return std::string("Xray-core has had no quic transport since 24.9.30: ") +
             (model::quic_has_options(server) ? "ask the server's provider for a link with another transport"
                      : "switch the core to sing-box in settings");
    }
  }
  return {};
}

// The caller gets either a complete outbound or a message, never a half-built object.
ConfigResult build_outbound(const Server& server) {
  if (auto message = refusal(server.protocol)) return std::unexpected(std::string(*message));
  // tls.enabled belongs in this test because put_security ignores REALITY settings without it. For
  // example, ws with TLS on and REALITY set is refused with a message naming "ws", while the same
  // server with TLS off is built with security "none".
  if (server.tls.enabled && server.tls.reality && !carries_reality(server.transport))
    return std::unexpected("Xray-core has no REALITY over " + std::string(network_names[static_cast<std::size_t>(server.transport)]) +
                           ": set the server's transport to tcp, xhttp or grpc");

  json outbound = json::object();
  outbound["tag"] = proxy_tag;
  outbound["protocol"] = model::json_text(server.protocol);
  outbound["settings"] = protocol_settings(server);

  json stream = json::object();
  // The two calls write different keys of the same object, so neither can overwrite the other's
  // work.
  put_transport(stream, server);
  put_security(stream, server.tls);
  outbound["streamSettings"] = std::move(stream);
  return outbound;
}

}  // namespace vorna::core::xray
