// A stateful stand-in for the back end, speaking the bridge's wire: every one of the 31
// commands with its result shape and its own failure texts, the dispatcher's messages, the
// event plugin's listener table and the deep-link plugin's start-up links. Tests drive it:
// fail or hold back any call, drop the connection, emit events, and read the log of calls.
import type {
  ConnectionRecord,
  ConnectionStatus,
  DeviceInfo,
  RoutingRule,
  ServerSummary,
  Settings,
  SubscriptionSummary,
} from "../src/api/types";
import { defaultSettings } from "../src/api/types";
import {
  describeValue,
  readArgument,
  readBoolean,
  readList,
  readOptionalArgument,
  readRecord,
  readString,
  readU16,
  readVariant,
  type FieldDescriptor,
} from "./argumentReader";
import type { WaitingLink } from "../src/api/events";
import { parseShareText, type ParsedServer } from "./shareLinks";

/** How many offers and refusals wait for the page at most, as in the back end. */
export const maxWaitingLinks = 5;

export interface MockSubscription {
  id: string;
  name: string;
  url: string;
  servers: string[];
  updated_at: number | null;
}

/** The persisted part of the simulated back end, in its stored JSON form. */
export interface MockPersistedState {
  servers: ServerSummary[];
  subscriptions: MockSubscription[];
  active_server_id: string | null;
  selected_core: "singbox" | "xray";
  settings: Settings;
  sessions: ConnectionRecord[];
  routing_rules: RoutingRule[];
  default_route: string;
  onboarding_completed: boolean;
}

/** What a subscription URL answers: a name and share links, or a download failure. */
export type SubscriptionSource = { name?: string; links: string[] } | { error: string };

export interface MockOptions {
  state?: Partial<MockPersistedState>;
  /** Answers of subscription downloads by URL; any other URL fails to download. */
  sources?: Record<string, SubscriptionSource>;
  /** Latency results by server id (null: the probe fails); others get a value from the address. */
  latencies?: Record<string, number | null>;
  startupLinks?: string[] | null;
  deviceInfo?: DeviceInfo;
  isAdmin?: boolean;
  /** Commands held back from the start, until `release(cmd)`. */
  held?: string[];
  /** A desktop whose system proxy cannot be switched: the first connect in proxy mode names
   * the address to set by hand, as the back end does. */
  manualProxy?: boolean;
}

export interface CallRecord {
  cmd: string;
  args: Record<string, unknown>;
}

export interface EventMessage {
  event: string;
  id: number;
  payload: unknown;
}

/** Delivers one event to one listener of the page (the shell's side of the event plugin). */
export type EventSink = (message: EventMessage) => void;

export interface HeldCalls {
  /** Lets every held call (and later ones) through. */
  release(): void;
  /** How many calls are waiting. */
  readonly waiting: number;
}

const settingsFields: FieldDescriptor[] = [
  { key: "theme", read: readString },
  { key: "style", read: readString, defaultValue: () => "default" },
  { key: "socks_port", read: readU16 },
  { key: "http_port", read: readU16 },
  { key: "auto_connect", read: readBoolean },
  { key: "language", read: readString },
  { key: "vpn_mode", read: readString, defaultValue: () => "proxy" },
  { key: "auto_reconnect", read: readBoolean, defaultValue: () => false },
  { key: "hwid_enabled", read: readBoolean, defaultValue: () => true },
  { key: "animation", read: readString, defaultValue: () => "smooth" },
];
const readSettings = readRecord<Settings>("Settings", settingsFields);

/** The values save_settings takes in each text field, as the back end lists them. */
const knownSettingTexts: readonly [keyof Settings, readonly string[]][] = [
  ["theme", ["dark", "light"]],
  ["style", ["default", "minimal", ""]],
  ["language", ["en", "ru"]],
  ["vpn_mode", ["proxy", "tun"]],
  ["animation", ["none", "smooth", "energetic", ""]],
];

/** The back end's refusal of settings that cannot work, or null. */
function settingsProblem(settings: Settings): string | null {
  for (const key of ["socks_port", "http_port"] as const) {
    if (settings[key] === 0) return `Invalid settings: ${key} must be between 1 and 65535`;
  }
  if (settings.socks_port === settings.http_port) return "Invalid settings: socks_port and http_port must differ";
  for (const [key, values] of knownSettingTexts) {
    if (!values.includes(String(settings[key]))) {
      return `Invalid settings: ${key} must be one of ${values.map((value) => `"${value}"`).join(", ")}`;
    }
  }
  return null;
}

