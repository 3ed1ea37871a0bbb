import { getBridge } from "./bridge";
import type {
  ConnectionRecord,
  ConnectionStatus,
  DeviceInfo,
  LatencyPair,
  RoutingConfig,
  RoutingRule,
  ServerSummary,
  Settings,
  SubscriptionSummary,
  TrafficStats,
} from "./types";

type Args = Record<string, unknown>;

/** One operation: builds the argument object, invokes, and hands the promise back unchanged. */
function operation<Params extends unknown[], Result>(command: string, toArgs: (...params: Params) => Args) {
  return (...params: Params): Promise<Result> => getBridge().invoke(command, toArgs(...params)) as Promise<Result>;
}

const none = (): Args => ({});

/** The interface's one way to the back end's 31 commands. */
export const commandApi = {
  getServers: operation<[], ServerSummary[]>("get_servers", none),
  addLinks: operation<[links: string], ServerSummary[]>("add_links", (links) => ({ links })),
  // A missing, empty or otherwise false-like name is sent as null, never as "".
  addSubscription: operation<[url: string, name?: string | null], ServerSummary[]>("add_subscription", (url, name) => ({
    url,
    name: name ? name : null,
  })),
  removeServer: operation<[serverId: string], null>("remove_server", (serverId) => ({ serverId })),
  connect: operation<[serverId: string], ConnectionStatus>("connect", (serverId) => ({ serverId })),
  disconnect: operation<[], ConnectionStatus>("disconnect", none),
  getStatus: operation<[], ConnectionStatus>("get_status", none),
  setCoreType: operation<[core: string], "Xray" | "SingBox">("set_core_type", (core) => ({ core })),
  pingServer: operation<[serverId: string], number | null>("ping_server", (serverId) => ({ serverId })),
  pingAllServers: operation<[], LatencyPair[]>("ping_all_servers", none),
  getSubscriptions: operation<[], SubscriptionSummary[]>("get_subscriptions", none),
  updateSubscription: operation<[subscriptionId: string], ServerSummary[]>("update_subscription", (subscriptionId) => ({
    subscriptionId,
  })),
  deleteSubscription: operation<[subscriptionId: string], null>("delete_subscription", (subscriptionId) => ({
    subscriptionId,
  })),
  autoSelectServer: operation<[], ServerSummary>("auto_select_server", none),
  exportConfig: operation<[], string>("export_config", none),
  importConfig: operation<[data: string], string>("import_config", (data) => ({ data })),
  getTrafficStats: operation<[], TrafficStats>("get_traffic_stats", none),
  getSettings: operation<[], Settings>("get_settings", none),
  saveSettings: operation<[settings: Settings], null>("save_settings", (settings) => ({ settings })),
  getLogs: operation<[], string[]>("get_logs", none),
  clearLogs: operation<[], null>("clear_logs", none),
  getConnectionHistory: operation<[], ConnectionRecord[]>("get_connection_history", none),
  clearConnectionHistory: operation<[], null>("clear_connection_history", none),
  getDeviceInfo: operation<[], DeviceInfo>("get_device_info", none),
  openUrl: operation<[url: string], null>("open_url", (url) => ({ url })),
  getRoutingRules: operation<[], RoutingConfig>("get_routing_rules", none),
  saveRoutingRules: operation<[rules: RoutingRule[], defaultRoute: string], null>(
    "save_routing_rules",
    (rules, defaultRoute) => ({ rules, defaultRoute }),
  ),
  getOnboardingCompleted: operation<[], boolean>("get_onboarding_completed", none),
  completeOnboarding: operation<[], null>("complete_onboarding", none),
  isAdmin: operation<[], boolean>("is_admin", none),
  restartAsAdmin: operation<[], null>("restart_as_admin", none),
};

export type CommandApi = typeof commandApi;
