// The Xray-core table, after Xray-core's configuration documentation (the outbound, stream
// settings, TLS, REALITY and transport pages). Xray-core decodes with Go's decoder, which
// skips members it does not know, so dropping a member the core would not read changes
// nothing.

#include <array>

#include "core/custom_owned_shapes.hpp"

namespace vorna::core::manager {
namespace {

extern const Shape stream;
extern const Shape xhttp;

// tlsSettings.certificates[]: a client certificate given inline is the connection's own.
constexpr std::array certificate_fields{
    kept("certificate"),
    kept("key"),
    kept("usage"),
    kept("oneTimeLoading"),
    kept("buildChain"),
    dropped("certificateFile", "reads a file the document names"),
    dropped("keyFile", "reads a file the document names"),
    dropped("ocspStapling", "reloads the certificate files on a timer"),
};
const Shape certificate{"Xray-core TLS certificate", certificate_fields};

constexpr std::array tls_fields{
    kept("serverName"),
    kept("verifyPeerCertByName"),
    kept("verifyPeerCertInNames"),
    kept("rejectUnknownSni"),
    kept("allowInsecure"),
    kept("alpn"),
    kept("minVersion"),
    kept("maxVersion"),
    kept("cipherSuites"),
    Field{"certificates", Keeping::user, &certificate},
    kept("disableSystemRoot"),
    kept("enableSessionResumption"),
    kept("fingerprint"),
    kept("pinnedPeerCertSha256"),
    kept("pinnedPeerCertificateChainSha256"),
    kept("pinnedPeerCertificatePublicKeySha256"),
    kept("curvePreferences"),
    kept("echConfigList"),
    kept("echForceQuery"),
    kept("echSockopt"),
    dropped("masterKeyLog", "writes the TLS session keys to a file the document names"),
    dropped("echServerKeys", "the keys of an ECH server, which listens"),
};
const Shape tls{"Xray-core TLS settings", tls_fields};

constexpr std::array reality_fields{
    kept("show"),
    kept("serverName"),
    kept("fingerprint"),
    kept("publicKey"),
    kept("password"),
    kept("shortId"),
    kept("spiderX"),
    kept("mldsa65Verify"),
    dropped("masterKeyLog", "writes the REALITY session keys to a file the document names"),
};
const Shape reality{"Xray-core REALITY settings", reality_fields};

constexpr std::array raw_fields{kept("header"), kept("acceptProxyProtocol")};
const Shape raw{"Xray-core RAW (TCP) settings", raw_fields};

constexpr std::array kcp_fields{kept("mtu"),          kept("tti"),         kept("uplinkCapacity"),
                                kept("downlinkCapacity"), kept("congestion"), kept("readBufferSize"),
                                kept("writeBufferSize"),  kept("header"),     kept("seed")};
const Shape kcp{"Xray-core mKCP settings", kcp_fields};

constexpr std::array websocket_fields{kept("path"), kept("host"), kept("headers"), kept("heartbeatPeriod"),
                                      kept("acceptProxyProtocol")};
const Shape websocket{"Xray-core WebSocket settings", websocket_fields};

constexpr std::array http2_fields{kept("host"),   kept("path"),    kept("read_idle_timeout"), kept("health_check_timeout"),
                                  kept("method"), kept("headers")};
const Shape http2{"Xray-core HTTP/2 settings", http2_fields};

constexpr std::array grpc_fields{kept("serviceName"),  kept("authority"),           kept("multiMode"),
                                 kept("user_agent"),   kept("idle_timeout"),        kept("health_check_timeout"),
                                 kept("permit_without_stream"), kept("initial_windows_size")};
const Shape grpc{"Xray-core gRPC settings", grpc_fields};

constexpr std::array quic_fields{kept("security"), kept("key"), kept("header")};
const Shape quic{"Xray-core QUIC settings", quic_fields};

constexpr std::array httpupgrade_fields{kept("path"), kept("host"), kept("headers"), kept("acceptProxyProtocol")};
const Shape httpupgrade{"Xray-core HTTPUpgrade settings", httpupgrade_fields};

// downloadSettings: the stream settings of the download direction, with its own server.
constexpr std::array download_fields{kept("address"), kept("port")};
const Shape download{"Xray-core XHTTP download settings", download_fields, &stream};

// xhttpSettings, and its "extra", which the core reads as the same settings again.
constexpr std::array xhttp_fields{
    kept("host"),
    kept("path"),
    kept("mode"),
    kept("headers"),
    Field{"extra", Keeping::user, &xhttp},
    kept("xPaddingBytes"),
    kept("noGRPCHeader"),
    kept("noSSEHeader"),
    kept("scMaxEachPostBytes"),
    kept("scMinPostsIntervalMs"),
    kept("scMaxBufferedPosts"),
    kept("scStreamUpServerSecs"),
    kept("xmux"),
    Field{"downloadSettings", Keeping::user, &download},
};
const Shape xhttp{"Xray-core XHTTP settings", xhttp_fields};

// The transports' own settings, in stream settings and in the top-level "transport".
constexpr std::array transport_fields{
    Field{"rawSettings", Keeping::user, &raw},
    Field{"tcpSettings", Keeping::user, &raw},
    Field{"kcpSettings", Keeping::user, &kcp},
    Field{"wsSettings", Keeping::user, &websocket},
    Field{"httpSettings", Keeping::user, &http2},
    Field{"grpcSettings", Keeping::user, &grpc},
    Field{"gunSettings", Keeping::user, &grpc},
    Field{"quicSettings", Keeping::user, &quic},
    Field{"httpupgradeSettings", Keeping::user, &httpupgrade},
    Field{"xhttpSettings", Keeping::user, &xhttp},
    Field{"splithttpSettings", Keeping::user, &xhttp},
    kept("hysteriaSettings"),
    dropped("dsSettings", "a Unix socket path: reaches a local service the document names"),
    dropped("domainsocketSettings", "a Unix socket path: reaches a local service the document names"),
};
const Shape transport{"Xray-core transport settings", transport_fields};

constexpr std::array stream_fields{
    kept("network"),
    kept("security"),
    Field{"tlsSettings", Keeping::user, &tls},
    Field{"realitySettings", Keeping::user, &reality},
    kept("sockopt"),
};
const Shape stream{"Xray-core stream settings", stream_fields, &transport};

// The "settings" of every outbound protocol the core documents, side by side (the core reads
// only its protocol's).
constexpr std::array outbound_settings_fields{
    kept("vnext"),        // vless, vmess
    kept("servers"),      // shadowsocks, trojan, socks, http
    kept("address"),      // the one-server forms
    kept("port"),
    kept("id"),
    kept("users"),
    kept("user"),
    kept("pass"),
    kept("encryption"),
    kept("flow"),
    kept("level"),
    kept("email"),
    kept("password"),
    kept("method"),
    kept("uot"),
    kept("UoTVersion"),
    kept("security"),
    kept("headers"),      // http
    kept("secretKey"),    // wireguard
    kept("peers"),
    kept("noKernelTun"),
    kept("mtu"),
    kept("reserved"),
    kept("workers"),
    kept("domainStrategy"),
    kept("remoteDNS"),
    kept("redirect"),     // freedom
    kept("userLevel"),
    kept("fragment"),
    kept("noises"),
    kept("proxyProtocol"),
    kept("response"),     // blackhole
    kept("network"),      // dns
    kept("nonIPQuery"),
    kept("blockTypes"),
    kept("inboundTag"),   // loopback
    kept("version"),      // hysteria
    dropped("kernelMode", "creates a kernel TUN interface for WireGuard"),
    dropped("reverse", "a reverse tunnel: serves connections from the far side"),
};
const Shape outbound_settings{"Xray-core outbound settings", outbound_settings_fields};

constexpr std::array outbound_fields{
    kept("protocol"),
    kept("tag"),
    kept("sendThrough"),
    kept("targetStrategy"),
    Field{"settings", Keeping::user, &outbound_settings},
    Field{"streamSettings", Keeping::user, &stream},
    kept("proxySettings"),
    kept("mux"),
};
const Shape outbound{"Xray-core outbound", outbound_fields};

constexpr std::array log_fields{
    kept("loglevel"),
    kept("dnsLog"),
    kept("maskAddress"),
    dropped("access", "writes the access log to a file the document names"),
    dropped("error", "writes the error log to a file the document names"),
};
const Shape log_settings{"Xray-core log", log_fields};

constexpr std::array document_fields{
    Field{"version", Keeping::user, nullptr, "the core versions the document is meant for, checked at start"},
    Field{"log", Keeping::user, &log_settings, "the level of the output, which the program collects"},
    Field{"dns", Keeping::user, nullptr, "the resolvers (the program's when the document has none)"},
    Field{"routing", Keeping::user, nullptr, "the routing rules and balancers (the program's statistics rule first)"},
    Field{"outbounds", Keeping::user, &outbound, "the servers and how to reach them"},
    Field{"transport", Keeping::user, &transport, "transport settings shared by the outbounds (older cores)"},
    Field{"fakedns", Keeping::user, nullptr, "the address pools of FakeDNS"},
    Field{"observatory", Keeping::user, nullptr, "probes the document's own outbounds, through them, for its balancers"},
    Field{"burstObservatory", Keeping::user, nullptr,
          "probes the document's own outbounds, through them, for its balancers"},
    Field{"inbounds", Keeping::program, nullptr, "the local SOCKS and HTTP inbounds and the statistics one; others listen"},
    Field{"stats", Keeping::program, nullptr, "the traffic counters, as the builder writes them"},
    Field{"policy", Keeping::program, nullptr, "the counters switched on, as the builder writes them"},
    Field{"api", Keeping::program, nullptr,
          "only the program's statistics service: the document's would open handlers, logger and more"},
    dropped("reverse", "bridges and portals: serve connections from the far side"),
    dropped("metrics", "an HTTP listener with the statistics and debug pages"),
};
const Shape document{"Xray-core document", document_fields};

}  // namespace

const Shape& xray_document_shape() { return document; }

}  // namespace vorna::core::manager
