#pragma once

#include <optional>
#include <string>

#include "model/server.hpp"

namespace vorna::core::singbox {

// Why sing-box cannot carry this server, or nothing when it can. sing-box decodes its
// configuration strictly and exits on what it lacks, so a server that asks for such a thing
// gets this message, which names the way out, instead of a document the core refuses:
// a tun server (there is no tun outbound), the kcp and xhttp transports, quic options,
// a transport or TLS on an outbound that has none, REALITY over QUIC, hysteria2 or tuic
// without TLS, a VLESS flow or a uTLS fingerprint sing-box lacks.
std::optional<std::string> refusal(const model::Server& server);

// What the user can do when sing-box exits at start on this server's document, for what
// only newer versions take (the TLS options of 1.13.0); empty when nothing is known. The
// version is not asked before the start: a newer core carries the document as it is.
std::string start_hint(const model::Server& server);

// Whether the protocol's outbound runs over QUIC (hysteria2, tuic): these take TLS but no
// uTLS fingerprint or REALITY, and no transport.
bool runs_over_quic(model::Protocol protocol);

}  // namespace vorna::core::singbox