const ruleFields: FieldDescriptor[] = [
  { key: "id", read: readString },
  { key: "domain", read: readString },
  { key: "action", read: readVariant("RuleAction", ["proxy", "direct", "block"] as const) },
  { key: "enabled", read: readBoolean, defaultValue: () => true },
];
const readRules = readList(readRecord<RoutingRule>("RoutingRule", ruleFields));

const defaultDeviceInfo: DeviceInfo = {
  hwid: "5f0c2b1e8a4d4c3b9e7f6a5b4c3d2e1f",
  platform: "Linux",
  os_version: "6.1.0",
  model: "Test Machine",
  user_agent: "Vorna/1.0",
};

/** A fresh back-end state, as the program starts without a state file. */
export function freshState(): MockPersistedState {
  return {
    servers: [],
    subscriptions: [],
    active_server_id: null,
    selected_core: "singbox",
    settings: { ...defaultSettings },
    sessions: [],
    routing_rules: [],
    default_route: "",
    onboarding_completed: false,
  };
}

const clone = <T>(value: T): T => (value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T));
const nowSeconds = () => Math.floor(Date.now() / 1000);
const tick = () => new Promise<void>((resolve) => queueMicrotask(resolve));

function latencyFromAddress(address: string): number {
  let hash = 0;
  for (const char of address) hash = (hash * 31 + char.charCodeAt(0)) >>> 0;
  return 20 + (hash % 180);
}

export class MockBackend {
  readonly calls: CallRecord[] = [];
  state: MockPersistedState;
  /** The simulated core: running or not, its totals and output lines. */
  core = {
    running: false,
    lost: false,
    type: "SingBox" as "SingBox" | "Xray",
    socksPort: 10808,
    httpPort: 10809,
    upload: 0,
    download: 0,
  };
  logs: string[] = [];
  startupLinks: string[] | null;
  /** The offers and refusals waiting for the page, as the back end keeps them for the run. */
  waitingLinks: WaitingLink[] = [];
  private readonly knownAddresses = new Set<string>();
  private nextOfferId = 1;
  sources: Record<string, SubscriptionSource>;
  latencies: Record<string, number | null>;
  deviceInfo: DeviceInfo;
  admin: boolean;
  /** Set when `restart_as_admin` succeeded; the real program would exit. */
  restartRequested = false;

  private readonly failures = new Map<string, { message: string; times: number }>();
  private readonly holds = new Map<string, { promise: Promise<void>; release: () => void; waiting: number }>();
  private readonly listeners = new Map<number, { event: string; handler: number }>();
  private nextListenerId = 1;
  private nextId = 1;
  private manualProxyUntold = false;
  private sink: EventSink = () => undefined;

  constructor(options: MockOptions = {}) {
    this.state = { ...freshState(), ...clone(options.state ?? {}) };
    this.core.type = this.state.selected_core === "xray" ? "Xray" : "SingBox";
    this.core.socksPort = this.state.settings.socks_port;
    this.core.httpPort = this.state.settings.http_port;
    this.startupLinks = options.startupLinks === undefined ? null : clone(options.startupLinks);
    for (const link of this.startupLinks ?? []) this.offerLink(link);
    this.sources = clone(options.sources ?? {});
    this.latencies = clone(options.latencies ?? {});
    this.deviceInfo = clone(options.deviceInfo ?? defaultDeviceInfo);
    this.admin = options.isAdmin ?? false;
    this.manualProxyUntold = options.manualProxy ?? false;
    for (const cmd of options.held ?? []) this.hold(cmd);
  }

  /** Connects the page's side of the event plugin. */
  attach(sink: EventSink): void {
    this.sink = sink;
  }

  // ---- controls for tests ----

  /** Makes the next `times` calls of `cmd` (every call by default) fail with `message`. */
  fail(cmd: string, message: string, times = Number.POSITIVE_INFINITY): void {
    this.failures.set(cmd, { message, times });
  }

  unfail(cmd: string): void {
    this.failures.delete(cmd);
  }

  /** Holds back every call of `cmd` until the returned handle is released. */
  hold(cmd: string): HeldCalls {
    let release = () => undefined as void;
    const promise = new Promise<void>((resolve) => {
      release = resolve;
    });
    const gate = { promise, release: () => undefined as void, waiting: 0 };
    gate.release = () => {
      this.holds.delete(cmd);
      release();
    };
    this.holds.set(cmd, gate);
    return {
      release: () => gate.release(),
      get waiting() {
        return gate.waiting;
      },
    };
  }

