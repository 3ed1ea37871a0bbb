import { beforeEach, describe, expect, it } from "vitest";
import { commandNames, type MockBackend } from "../../../mock/backend";
import { installMockBridge } from "../../../mock/install";
import { commandApi } from "../../../src/api/commandApi";
import { defaultSettings, type RoutingRule } from "../../../src/api/types";
import { server, storedState } from "../helpers";

const rules: RoutingRule[] = [{ id: "1", domain: "example.org", action: "direct", enabled: true }];

// operation, its arguments, the command sent, the argument object sent
const operations: [keyof typeof commandApi, unknown[], string, Record<string, unknown>][] = [
  ["getServers", [], "get_servers", {}],
  ["addLinks", ["vless://u@h:1#a"], "add_links", { links: "vless://u@h:1#a" }],
  ["addSubscription", ["https://sub.test/a", "Mine"], "add_subscription", { url: "https://sub.test/a", name: "Mine" }],
  ["removeServer", ["s1"], "remove_server", { serverId: "s1" }],
  ["connect", ["s1"], "connect", { serverId: "s1" }],
  ["disconnect", [], "disconnect", {}],
  ["getStatus", [], "get_status", {}],
  ["setCoreType", ["xray"], "set_core_type", { core: "xray" }],
  ["pingServer", ["s1"], "ping_server", { serverId: "s1" }],
  ["pingAllServers", [], "ping_all_servers", {}],
  ["getSubscriptions", [], "get_subscriptions", {}],
  ["updateSubscription", ["sub1"], "update_subscription", { subscriptionId: "sub1" }],
  ["deleteSubscription", ["sub1"], "delete_subscription", { subscriptionId: "sub1" }],
  ["autoSelectServer", [], "auto_select_server", {}],
  ["exportConfig", [], "export_config", {}],
  ["importConfig", ["{}"], "import_config", { data: "{}" }],
  ["getTrafficStats", [], "get_traffic_stats", {}],
  ["getSettings", [], "get_settings", {}],
  ["saveSettings", [defaultSettings], "save_settings", { settings: defaultSettings }],
  ["getLogs", [], "get_logs", {}],
  ["clearLogs", [], "clear_logs", {}],
  ["getConnectionHistory", [], "get_connection_history", {}],
  ["clearConnectionHistory", [], "clear_connection_history", {}],
  ["getDeviceInfo", [], "get_device_info", {}],
  ["openUrl", ["https://example.org/"], "open_url", { url: "https://example.org/" }],
  ["getRoutingRules", [], "get_routing_rules", {}],
  ["saveRoutingRules", [rules, "direct"], "save_routing_rules", { rules, defaultRoute: "direct" }],
  ["getOnboardingCompleted", [], "get_onboarding_completed", {}],
  ["completeOnboarding", [], "complete_onboarding", {}],
  ["isAdmin", [], "is_admin", {}],
  ["restartAsAdmin", [], "restart_as_admin", {}],
];

describe("commandApi", () => {
  let backend: MockBackend;
  beforeEach(() => {
    backend = installMockBridge({ state: storedState() }).backend;
  });

  it("has one operation per command, in the order of the back end's commands", () => {
    expect(Object.keys(commandApi)).toEqual(operations.map(([name]) => name));
    expect(operations.map(([, , command]) => command)).toEqual([...commandNames]);
    expect(new Set(commandNames).size).toBe(31);
  });

  it.each(operations)("%s sends its command with exactly its argument object", async (name, params, command, sent) => {
    const operation = commandApi[name] as (...args: unknown[]) => Promise<unknown>;
    await operation(...params).catch(() => undefined);
    expect(backend.calls).toEqual([{ cmd: command, args: sent }]);
  });

  it.each([[undefined], [""], [null], [false], [0]])("addSubscription sends the name %j as null", async (name) => {
    await commandApi.addSubscription("https://sub.test/a", name as string | null | undefined).catch(() => undefined);
    await commandApi.addSubscription("https://sub.test/b").catch(() => undefined);
    expect(backend.calls.map((call) => call.args)).toEqual([
      { url: "https://sub.test/a", name: null },
      { url: "https://sub.test/b", name: null },
    ]);
  });

  it("hands back the back end's answer unchanged", async () => {
    backend.latencies = { s1: 42, s2: null };
    await expect(commandApi.pingAllServers()).resolves.toEqual([
      ["s1", 42],
      ["s2", null],
    ]);
    await expect(commandApi.getServers()).resolves.toEqual([
      server("s1", "Alpha", { latency_ms: 42 }),
      server("s2", "Beta"),
    ]);
  });

  it("rejects with exactly the back end's message", async () => {
    const failure = await commandApi.connect("missing").catch((e: unknown) => e);
    expect(failure).toBe("Server not found");
    expect(String(failure)).toBe("Server not found");
    const settingsFailure = await commandApi.saveSettings({ ...defaultSettings, theme: undefined } as never).catch(String);
    expect(settingsFailure).toBe("invalid args `settings` for command `save_settings`: missing field `theme`");
  });
});
