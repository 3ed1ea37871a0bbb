import { describe, expect, it } from "vitest";
import { MockBackend, commandNames } from "../../../mock/backend";
import { defaultSettings } from "../../../src/api/types";
import { server, storedState } from "../helpers";

const failureOf = (promise: Promise<unknown>) => promise.then(() => "resolved", String);

describe("mock back end: the dispatcher", () => {
  it("knows exactly the 31 commands and the three plugin requests", async () => {
    const backend = new MockBackend({ state: storedState() });
    for (const name of commandNames) expect(await failureOf(backend.invoke(name, {}))).not.toMatch(/not found/);
    expect(await failureOf(backend.invoke("get_server", {}))).toBe("Command get_server not found");
    expect(await failureOf(backend.invoke("constructor", {}))).toBe("Command constructor not found");
  });

  it.each([
    ["connect", {}, "invalid args `serverId` for command `connect`: command connect missing required key serverId"],
    ["connect", { serverId: 5 }, "invalid args `serverId` for command `connect`: invalid type: integer `5`, expected a string"],
    ["connect", { serverId: null }, "invalid args `serverId` for command `connect`: invalid type: null, expected a string"],
    ["add_subscription", { url: "u", name: 3 }, "invalid args `name` for command `add_subscription`: invalid type: integer `3`, expected a string"],
    ["save_settings", { settings: "dark" }, 'invalid args `settings` for command `save_settings`: invalid type: string "dark", expected struct Settings'],
    ["save_settings", { settings: { language: "en" } }, "invalid args `settings` for command `save_settings`: missing field `theme`"],
    [
      "save_settings",
      { settings: { ...defaultSettings, style: null } },
      "invalid args `settings` for command `save_settings`: invalid type: null, expected a string",
    ],
    [
      "save_settings",
      { settings: { ...defaultSettings, socks_port: 65536 } },
      "invalid args `settings` for command `save_settings`: invalid value: integer `65536`, expected u16",
    ],
    [
      "save_settings",
      { settings: { ...defaultSettings, http_port: 10808.5, socks_port: -1 } },
      "invalid args `settings` for command `save_settings`: invalid type: floating point `10808.5`, expected u16",
    ],
    ["save_settings", { settings: ["dark"] }, "invalid args `settings` for command `save_settings`: invalid length 2, expected struct Settings with 10 elements"],
    [
      "save_routing_rules",
      { rules: [{ id: "1", domain: "a", action: "allow" }], defaultRoute: "proxy" },
      "invalid args `rules` for command `save_routing_rules`: unknown variant `allow`, expected one of `proxy`, `direct`, `block`",
    ],
    ["save_routing_rules", { rules: [] }, "invalid args `defaultRoute` for command `save_routing_rules`: command save_routing_rules missing required key defaultRoute"],
  ])("%s with %j fails with %j", async (cmd, args, message) => {
    const backend = new MockBackend({ state: storedState() });
    const before = JSON.stringify(backend.state);
    expect(await failureOf(backend.invoke(cmd, args))).toBe(message);
    expect(JSON.stringify(backend.state)).toBe(before);
  });

  it("accepts the settings' defaulted keys as absent and ignores unknown keys", async () => {
    const backend = new MockBackend();
    const required = { theme: "light", socks_port: 1, http_port: 2, auto_connect: true, language: "ru", Theme: "x" };
    await backend.invoke("save_settings", { settings: required });
    expect(backend.state.settings).toEqual({
      theme: "light",
      style: "default",
      socks_port: 1,
      http_port: 2,
      auto_connect: true,
      language: "ru",
      vpn_mode: "proxy",
      auto_reconnect: false,
      hwid_enabled: true,
      animation: "smooth",
    });
  });

  it("logs every call with its arguments, fails and holds calls on request", async () => {
    const backend = new MockBackend({ state: storedState() });
    backend.fail("get_servers", "locked", 1);
    expect(await failureOf(backend.invoke("get_servers", { extra: [1] }))).toBe("locked");
    expect(await backend.invoke("get_servers", {})).toHaveLength(2);
    const held = backend.hold("get_status");
    let answered = false;
    const pending = backend.invoke("get_status", {}).then(() => (answered = true));
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect([answered, held.waiting]).toEqual([false, 1]);
    held.release();
    await pending;
    expect(backend.calls).toEqual([
      { cmd: "get_servers", args: { extra: [1] } },
      { cmd: "get_servers", args: {} },
      { cmd: "get_status", args: {} },
    ]);
  });
});

