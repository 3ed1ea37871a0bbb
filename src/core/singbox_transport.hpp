#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "model/server.hpp"

namespace vorna::core::singbox {

// The outbound's "transport" object for the server's own transport (the settings block of
// another transport is ignored), or nothing for tcp. The quic transport is only its type:
// callers check refusal() first, which turns away kcp, xhttp and quic options.
std::optional<nlohmann::json> transport_block(const model::Server& server);

// The outbound's "tls" object, or nothing when TLS is off (whatever else the settings hold).
// Switches are written only when on; "utls" follows the fingerprint alone, except over QUIC
// (hysteria2, tuic, the quic transport), where sing-box takes no uTLS and the fingerprint has
// nothing to shape.
std::optional<nlohmann::json> tls_block(const model::TlsSettings& tls, bool over_quic = false);

}  // namespace vorna::core::singbox
