#!/usr/bin/env python3
"""Writes the state.json fixtures of the model tests.

state_golden.json is the canonical pretty text of a state that holds one server of every
protocol with every nested block. Python's own json writer (two-space indent, ensure_ascii
off) has the same layout and escaping rules as ours, so it serves as an independent oracle.
state_input.json is the same state as a reader meets it in the wild: members shuffled,
keys that name no field added (with nested values that must still be well-formed), other
whitespace. Reading the input and writing it back must give the golden text byte for byte.

Run from the repository root: tools/make_state_fixture.py
"""
import json
import random
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "model"

TLS_OFF = {
    "enabled": False, "server_name": None, "insecure": False, "alpn": [], "fingerprint": None,
    "reality": None, "disable_sni": False, "min_version": None, "max_version": None,
    "cipher_suites": [], "curve_preferences": [], "certificate": None, "certificate_path": None,
    "certificate_public_key_sha256": [], "client_certificate": None, "client_certificate_path": None,
    "client_key": None, "client_key_path": None, "utls_enabled": False,
}


def tls(**changes):
    value = dict(TLS_OFF)
    value.update(changes)
    return value


def server(id_, name, address, port, protocol, transport="tcp", **fields):
    record = {
        "id": id_, "name": name, "address": address, "port": port, "protocol": protocol,
        "uuid": None, "password": None, "method": None, "flow": None, "alter_id": None,
        "ssh_settings": None, "wireguard_settings": None, "tun_settings": None,
        "transport": transport, "ws": None, "grpc": None, "xhttp": None, "httpupgrade": None,
        "kcp": None, "quic": None, "tls": TLS_OFF, "subscription_id": None, "latency_ms": None,
        "json_config": None,
    }
    for key, value in fields.items():
        assert key in record, key
        record[key] = value
    return record


TUN_LISTS = [
    "address", "loopback_address", "route_address", "route_exclude_address", "route_address_set",
    "route_exclude_address_set", "include_interface", "exclude_interface", "include_uid",
    "include_uid_range", "exclude_uid", "exclude_uid_range", "include_android_user",
    "include_package", "exclude_package", "inet4_address", "inet6_address", "inet4_route_address",
    "inet6_route_address", "inet4_route_exclude_address", "inet6_route_exclude_address",
]
TUN_ORDER = [
    "interface_name", "address", "mtu", "auto_route", "iproute2_table_index", "iproute2_rule_index",
    "auto_redirect", "auto_redirect_input_mark", "auto_redirect_output_mark",
    "auto_redirect_reset_mark", "auto_redirect_nfqueue", "auto_redirect_iproute2_fallback_rule_index",
    "exclude_mptcp", "loopback_address", "strict_route", "route_address", "route_exclude_address",
    "route_address_set", "route_exclude_address_set", "endpoint_independent_nat", "udp_timeout",
    "stack", "include_interface", "exclude_interface", "include_uid", "include_uid_range",
    "exclude_uid", "exclude_uid_range", "include_android_user", "include_package",
    "exclude_package", "platform", "inet4_address", "inet6_address", "inet4_route_address",
    "inet6_route_address", "inet4_route_exclude_address", "inet6_route_exclude_address",
]


def tun(**changes):
    value = {key: ([] if key in TUN_LISTS else None) for key in TUN_ORDER}
    value.update(changes)
    return value


