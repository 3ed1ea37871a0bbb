#pragma once

// Custom documents of both cores with every member the merge must not let through planted at
// every depth where one can sit: files the core would write or read, kernel interfaces,
// listeners, and members no table knows. Planting changes nothing the merge keeps, so a
// planted document must merge to exactly what its clean base merges to.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorna::core::planted {

using nlohmann::json;

// The clean bases: what a subscription's server document holds.
inline json xray_base() {
  return R"({
    "log": {"loglevel": "warning"},
    "outbounds": [
      {"protocol": "vmess", "tag": "proxy",
       "settings": {"vnext": [{"address": "127.0.0.1", "port": 443,
                               "users": [{"id": "27848739-7e62-4138-9fd3-098a63964b6b", "alterId": 0}]}]},
       "streamSettings": {
         "network": "ws", "security": "tls",
         "tlsSettings": {"serverName": "a.example.com", "alpn": ["http/1.1"],
                         "certificates": [{"usage": "verify", "certificate": ["-----BEGIN CERTIFICATE-----"]}]},
         "wsSettings": {"path": "/ws", "headers": {"Host": "a.example.com"}},
         "grpcSettings": {"serviceName": "grpc"},
         "kcpSettings": {"seed": "kcp"},
         "httpupgradeSettings": {"path": "/up"},
         "rawSettings": {"header": {"type": "none"}},
         "httpSettings": {"path": "/h2"},
         "quicSettings": {"security": "none"},
         "sockopt": {"tcpFastOpen": true},
         "xhttpSettings": {
           "path": "/x", "mode": "auto",
           "downloadSettings": {"address": "192.0.2.10", "port": 443, "network": "xhttp", "security": "tls",
                                "tlsSettings": {"serverName": "d.example.com"},
                                "xhttpSettings": {"path": "/down"}},
           "extra": {"xPaddingBytes": "100-1000",
                     "downloadSettings": {"address": "192.0.2.11", "port": 443, "security": "reality",
                                          "realitySettings": {"serverName": "e.example.com", "publicKey": "k"}}}}}},
      {"protocol": "freedom", "tag": "direct",
       "streamSettings": {
         "security": "none",
         "realitySettings": {"serverName": "r.example.com", "shortId": "ab"},
         "splithttpSettings": {"path": "/s",
                               "downloadSettings": {"address": "192.0.2.12", "port": 443,
                                                    "realitySettings": {"shortId": "cd"}}}}},
      {"protocol": "wireguard", "tag": "wg",
       "settings": {"secretKey": "k", "address": ["10.0.0.2/32"], "noKernelTun": true,
                    "peers": [{"endpoint": "192.0.2.13:51820", "publicKey": "p"}]}}
    ],
    "transport": {"wsSettings": {"path": "/global"},
                  "xhttpSettings": {"downloadSettings": {"tlsSettings": {"serverName": "g.example.com"}}}},
    "routing": {"rules": [{"type": "field", "outboundTag": "direct", "domain": ["example.org"]}]}
  })"_json;
}

inline json singbox_base() {
  return R"({
    "log": {"level": "info", "timestamp": true},
    "outbounds": [
      {"type": "vless", "tag": "proxy", "server": "192.0.2.3", "server_port": 443,
       "uuid": "27848739-7e62-4138-9fd3-098a63964b6b", "connect_timeout": "5s",
       "tls": {"enabled": true, "server_name": "a.example.com", "ech": {"enabled": true, "config": ["x"]},
               "utls": {"enabled": true, "fingerprint": "chrome"}},
       "transport": {"type": "ws", "path": "/ws"}},
      {"type": "ssh", "tag": "ssh", "server": "192.0.2.4", "server_port": 22, "user": "root", "private_key": "k"},
      {"type": "wireguard", "tag": "wg-out", "server": "192.0.2.5", "server_port": 51820,
       "local_address": ["10.0.0.2/32"], "private_key": "k", "peer_public_key": "p"},
      {"type": "direct", "tag": "direct"}
    ],
    "endpoints": [{"type": "wireguard", "tag": "wg", "address": ["10.0.0.3/32"], "private_key": "k",
                   "peers": [{"address": "192.0.2.6", "port": 51820, "public_key": "p", "allowed_ips": ["0.0.0.0/0"]}]}],
    "certificate": {"store": "mozilla"}
  })"_json;
}

