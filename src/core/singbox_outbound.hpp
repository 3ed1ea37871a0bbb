#pragma once

#include "core/config_document.hpp"
#include "model/server.hpp"

namespace vorna::core::singbox {

// The sing-box outbound tagged "proxy" for any server. A WireGuard server becomes a selector
// that points at the endpoint "wg-ep" (build_config adds the endpoint); every other protocol
// gets the common server keys, its own keys (the hysteria2 and tuic packings of `flow` and
// `method` read back), then the transport and TLS blocks. A server that asks for what
// sing-box lacks (see refusal()) gets that message instead of an outbound.
ConfigResult build_outbound(const model::Server& server);

}  // namespace vorna::core::singbox