describe("mock back end: the commands", () => {
  it("connects, reports the status, disconnects and keeps the history", async () => {
    const backend = new MockBackend({ state: storedState() });
    expect(await failureOf(backend.invoke("connect", { serverId: "nope" }))).toBe("Server not found");
    expect(await backend.invoke("connect", { serverId: "s1" })).toEqual({
      connected: true,
      server_name: "Alpha",
      core_type: "SingBox",
      socks_port: 10808,
      http_port: 10809,
      connection_lost: false,
      manual_proxy: null,
    });
    expect(await backend.invoke("get_traffic_stats", {})).toEqual({ upload: 12_288, download: 98_304 });
    backend.dropConnection();
    expect(await backend.invoke("get_status", {})).toMatchObject({ connected: false, server_name: null, connection_lost: true });
    expect(await backend.invoke("disconnect", {})).toMatchObject({ connected: false, server_name: null, connection_lost: false });
    const history = (await backend.invoke("get_connection_history", {})) as { disconnected_at: number | null; server_address: string }[];
    expect(history).toHaveLength(1);
    expect(history[0]?.server_address).toBe("s1.example.net:443");
    expect(history[0]?.disconnected_at).toEqual(expect.any(Number));
  });

  it("refuses TUN with Xray-core and unknown cores", async () => {
    const backend = new MockBackend({ state: storedState({ settings: { ...defaultSettings, vpn_mode: "tun" } }) });
    expect(await backend.invoke("set_core_type", { core: "Xray-Core" })).toBe("Xray");
    expect(await failureOf(backend.invoke("connect", { serverId: "s1" }))).toBe(
      "Failed to start core: TUN mode requires sing-box. Switch core to sing-box in settings.",
    );
    expect(await failureOf(backend.invoke("set_core_type", { core: "V2Ray" }))).toBe("Unknown core: V2Ray");
  });

  it("adds links and subscriptions, updates and deletes them", async () => {
    const url = "https://sub.test/list";
    const backend = new MockBackend({ sources: { [url]: { name: "Provider", links: ["ss://YWVzOnB3@a.test:8388#A", "hy2://pw@b.test:443"] } } });
    expect(await failureOf(backend.invoke("add_links", { links: "hello" }))).toBe("No valid links found");
    const added = (await backend.invoke("add_links", { links: "vless://u@h.test:443#My%20Server\n\ntrojan://p@t.test:8443" })) as { name: string }[];
    expect(added.map((entry) => entry.name)).toEqual(["My Server", "t.test:8443"]);
    expect(await failureOf(backend.invoke("add_subscription", { url: "https://other.test/" }))).toBe(
      "Failed to fetch subscription: error sending request for url (https://other.test/)",
    );
    const fromSub = (await backend.invoke("add_subscription", { url, name: null })) as { subscription_id: string }[];
    expect(fromSub).toHaveLength(2);
    const [summary] = (await backend.invoke("get_subscriptions", {})) as { id: string; name: string; server_count: number }[];
    expect(summary).toMatchObject({ name: "Provider", server_count: 2, id: fromSub[0]?.subscription_id });
    backend.sources[url] = { links: [] };
    expect(await backend.invoke("update_subscription", { subscriptionId: summary?.id })).toEqual([]);
    backend.sources[url] = { error: "HTTP 403" };
    expect(await failureOf(backend.invoke("update_subscription", { subscriptionId: summary?.id }))).toBe(
      "Failed to update subscription: HTTP 403",
    );
    await backend.invoke("delete_subscription", { subscriptionId: summary?.id });
    expect(await backend.invoke("get_subscriptions", {})).toEqual([]);
  });

  it("probes servers and picks the fastest", async () => {
    const backend = new MockBackend({
      state: { servers: [server("a", "A"), server("b", "B"), server("c", "C")] },
      latencies: { a: 80, b: 30, c: null },
    });
    expect(await backend.invoke("ping_all_servers", {})).toEqual([
      ["a", 80],
      ["b", 30],
      ["c", null],
    ]);
    expect(await backend.invoke("auto_select_server", {})).toMatchObject({ id: "b", latency_ms: 30 });
    backend.latencies = { a: null, b: null, c: null };
    expect(await failureOf(backend.invoke("auto_select_server", {}))).toBe("No reachable servers found");
    expect(await failureOf(new MockBackend().invoke("auto_select_server", {}))).toBe("No servers available");
  });

  it("exports its state and imports only what is new", async () => {
    const backend = new MockBackend({ state: storedState() });
    const exported = (await backend.invoke("export_config", {})) as string;
    expect(JSON.parse(exported).servers).toHaveLength(2);
    expect(await failureOf(backend.invoke("import_config", { data: "{" }))).toMatch(/^Invalid config format: /);
    const other = { servers: [server("s1", "Alpha"), server("s9", "New")], subscriptions: [] };
    expect(await backend.invoke("import_config", { data: JSON.stringify(other) })).toBe("Imported 2 servers, 0 subscriptions");
    expect(backend.state.servers.map((entry) => entry.id)).toEqual(["s1", "s2", "s9"]);
  });

  it("keeps the event plugin's listeners and delivers events as {event, id, payload}", async () => {
    const backend = new MockBackend();
    const delivered: unknown[] = [];
    backend.attach((message) => delivered.push(message));
    const id = await backend.invoke("plugin:event|listen", { event: "deep-link-received", target: { kind: "Any" }, handler: 7 });
    backend.secondStart("vorna://import/x");
    expect(delivered).toEqual([
      { event: "deep-link-received", id, payload: "vorna://import/x" },
      { event: "deep-link-received", id, payload: "vorna://import/x" },
    ]);
    await backend.invoke("plugin:event|unlisten", { event: "deep-link-received", eventId: id });
    backend.emit("deep-link-received", "again");
    expect(delivered).toHaveLength(2);
  });
});