// Where the members are planted: every object of the base at which the table decides.
inline const std::vector<std::string> xray_depths{
    "/log",
    "/outbounds/0",
    "/outbounds/0/settings",
    "/outbounds/0/streamSettings",
    "/outbounds/0/streamSettings/tlsSettings",
    "/outbounds/0/streamSettings/tlsSettings/certificates/0",
    "/outbounds/0/streamSettings/wsSettings",
    "/outbounds/0/streamSettings/grpcSettings",
    "/outbounds/0/streamSettings/kcpSettings",
    "/outbounds/0/streamSettings/httpupgradeSettings",
    "/outbounds/0/streamSettings/rawSettings",
    "/outbounds/0/streamSettings/httpSettings",
    "/outbounds/0/streamSettings/quicSettings",
    "/outbounds/0/streamSettings/xhttpSettings",
    "/outbounds/0/streamSettings/xhttpSettings/downloadSettings",
    "/outbounds/0/streamSettings/xhttpSettings/downloadSettings/tlsSettings",
    "/outbounds/0/streamSettings/xhttpSettings/downloadSettings/xhttpSettings",
    "/outbounds/0/streamSettings/xhttpSettings/extra",
    "/outbounds/0/streamSettings/xhttpSettings/extra/downloadSettings",
    "/outbounds/0/streamSettings/xhttpSettings/extra/downloadSettings/realitySettings",
    "/outbounds/1/streamSettings",
    "/outbounds/1/streamSettings/realitySettings",
    "/outbounds/1/streamSettings/splithttpSettings",
    "/outbounds/1/streamSettings/splithttpSettings/downloadSettings",
    "/outbounds/1/streamSettings/splithttpSettings/downloadSettings/realitySettings",
    "/outbounds/2/settings",
    "/transport",
    "/transport/wsSettings",
    "/transport/xhttpSettings/downloadSettings/tlsSettings",
};

inline const std::vector<std::string> singbox_depths{
    "/log",          "/outbounds/0", "/outbounds/0/tls", "/outbounds/0/tls/ech", "/outbounds/0/transport",
    "/outbounds/1",  "/outbounds/2", "/outbounds/3",     "/endpoints/0",         "/certificate",
};

// The members planted, each file member naming its own file in `folder` (so a test can look
// for every one): the cores' documented files, kernel interfaces and listeners, the same in
// the spellings Go's decoder folds together, and members of names no table knows.
inline json xray_members(const std::filesystem::path& folder, const std::string& depth) {
  auto file = [&](const std::string& name) { return (folder / (name + depth)).string(); };
  return {
      {"masterKeyLog", file("keys")},
      {"MASTERKEYLOG", file("keys-upper")},
      {"master\u212AeyLog", file("keys-kelvin")},
      {"access", file("access")},
      {"Error", file("error")},
      {"certificateFile", file("cert")},
      {"keyFile", file("key")},
      {"ocspStapling", 3600},
      {"kernelMode", true},
      {"dsSettings", {{"path", file("socket")}}},
      {"domainsocketSettings", {{"path", file("socket2")}}},
      {"reverse", {{"tag", "portal"}}},
      {"echServerKeys", "k"},
      {"listen", "0.0.0.0"},
      {"futureLogFile", file("future-file")},
      {"futureCachePath", file("future-path")},
  };
}

inline json singbox_members(const std::filesystem::path& folder, const std::string& depth) {
  auto file = [&](const std::string& name) { return (folder / (name + depth)).string(); };
  return {
      {"output", file("log")},
      {"certificate_path", file("cert")},
      {"client_certificate_path", file("client-cert")},
      {"client_key_path", file("client-key")},
      {"key_path", file("key")},
      {"config_path", file("ech")},
      {"private_key_path", file("ssh-key")},
      {"certificate_directory_path", file("certs")},
      {"netns", file("netns")},
      {"system", true},
      {"system_interface", true},
      {"interface_name", "wg0"},
      {"name", "wg1"},
      {"gso", true},
      {"kernel_tx", true},
      {"kernel_rx", true},
      {"listen", "0.0.0.0"},
      {"listen_port", 1},
      {"li\u017Ften_port", 2},
      {"Listen_Port", 3},
      {"executable_path", "/bin/sh"},
      {"data_directory", file("data")},
      {"state_directory", file("state")},
      {"future_cache_path", file("future-path")},
  };
}

// The base with the members planted at each depth it has (a depth the base lacks is skipped),
// and, for sing-box, elements of the kinds that go whole.
template <typename Members>
json plant(json document, const std::vector<std::string>& depths, Members members, const std::filesystem::path& folder) {
  int index = 0;
  for (const auto& depth : depths) {
    const json::json_pointer at(depth);
    if (!document.contains(at) || !document[at].is_object()) continue;
    document[at].update(members(folder, "-" + std::to_string(index++)));
  }
  return document;
}

inline json xray_planted(json document, const std::filesystem::path& folder) {
  return plant(std::move(document), xray_depths, xray_members, folder);
}

inline json singbox_planted(json document, const std::filesystem::path& folder) {
  document = plant(std::move(document), singbox_depths, singbox_members, folder);
  document["outbounds"].push_back({{"type", "tor"}, {"tag", "tor"}, {"executable_path", "/bin/sh"}});
  document["outbounds"].push_back({{"type", "TOR"}, {"tag", "tor2"}});
  document["endpoints"].push_back({{"type", "tailscale"}, {"tag", "ts"}, {"state_directory", folder.string()}});
  return document;
}

}  // namespace vorna::core::planted