  /** Lets the held calls of `cmd` through. */
  release(cmd: string): void {
    this.holds.get(cmd)?.release();
  }

  /**
   * The core ends by itself, as when it crashes: as the back end does, the open record is closed
   * with the last totals and the active server cleared; the next status reads disconnected
   * with `connection_lost`.
   */
  dropConnection(): void {
    const totals = { upload: this.core.upload, download: this.core.download };
    this.core.running = false;
    this.core.lost = true;
    this.logs.push("[Error] core process exited");
    this.closeLastRecord(totals);
    this.state.active_server_id = null;
  }

  /** Emits an event to every listener of that name, each as {event, id, payload}. */
  emit(event: string, payload: unknown): void {
    for (const [id, listener] of [...this.listeners]) {
      if (listener.event === event) this.sink({ event, id, payload: clone(payload) });
    }
  }

  /**
   * A second start with `link`: taken into the offers as the back end takes it, then once in
   * "deep-link://new-url" and twice as "deep-link-received".
   */
  secondStart(link: string): void {
    this.offerLink(link);
    this.emit("deep-link://new-url", [link]);
    this.emit("deep-link-received", link);
    this.emit("deep-link-received", link);
  }

  /**
   * The back end's reading of one link, roughly: an import link's address becomes one offer per
   * address (the URL parser standing in for the HTTP client's), a backslash before the path or
   * no http(s) address a refusal; at most `maxWaitingLinks` wait.
   */
  offerLink(link: string): void {
    const match = /^vorna:\/\/import\/([^\r\n]+)$/i.exec(link);
    if (match === null) return;
    let address: string;
    try {
      address = decodeURIComponent(match[1] as string);
    } catch {
      return;
    }
    const authority = /^[a-z][a-z0-9+.-]*:[\\/]*([^/?#]*)/i.exec(address)?.[1] ?? "";
    let entry: WaitingLink;
    let key = address;
    if (authority.includes("\\")) {
      entry = { id: 0, refused: "read_apart", error: "The link is not offered: the address holds a backslash" };
    } else {
      let parsed: URL | null = null;
      try {
        parsed = new URL(address);
      } catch {
        parsed = null;
      }
      if (parsed === null || (parsed.protocol !== "http:" && parsed.protocol !== "https:") || parsed.hostname === "") {
        entry = { id: 0, refused: "no_address", error: "The link is not offered: no address" };
      } else {
        key = parsed.href;
        entry = { id: 0, url: parsed.href, host: parsed.host, name: parsed.hostname };
      }
    }
    if (this.knownAddresses.has(key) || this.waitingLinks.length >= maxWaitingLinks) return;
    this.knownAddresses.add(key);
    this.waitingLinks.push({ ...entry, id: this.nextOfferId++ });
  }

  callsOf(cmd: string): CallRecord[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  listenerCount(event?: string): number {
    return [...this.listeners.values()].filter((listener) => event === undefined || listener.event === event).length;
  }

  // ---- the wire ----

  /** One call over the bridge: resolves with the JSON result or rejects with the message. */
  async invoke(cmd: string, rawArgs: unknown): Promise<unknown> {
    const args = (rawArgs !== null && typeof rawArgs === "object" && !Array.isArray(rawArgs) ? clone(rawArgs) : {}) as Record<string, unknown>;
    this.calls.push({ cmd, args: clone(args) });
    await tick();
    const gate = this.holds.get(cmd);
    if (gate) {
      gate.waiting += 1;
      await gate.promise;
      gate.waiting -= 1;
    }
    const failure = this.failures.get(cmd);
    if (failure) {
      failure.times -= 1;
      if (failure.times <= 0) this.failures.delete(cmd);
      throw failure.message;
    }
    const command = this.commands[cmd];
    if (!Object.hasOwn(this.commands, cmd) || command === undefined) throw `Command ${cmd} not found`;
    return clone(await command(args));
  }

  // ---- the commands ----

  private newId(): string {
    const serial = (this.nextId++).toString(16).padStart(12, "0");
    return `00000000-0000-4000-8000-${serial}`;
  }

  private status(): ConnectionStatus {
    const active = this.state.servers.find((server) => server.id === this.state.active_server_id);
    return {
      connected: this.core.running,
      server_name: this.core.running && active ? active.name : null,
      core_type: this.core.type,
      socks_port: this.core.socksPort,
      http_port: this.core.httpPort,
      connection_lost: !this.core.running && this.core.lost,
      manual_proxy: null,
    };
  }

  private closeLastRecord(totals: { upload: number; download: number }): void {
    const last = this.state.sessions[this.state.sessions.length - 1];
    if (last && last.disconnected_at === null) {
      last.disconnected_at = nowSeconds();
      last.upload_bytes = totals.upload;
      last.download_bytes = totals.download;
    }
  }

  private subscriptionSummary(sub: MockSubscription): SubscriptionSummary {
    return {
      id: sub.id,
      name: sub.name,
      url: sub.url,
      server_count: this.state.servers.filter((server) => server.subscription_id === sub.id).length,
      updated_at: sub.updated_at,
    };
  }

  private toServers(parsed: ParsedServer[], subscriptionId: string | null): ServerSummary[] {
    return parsed.map((server) => ({
      id: this.newId(),
      name: server.name,
      address: server.address,
      port: server.port,
      protocol: server.protocol,
      latency_ms: null,
      subscription_id: subscriptionId,
    }));
  }

  private download(url: string): { name: string; servers: ParsedServer[] } {
    const source = Object.hasOwn(this.sources, url) ? this.sources[url] : undefined;
    if (source === undefined) throw `error sending request for url (${url})`;
    if ("error" in source) throw source.error;
    let host = url;
    try {
      host = new URL(url).hostname || url;
    } catch {
      // an unparsable URL keeps its text as the name
    }
    return { name: source.name ?? host, servers: parseShareText(source.links.join("\n")) };
  }

  private probe(server: ServerSummary): number | null {
    if (Object.hasOwn(this.latencies, server.id)) return this.latencies[server.id] ?? null;
    if (server.address === "custom-json" && server.port === 0) return null;
    return latencyFromAddress(server.address);
  }

  private startCore(server: ServerSummary): void {
    if (this.state.settings.vpn_mode === "tun" && this.core.type === "Xray") {
      throw "Failed to start core: TUN mode requires sing-box. Switch core to sing-box in settings.";
    }
    this.logs = [
      `${this.core.type === "Xray" ? "Xray" : "sing-box"} started for ${server.address}:${server.port}`,
      "[Info] inbound socks listening on 127.0.0.1:" + this.core.socksPort,
      "[Warning] sample warning line",
    ];
    this.core.running = true;
    this.core.lost = false;
    this.core.upload = 0;
    this.core.download = 0;
  }

  private readonly commands: Record<string, (args: Record<string, unknown>) => unknown> = {
    get_servers: () => this.state.servers,

    add_links: (args) => {
      const links = readArgument("add_links", args, "links", readString);
      const parsed = parseShareText(links);
      if (parsed.length === 0) throw "No valid links found";
      const added = this.toServers(parsed, null);
      this.state.servers.push(...added);
      return added;
    },

    add_subscription: async (args) => {
      const url = readArgument("add_subscription", args, "url", readString);
      const name = readOptionalArgument("add_subscription", args, "name", readString);
      let downloaded;
      try {
        downloaded = this.download(url);
      } catch (message) {
        throw `Failed to fetch subscription: ${String(message)}`;
      }
      if (downloaded.servers.length === 0) throw "Subscription returned no servers";
      const id = this.newId();
      const added = this.toServers(downloaded.servers, id);
      this.state.servers.push(...added);
      this.state.subscriptions.push({
        id,
        name: name ? name : downloaded.name,
        url,
        servers: added.map((server) => server.id),
        updated_at: nowSeconds(),
      });
      return added;
    },

    remove_server: (args) => {
      const serverId = readArgument("remove_server", args, "serverId", readString);
      this.state.servers = this.state.servers.filter((server) => server.id !== serverId);
      for (const sub of this.state.subscriptions) sub.servers = sub.servers.filter((id) => id !== serverId);
      return null;
    },

    connect: (args) => {
      const serverId = readArgument("connect", args, "serverId", readString);
      const server = this.state.servers.find((candidate) => candidate.id === serverId);
      if (!server) throw "Server not found";
      this.startCore(server);
      const tun = this.state.settings.vpn_mode === "tun";
      this.state.sessions.push({
        server_name: server.name,
        server_address: `${server.address}:${server.port}`,
        protocol: server.protocol,
        core_type: this.core.type,
        vpn_mode: tun ? "tun" : "proxy",
        connected_at: nowSeconds(),
        disconnected_at: null,
        upload_bytes: 0,
        download_bytes: 0,
      });
      this.state.active_server_id = serverId;
      const status = this.status();
      if (!tun && this.manualProxyUntold) {
        this.manualProxyUntold = false;
        status.manual_proxy = `127.0.0.1:${this.core.httpPort}`;
      }
      return status;
    },

    disconnect: () => {
      const totals = this.core.running ? { upload: this.core.upload, download: this.core.download } : { upload: 0, download: 0 };
      this.core.running = false;
      this.core.lost = false;
      this.closeLastRecord(totals);
      this.state.sessions = this.state.sessions.slice(-50);
      this.state.active_server_id = null;
      return this.status();
    },

    get_status: () => this.status(),

    set_core_type: (args) => {
      const core = readArgument("set_core_type", args, "core", readString);
      const lower = core.toLowerCase();
      let type: "Xray" | "SingBox";
      if (lower === "xray" || lower === "xray-core") type = "Xray";
      else if (lower === "sing-box" || lower === "singbox") type = "SingBox";
      else throw `Unknown core: ${core}`;
      const wasRunning = this.core.running;
      this.core.running = false;
      this.core.lost = false;
      this.core.type = type;
      this.state.selected_core = type === "Xray" ? "xray" : "singbox";
      const active = this.state.servers.find((server) => server.id === this.state.active_server_id);
      if (wasRunning && active) this.startCore(active);
      return type;
    },

    ping_server: (args) => {
      const serverId = readArgument("ping_server", args, "serverId", readString);
      const server = this.state.servers.find((candidate) => candidate.id === serverId);
      if (!server) throw "Server not found";
      server.latency_ms = this.probe(server);
      return server.latency_ms;
    },

    ping_all_servers: () =>
      this.state.servers.map((server) => {
        server.latency_ms = this.probe(server);
        return [server.id, server.latency_ms];
      }),

    get_subscriptions: () => this.state.subscriptions.map((sub) => this.subscriptionSummary(sub)),

    update_subscription: (args) => {
      const subscriptionId = readArgument("update_subscription", args, "subscriptionId", readString);
      const sub = this.state.subscriptions.find((candidate) => candidate.id === subscriptionId);
      if (!sub) throw "Subscription not found";
      let downloaded;
      try {
        downloaded = this.download(sub.url);
      } catch (message) {
        throw `Failed to update subscription: ${String(message)}`;
      }
      const added = this.toServers(downloaded.servers, sub.id);
      this.state.servers = [...this.state.servers.filter((server) => server.subscription_id !== sub.id), ...added];
      sub.servers = added.map((server) => server.id);
      sub.name = sub.name ? sub.name : downloaded.name;
      sub.updated_at = nowSeconds();
      return added;
    },

    delete_subscription: (args) => {
      const subscriptionId = readArgument("delete_subscription", args, "subscriptionId", readString);
      this.state.subscriptions = this.state.subscriptions.filter((sub) => sub.id !== subscriptionId);
      this.state.servers = this.state.servers.filter((server) => server.subscription_id !== subscriptionId);
      return null;
    },

    auto_select_server: () => {
      if (this.state.servers.length === 0) throw "No servers available";
      const results = this.state.servers.map((server) => this.probe(server));
      let best = -1;
      results.forEach((latency, index) => {
        if (latency !== null && (best < 0 || latency < (results[best] as number))) best = index;
      });
      if (best < 0) throw "No reachable servers found";
      this.state.servers.forEach((server, index) => {
        server.latency_ms = results[index] ?? null;
      });
      return this.state.servers[best];
    },

    export_config: () => JSON.stringify(this.state, null, 2),

    import_config: (args) => {
      const data = readArgument("import_config", args, "data", readString);
      let imported: Partial<MockPersistedState>;
      try {
        imported = JSON.parse(data) as Partial<MockPersistedState>;
      } catch (error) {
        throw `Invalid config format: ${(error as Error).message}`;
      }
      if (imported === null || typeof imported !== "object" || !Array.isArray(imported.servers) || !Array.isArray(imported.subscriptions)) {
        throw "Invalid config format: missing field `servers`";
      }
      const serverIds = new Set(this.state.servers.map((server) => server.id));
      const subIds = new Set(this.state.subscriptions.map((sub) => sub.id));
      for (const server of imported.servers) if (!serverIds.has(server.id)) this.state.servers.push(server);
      for (const sub of imported.subscriptions) if (!subIds.has(sub.id)) this.state.subscriptions.push(sub);
      return `Imported ${imported.servers.length} servers, ${imported.subscriptions.length} subscriptions`;
    },

    get_traffic_stats: () => {
      if (!this.core.running) return { upload: 0, download: 0 };
      this.core.upload += 12_288;
      this.core.download += 98_304;
      return { upload: this.core.upload, download: this.core.download };
    },

    get_settings: () => this.state.settings,

    save_settings: (args) => {
      const settings = readArgument("save_settings", args, "settings", readSettings);
      const problem = settingsProblem(settings);
      if (problem !== null) throw problem;
      this.state.settings = settings;
      this.core.socksPort = settings.socks_port;
      this.core.httpPort = settings.http_port;
      return null;
    },

    get_logs: () => this.logs,

    clear_logs: () => {
      this.logs = [];
      return null;
    },

    get_connection_history: () => this.state.sessions,

    clear_connection_history: () => {
      this.state.sessions = [];
      return null;
    },

    get_device_info: () => this.deviceInfo,

    open_url: (args) => {
      readArgument("open_url", args, "url", readString);
      return null;
    },

    get_routing_rules: () => ({ rules: this.state.routing_rules, default_route: this.state.default_route }),

    save_routing_rules: (args) => {
      const rules = readArgument("save_routing_rules", args, "rules", readRules);
      const defaultRoute = readArgument("save_routing_rules", args, "defaultRoute", readString);
      this.state.routing_rules = rules;
      this.state.default_route = defaultRoute;
      return null;
    },

    get_onboarding_completed: () => this.state.onboarding_completed,

    complete_onboarding: () => {
      this.state.onboarding_completed = true;
      return null;
    },

    is_admin: () => this.admin,

    restart_as_admin: () => {
      this.restartRequested = true;
      return null;
    },

    // The plugin commands the page is permitted to send.
    "plugin:event|listen": (args) => {
      const event = readArgument("plugin:event|listen", args, "event", readString);
      const handler = readArgument("plugin:event|listen", args, "handler", readU32);
      const id = this.nextListenerId++;
      this.listeners.set(id, { event, handler });
      return id;
    },

    "plugin:event|unlisten": (args) => {
      readArgument("plugin:event|unlisten", args, "event", readString);
      const eventId = readArgument("plugin:event|unlisten", args, "eventId", readU32);
      this.listeners.delete(eventId);
      return null;
    },

    "plugin:deep-link|get_current": () => this.startupLinks,

    "plugin:deep-link|get_offers": () => this.waitingLinks,

    "plugin:deep-link|answer_offer": (args) => {
      const id = readArgument("plugin:deep-link|answer_offer", args, "id", readU32);
      const add = readArgument("plugin:deep-link|answer_offer", args, "add", (value) => {
        if (typeof value === "boolean") return value;
        throw `invalid type: ${describeValue(value)}, expected a boolean`;
      });
      const index = this.waitingLinks.findIndex((entry) => entry.id === id);
      if (index < 0) return null;
      const [entry] = this.waitingLinks.splice(index, 1);
      return add && entry !== undefined && "url" in entry ? entry.url : null;
    },
  };
}

function readU32(value: unknown): number {
  if (typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= 0xffffffff) return value;
  throw `invalid type: ${describeValue(value)}, expected u32`;
}

/** The 31 commands of the back end, in the order of the interface's operations. */
export const commandNames = [
  "get_servers",
  "add_links",
  "add_subscription",
  "remove_server",
  "connect",
  "disconnect",
  "get_status",
  "set_core_type",
  "ping_server",
  "ping_all_servers",
  "get_subscriptions",
  "update_subscription",
  "delete_subscription",
  "auto_select_server",
  "export_config",
  "import_config",
  "get_traffic_stats",
  "get_settings",
  "save_settings",
  "get_logs",
  "clear_logs",
  "get_connection_history",
  "clear_connection_history",
  "get_device_info",
  "open_url",
  "get_routing_rules",
  "save_routing_rules",
  "get_onboarding_completed",
  "complete_onboarding",
  "is_admin",
  "restart_as_admin",
] as const;

export function createMockBackend(options?: MockOptions): MockBackend {
  return new MockBackend(options);
}
