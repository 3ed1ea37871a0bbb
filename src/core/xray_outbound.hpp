#pragma once

#include <string>

#include "core/config_document.hpp"
#include "model/server.hpp"

namespace vorna::core::xray {

// The Xray-core outbound tagged "proxy" for one server: protocol and server entry, transport
// (streamSettings.network and its settings object) and security (none, tls or reality).
// Protocols Xray-core does not serve (hysteria2, tuic, ssh, wireguard, tun) are refused with
// a message that points the user to sing-box, and REALITY over a transport other than tcp,
// xhttp or grpc with one that names those; nothing is validated beyond that.
ConfigResult build_outbound(const model::Server& server);

// What the user can do when Xray-core exits at start on this server's document: current
// Xray-core has removed the h2 and quic transports that older cores (and v2ray) still carry,
// so the document stays as it is and the way out is told; empty when nothing is known.
std::string start_hint(const model::Server& server);

}  // namespace vorna::core::xray
