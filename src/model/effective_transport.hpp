#pragma once

#include "model/server.hpp"

namespace vorna::model {

// The block a transport uses, with the defaults standing in for an absent block: path "/",
// service name "", header type "none", QUIC security "none", QUIC key "", mode "auto", no
// host and no seed. A present block is used unchanged, empty texts included. Both core
// configuration builders take their transport options from here.
WsSettings effective_ws(const Server& server);
GrpcSettings effective_grpc(const Server& server);
KcpSettings effective_kcp(const Server& server);
QuicSettings effective_quic(const Server& server);
// Whether the server's QUIC settings ask for a header type, a security or a key ("none" and
// the empty text ask for nothing).
bool quic_has_options(const Server& server);
XHttpSettings effective_xhttp(const Server& server);
HttpUpgradeSettings effective_httpupgrade(const Server& server);

}  // namespace vorna::model