SERVERS = [
    server("0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a01", "🇩🇪 Frankfurt REALITY", "de.example.net", 443, "vless",
           uuid="a3482e88-686a-4a58-8126-99c9df64b7bf", flow="xtls-rprx-vision",
           tls=tls(enabled=True, server_name="www.microsoft.com", alpn=["h2", "http/1.1"],
                   fingerprint="chrome", reality={"public_key": "SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc",
                                                   "short_id": ""}),
           subscription_id="5d0c2a71-98e3-4c55-b1f0-7e6a9d8c4b21", latency_ms=87),
    server("0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a02", "Москва ws+tls", "ru.example.org", 8443, "vmess", "ws",
           uuid="b831381d-6324-4d53-ad4f-8cda48b30811", alter_id=0,
           ws={"path": "/ray?ed=2048", "host": "cdn.example.org"},
           grpc={"service_name": "kept-but-unused"},
           tls=tls(enabled=True, server_name="cdn.example.org", insecure=True, alpn=["http/1.1"],
                   min_version="1.2", max_version="1.3", cipher_suites=["TLS_AES_128_GCM_SHA256"],
                   curve_preferences=["X25519"], certificate="-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----",
                   certificate_path="/etc/ssl/ca.pem", certificate_public_key_sha256=["abc=", "def="],
                   client_certificate="cert", client_certificate_path="/tmp/c.pem", client_key="key",
                   client_key_path="/tmp/k.pem", utls_enabled=True, disable_sni=True)),
    server("0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a03", "SS \"quoted\" \\ tab\there", "2001:db8::1", 8388, "shadowsocks",
           password="p@ss:w/rd", method="chacha20-ietf-poly1305"),
    server("0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a04", "Trojan gRPC", "tr.example.com", 443, "trojan", "grpc",
           password="secret", grpc={"service_name": "TunService"},
           tls=tls(enabled=True, server_name="tr.example.com")),
    server("0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a05", "Hysteria2", "hy.example.com", 36712, "hysteria2",
           password="auth", method="salamander", flow="upmbps:100;downmbps:500;obfs-password:o%40bfs",
           tls=tls(enabled=True, server_name="hy.example.com", insecure=True, alpn=["h3"]), latency_ms=4294967295),
    server("0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a06", "TUIC v5", "tuic.example.com", 443, "tuic",
           uuid="c1e5b4a2-1111-4222-8333-944455556666", password="tuicpass", method="bbr",
           flow='{"congestion_control":"bbr","udp_relay_mode":"quic","udp_over_stream":false,'
                '"zero_rtt_handshake":true,"heartbeat":"10s","network":"tcp,udp"}',
           tls=tls(enabled=True, server_name="tuic.example.com", alpn=["h3", "spdy/3.1"])),
    server("0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a07", "SSH with keys", "ssh.example.com", 22, "ssh",
           password="hunter2",
           ssh_settings={"user": "root", "password": "hunter2", "private_key": None,
                         "private_key_path": "~/.ssh/id_ed25519", "private_key_passphrase": "pp",
                         "host_key": [], "host_key_algorithms": ["ssh-ed25519", "rsa-sha2-512"],
                         "client_version": "SSH-2.0-OpenSSH_9.6"}),
    server("0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a08", "SSH plain", "ssh2.example.com", 2222, "ssh",
           ssh_settings={"user": None, "password": None, "private_key": "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbg==\n",
                         "private_key_path": None, "private_key_passphrase": None, "host_key": None,
                         "host_key_algorithms": [], "client_version": None}),
    server("0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a09", "WireGuard", "127.0.0.1", 0, "wireguard",
           wireguard_settings={"system": True, "name": "wg0", "mtu": 1420, "address": ["10.0.0.2/32", "fd00::2/128"],
                               "private_key": "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=", "listen_port": 51820,
                               "peers": [{"address": "wg.example.com", "port": 51820,
                                          "public_key": "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=",
                                          "pre_shared_key": "psk=", "allowed_ips": ["0.0.0.0/0", "::/0"],
                                          "persistent_keepalive_interval": 25, "reserved": [1, 44, 255]},
                                         {"address": "", "port": None, "public_key": "", "pre_shared_key": None,
                                          "allowed_ips": [], "persistent_keepalive_interval": None, "reserved": []}],
                               "udp_timeout": "5m", "workers": 4}),
    server("0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a0a", "TUN device", "tun.example.com", 0, "tun",
           tun_settings=tun(interface_name="tun0", mtu=9000, auto_route=True, iproute2_table_index=2022,
                            iproute2_rule_index=9000, auto_redirect=False, auto_redirect_input_mark="0x2023",
                            auto_redirect_output_mark="0x2024", auto_redirect_reset_mark="0x2025",
                            auto_redirect_nfqueue=100, auto_redirect_iproute2_fallback_rule_index=32768,
                            exclude_mptcp=True, loopback_address=["10.7.0.1"], strict_route=True,
                            route_address_set=["geoip-cn"], endpoint_independent_nat=False, udp_timeout="5m",
                            stack="mixed", include_interface=["eth0"], exclude_interface=["lo"],
                            include_uid=[0, 4294967295], include_uid_range=["1000:2000"], exclude_uid=[1],
                            exclude_uid_range=["3000:4000"], include_android_user=[-2147483648, 0, 2147483647],
                            include_package=["com.example"], exclude_package=["com.other"], platform={"http_proxy": None},
                            inet4_address=["172.19.0.1/30"], inet6_address=["fdfe:dcba:9876::1/126"],
                            inet4_route_address=["0.0.0.0/1"], inet6_route_address=["::/1"],
                            inet4_route_exclude_address=["192.168.0.0/16"], inet6_route_exclude_address=["fc00::/7"])),
    server("0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a0b", "TUN with proxy", "tun2.example.com", 1, "tun",
           tun_settings=tun(address=["172.19.0.1/30"],
                            platform={"http_proxy": {"enabled": True, "server": "127.0.0.1", "server_port": 65535,
                                                     "bypass_domain": [], "match_domain": None}})),
    server("0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a0c", "Custom Config", "custom-json", 0, "custom", method="json",
           json_config='{"outbounds":[{"protocol":"freedom"}],"remarks":"Custom Config"}'),
    server("0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a0d", "VLESS xhttp", "x.example.com", 443, "vless", "xhttp",
           uuid="d2", xhttp={"host": None, "path": "/xh", "mode": "stream-one"},
           httpupgrade={"host": "h.example.com", "path": "/up"}, kcp={"header_type": "wechat-video", "seed": None},
           quic={"header_type": "none", "quic_security": "aes-128-gcm", "key": ""},
           tls=tls(enabled=False, server_name="x.example.com")),
    server("0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a0e", "VMess kcp", "k.example.com", 1, "vmess", "kcp",
           uuid="e3", alter_id=4294967295, kcp={"header_type": "srtp", "seed": "seed\u0001\u007f/"}),
]

