// The sing-box table, after sing-box's configuration documentation (the outbound and
// endpoint pages, and the shared dial fields, TLS and V2Ray transport). sing-box refuses a
// member it does not know, so the table lists every member of the objects it describes that
// a client document may use.

#include <array>

#include "core/custom_owned_shapes.hpp"

namespace vorna::core::manager {
namespace {

constexpr std::array ech_fields{
    kept("enabled"),
    kept("config"),
    kept("query_server_name"),
    kept("pq_signature_schemes_enabled"),
    kept("dynamic_record_sizing_disabled"),
    dropped("config_path", "reads a file the document names"),
};
const Shape ech{"sing-box ECH", ech_fields};

constexpr std::array tls_fields{
    kept("enabled"),
    kept("engine"),
    kept("disable_sni"),
    kept("server_name"),
    kept("insecure"),
    kept("alpn"),
    kept("min_version"),
    kept("max_version"),
    kept("cipher_suites"),
    kept("curve_preferences"),
    kept("certificate"),
    kept("certificate_public_key_sha256"),
    kept("client_certificate"),
    kept("client_key"),
    kept("fragment"),
    kept("fragment_fallback_delay"),
    kept("record_fragment"),
    kept("handshake_timeout"),
    Field{"ech", Keeping::user, &ech},
    kept("utls"),
    kept("reality"),
    dropped("certificate_path", "reads a file the document names"),
    dropped("client_certificate_path", "reads a file the document names"),
    dropped("client_key_path", "reads a file the document names"),
    dropped("kernel_tx", "hands the connection's TLS to the kernel"),
    dropped("kernel_rx", "hands the connection's TLS to the kernel"),
};
const Shape tls{"sing-box outbound TLS", tls_fields};

constexpr std::array transport_fields{
    kept("type"),         kept("host"),         kept("path"),           kept("method"),
    kept("headers"),      kept("idle_timeout"), kept("ping_timeout"),   kept("max_early_data"),
    kept("early_data_header_name"), kept("service_name"), kept("permit_without_stream"),
};
const Shape transport{"sing-box V2Ray transport", transport_fields};

// The dial fields every outbound and endpoint shares.
constexpr std::array dial_fields{
    kept("detour"),
    kept("bind_interface"),
    kept("inet4_bind_address"),
    kept("inet6_bind_address"),
    kept("bind_address_no_port"),
    kept("routing_mark"),
    kept("reuse_addr"),
    kept("connect_timeout"),
    kept("tcp_fast_open"),
    kept("tcp_multi_path"),
    kept("disable_tcp_keep_alive"),
    kept("tcp_keep_alive"),
    kept("tcp_keep_alive_interval"),
    kept("udp_fragment"),
    kept("domain_resolver"),
    kept("network_strategy"),
    kept("network_type"),
    kept("fallback_network_type"),
    kept("fallback_delay"),
    kept("domain_strategy"),
    dropped("netns", "a network namespace by name or file path"),
};
const Shape dial{"sing-box dial fields", dial_fields};

// The members of every outbound type the documentation lists, side by side (each type reads
// its own).
constexpr std::array outbound_fields{
    kept("type"),
    kept("tag"),
    kept("server"),
    kept("server_port"),
    kept("server_ports"),  // hysteria2
    kept("hop_interval"),
    kept("uuid"),
    kept("flow"),
    kept("password"),
    kept("method"),
    kept("plugin"),
    kept("plugin_opts"),
    kept("username"),
    kept("user"),  // ssh
    kept("version"),
    kept("security"),  // vmess
    kept("alter_id"),
    kept("global_padding"),
    kept("authenticated_length"),
    kept("network"),
    kept("packet_encoding"),
    kept("udp_over_tcp"),
    kept("udp_over_stream"),
    kept("udp_relay_mode"),
    kept("congestion_control"),
    kept("zero_rtt_handshake"),
    kept("heartbeat"),
    kept("up_mbps"),
    kept("down_mbps"),
    kept("obfs"),
    kept("auth"),  // hysteria
    kept("auth_str"),
    kept("recv_window_conn"),
    kept("recv_window"),
    kept("disable_mtu_discovery"),
    kept("brutal_debug"),
    kept("private_key"),  // ssh, and the older WireGuard outbound
    kept("private_key_passphrase"),
    kept("host_key"),
    kept("host_key_algorithms"),
    kept("client_version"),
    kept("local_address"),  // the older WireGuard outbound
    kept("peer_public_key"),
    kept("pre_shared_key"),
    kept("peers"),
    kept("reserved"),
    kept("mtu"),
    kept("workers"),
    kept("path"),  // http
    kept("headers"),
    kept("extra_headers"),  // naive
    kept("insecure_concurrency"),
    kept("quic"),
    kept("quic_congestion_control"),
    kept("idle_session_check_interval"),  // anytls
    kept("idle_session_timeout"),
    kept("min_idle_session"),
    kept("outbounds"),  // selector, urltest
    kept("default"),
    kept("url"),
    kept("interval"),
    kept("tolerance"),
    kept("idle_timeout"),
    kept("interrupt_exist_connections"),
    kept("override_address"),  // direct
    kept("override_port"),
    kept("multiplex"),
    Field{"tls", Keeping::user, &tls},
    Field{"transport", Keeping::user, &transport},
    dropped("private_key_path", "reads a file the document names"),
    dropped("system_interface", "creates a kernel WireGuard interface"),
    dropped("interface_name", "names the kernel interface it creates"),
    dropped("gso", "an option of the kernel interface"),
    dropped("listen_port", "a UDP listener of the outbound's own"),
};
constexpr std::array outbound_dropped_kinds{
    std::string_view{"tor"},  // starts a Tor program the document names, with its data folder
};
const Shape outbound{"sing-box outbound", outbound_fields, &dial, "type", outbound_dropped_kinds};

constexpr std::array endpoint_fields{
    kept("type"),
    kept("tag"),
    kept("mtu"),
    kept("address"),
    kept("private_key"),
    kept("peers"),
    kept("udp_timeout"),
    kept("workers"),
    dropped("system", "creates a kernel WireGuard interface"),
    dropped("name", "names the kernel interface it creates"),
    dropped("listen_port", "a UDP listener of the endpoint's own"),
};
constexpr std::array endpoint_dropped_kinds{
    std::string_view{"tailscale"},  // joins a tailnet: a state folder, its control server, an exit node
};
const Shape endpoint{"sing-box endpoint", endpoint_fields, &dial, "type", endpoint_dropped_kinds};

constexpr std::array log_fields{
    kept("disabled"),
    kept("level"),
    kept("timestamp"),
    dropped("output", "writes the log to a file the document names"),
};
const Shape log_settings{"sing-box log", log_fields};

constexpr std::array certificate_fields{
    kept("store"),
    kept("certificate"),
    dropped("certificate_path", "reads files the document names"),
    dropped("certificate_directory_path", "reads a folder the document names"),
};
const Shape certificate{"sing-box certificate store", certificate_fields};

constexpr std::array document_fields{
    Field{"$schema", Keeping::user, nullptr, "a link to the JSON schema, read by editors only"},
    Field{"log", Keeping::user, &log_settings, "the level and timestamps of the output, which the program collects"},
    Field{"outbounds", Keeping::user, &outbound, "the servers and how to reach them"},
    Field{"endpoints", Keeping::user, &endpoint, "WireGuard endpoints: the server and how to reach it"},
    Field{"certificate", Keeping::user, &certificate, "the certificate store that checks the servers"},
    Field{"inbounds", Keeping::program, nullptr, "the local SOCKS and HTTP inbounds (and TUN); others listen"},
    Field{"dns", Keeping::program, nullptr, "the program's DNS block"},
    Field{"route", Keeping::program, nullptr, "the program's route block (remote rule sets are downloads)"},
    Field{"experimental", Keeping::program, nullptr,
          "only the program's clash_api on the loopback with its secret: cache_file writes a file, "
          "v2ray_api and another clash_api listen, external_ui serves a folder and downloads one"},
    dropped("services", "services that listen (DERP, resolved, SSM API and others)"),
    dropped("ntp", "an NTP client that calls out on its own and can set the clock"),
    dropped("certificate_providers", "ACME and other providers: call out on their own and write certificates"),
    dropped("http_clients", "clients for the core's own downloads"),
    dropped("network_namespaces", "creates network namespaces"),
};
const Shape document{"sing-box document", document_fields};

}  // namespace

const Shape& singbox_document_shape() { return document; }

}  // namespace vorna::core::manager
