#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "model/server.hpp"

namespace vorna::core::singbox {

// The outbound's "transport" object for the server's own transport (the settings block of
// another transport is ignored), or nothing for tcp.
std::optional<nlohmann::json> transport_block(const model::Server& server);

// The outbound's "tls" object, or nothing when TLS is off (whatever else the settings hold).
// Switches are written only when on; "utls" follows the fingerprint alone.
std::optional<nlohmann::json> tls_block(const model::TlsSettings& tls);

}  // namespace vorna::core::singbox