STATE = {
    "servers": SERVERS,
    "subscriptions": [
        {"id": "5d0c2a71-98e3-4c55-b1f0-7e6a9d8c4b21", "name": "Main", "url": "https://sub.example.com/s?token=x",
         "servers": ["0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a01", "no-such-server"], "updated_at": 1765843200},
        {"id": "empty-sub", "name": "", "url": "http://x", "servers": [], "updated_at": None},
    ],
    "active_server_id": "0b7c8a52-6f0e-4d4c-9a3e-1f2d3c4b5a01",
    "selected_core": "xray",
    "settings": {"theme": "light", "style": "minimal", "socks_port": 0, "http_port": 65535, "auto_connect": True,
                 "language": "ru", "vpn_mode": "tun", "auto_reconnect": True, "hwid_enabled": False,
                 "animation": "energetic"},
    "sessions": [
        {"server_name": "A", "server_address": "2001:db8::1:8388", "protocol": "shadowsocks", "core_type": "Xray",
         "vpn_mode": "proxy", "connected_at": 1765843200, "disconnected_at": 1765846800,
         "upload_bytes": 18446744073709551615, "download_bytes": 0},
        {"server_name": "B", "server_address": "custom-json:0", "protocol": "CUSTOM", "core_type": "anything",
         "vpn_mode": "tun", "connected_at": 0, "disconnected_at": None, "upload_bytes": 0, "download_bytes": 0},
    ],
    "routing_rules": [
        {"id": "1765843200000", "domain": "example.com", "action": "direct", "enabled": True},
        {"id": "1765843200000", "domain": "", "action": "block", "enabled": False},
        {"id": "2", "domain": "ads.example", "action": "proxy", "enabled": True},
    ],
    "default_route": "direct",
    "onboarding_completed": True,
}


def noisy(value, rng, depth=0):
    """The same value with members shuffled and keys that name no field added."""
    if isinstance(value, dict):
        items = [(k, noisy(v, rng, depth + 1)) for k, v in value.items()]
        items.append((f"unknown_{depth}", {"nested": [1, 2.5, {"deep": [None, True, "x"]}], "Theme": "dark"}))
        rng.shuffle(items)
        return dict(items)
    if isinstance(value, list):
        return [noisy(v, rng, depth + 1) for v in value]
    return value


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    golden = json.dumps(STATE, indent=2, ensure_ascii=False)
    (OUT / "state_golden.json").write_text(golden, encoding="utf-8", newline="\n")
    rng = random.Random(20261216)
    noisy_text = json.dumps(noisy(STATE, rng), indent="\t", ensure_ascii=True, separators=(" , ", " :  "))
    (OUT / "state_input.json").write_text("\r\n " + noisy_text + " \n\n", encoding="utf-8", newline="\n")


if __name__ == "__main__":
    main()
