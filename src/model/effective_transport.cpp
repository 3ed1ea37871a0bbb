#include "model/effective_transport.hpp"

namespace vorna::model {
namespace {

// The one place that knows what an absent transport block means.
const WsSettings ws_defaults{.path = "/", .host = std::nullopt};
const GrpcSettings grpc_defaults{.service_name = ""};
const KcpSettings kcp_defaults{.header_type = "none", .seed = std::nullopt};
const QuicSettings quic_defaults{.header_type = "none", .quic_security = "none", .key = ""};
const XHttpSettings xhttp_defaults{.host = std::nullopt, .path = "/", .mode = "auto"};
const HttpUpgradeSettings httpupgrade_defaults{.host = std::nullopt, .path = "/"};

template <class Block>
Block or_defaults(const Boxed<Block>& block, const Block& defaults) {
  return block ? *block : defaults;
}

}  // namespace

WsSettings effective_ws(const Server& server) { return or_defaults(server.ws, ws_defaults); }
GrpcSettings effective_grpc(const Server& server) { return or_defaults(server.grpc, grpc_defaults); }
KcpSettings effective_kcp(const Server& server) { return or_defaults(server.kcp, kcp_defaults); }
QuicSettings effective_quic(const Server& server) { return or_defaults(server.quic, quic_defaults); }

bool quic_has_options(const Server& server) {
  const auto quic = effective_quic(server);
  const auto asks = [](const std::string& option) { return !option.empty() && option != "none"; };
  return asks(quic.header_type) || asks(quic.quic_security) || !quic.key.empty();
}
XHttpSettings effective_xhttp(const Server& server) { return or_defaults(server.xhttp, xhttp_defaults); }
HttpUpgradeSettings effective_httpupgrade(const Server& server) {
  return or_defaults(server.httpupgrade, httpupgrade_defaults);
}

}  // namespace vorna::model
