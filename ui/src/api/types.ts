// The records that the back end's commands exchange with the interface, in their JSON forms
// (snake_case keys, as the back end writes them).

export type Protocol =
  | "vless"
  | "vmess"
  | "shadowsocks"
  | "trojan"
  | "hysteria2"
  | "tuic"
  | "ssh"
  | "wireguard"
  | "tun"
  | "custom";

export type CoreTypeName = "SingBox" | "Xray";

export interface ServerSummary {
  id: string;
  name: string;
  address: string;
  port: number;
  protocol: Protocol;
  latency_ms: number | null;
  subscription_id: string | null;
}

export interface SubscriptionSummary {
  id: string;
  name: string;
  url: string;
  server_count: number;
  updated_at: number | null;
}

export interface ConnectionStatus {
  connected: boolean;
  server_name: string | null;
  core_type: CoreTypeName;
  socks_port: number;
  http_port: number;
  /** The core ended by itself (a crash, a kill) while connected; false again after the next connect or disconnect. */
  connection_lost?: boolean;
  /** After the first connect on a desktop whose proxy settings cannot be switched: the address to set by hand. */
  manual_proxy?: string | null;
}

export interface TrafficStats {
  upload: number;
  download: number;
}

export interface Settings {
  theme: string;
  style: string;
  socks_port: number;
  http_port: number;
  auto_connect: boolean;
  language: string;
  vpn_mode: string;
  auto_reconnect: boolean;
  hwid_enabled: boolean;
  animation: string;
}

export type RuleAction = "proxy" | "direct" | "block";

export interface RoutingRule {
  id: string;
  domain: string;
  action: RuleAction;
  enabled: boolean;
}

export interface RoutingConfig {
  rules: RoutingRule[];
  default_route: string;
}

export interface ConnectionRecord {
  server_name: string;
  server_address: string;
  protocol: Protocol;
  core_type: CoreTypeName;
  vpn_mode: "tun" | "proxy";
  connected_at: number;
  disconnected_at: number | null;
  upload_bytes: number;
  download_bytes: number;
}

export interface DeviceInfo {
  hwid: string;
  platform: string;
  os_version: string;
  model: string;
  user_agent: string;
}

/** One result of `ping_all_servers`: the server's id and its latency, null when the probe failed. */
export type LatencyPair = [string, number | null];

/** The settings a fresh state holds. */
export const defaultSettings: Settings = {
  theme: "dark",
  style: "default",
  socks_port: 10808,
  http_port: 10809,
  auto_connect: false,
  language: "en",
  vpn_mode: "proxy",
  auto_reconnect: false,
  hwid_enabled: true,
  animation: "smooth",
};
