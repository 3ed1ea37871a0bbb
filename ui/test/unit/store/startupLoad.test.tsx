import { describe, expect, it, vi } from "vitest";
import { installMockBridge } from "../../../mock/install";
import { defaultSettings } from "../../../src/api/types";
import { runStartupLoad } from "../../../src/store/startupLoad";
import { initialState } from "../../../src/store/state";
import { currentLanguage } from "../../../src/texts/translate";
import { renderWithStore, server, settle, storedState } from "../helpers";

const sixCommands = ["get_servers", "get_status", "get_settings", "get_subscriptions", "get_routing_rules", "get_onboarding_completed"];

describe("start-up load", () => {
  it("sends all six requests before any answer and applies them in order, then sets the language", async () => {
    const settings = { ...defaultSettings, language: "ru", theme: "light" };
    const rules = [{ id: "1", domain: "a.test", action: "proxy" as const, enabled: false }];
    const { backend } = installMockBridge({
      state: storedState({ settings, routing_rules: rules, default_route: "direct", onboarding_completed: false }),
    });
    const held = backend.hold("get_onboarding_completed");
    const dispatch = vi.fn((_action: unknown) => {
      expect(currentLanguage()).toBe("en"); // the language is set after the six actions
    });
    const toast = vi.fn();
    const done = runStartupLoad(dispatch, toast);
    await settle();
    expect(backend.calls.map((call) => call.cmd)).toEqual(sixCommands);
    expect(held.waiting).toBe(1);
    expect(dispatch).not.toHaveBeenCalled();
    held.release();
    await expect(done).resolves.toBe("loaded");
    expect(dispatch.mock.calls.map(([action]) => action)).toEqual([
      { type: "SET_SERVERS", servers: [server("s1", "Alpha"), server("s2", "Beta")] },
      {
        type: "SET_STATUS",
        status: { connected: false, server_name: null, core_type: "SingBox", socks_port: 10808, http_port: 10809, connection_lost: false, manual_proxy: null },
      },
      { type: "SET_SETTINGS", settings },
      { type: "SET_SUBSCRIPTIONS", subs: [] },
      { type: "SET_ROUTING_RULES", rules, defaultRoute: "direct" },
      { type: "SET_ONBOARDING_COMPLETED", completed: false },
    ]);
    expect(toast).not.toHaveBeenCalled();
    expect(currentLanguage()).toBe("ru");
  });

  it("applies nothing when one request fails and shows one Init failed toast with the first failure", async () => {
    const { backend } = installMockBridge({ state: storedState({ settings: { ...defaultSettings, language: "ru" } }) });
    backend.fail("get_settings", "state locked");
    backend.fail("get_routing_rules", "second failure");
    const dispatch = vi.fn();
    const toast = vi.fn();
    await expect(runStartupLoad(dispatch, toast)).resolves.toBe("failed");
    expect(dispatch).not.toHaveBeenCalled();
    expect(toast.mock.calls).toEqual([["Init failed: state locked", "error"]]);
    expect(currentLanguage()).toBe("en");
  });

  it("waits for every answer before it reports a failure, and names the one that arrived first", async () => {
    const { backend } = installMockBridge({ state: storedState() });
    const held = backend.hold("get_servers");
    backend.fail("get_servers", "asked first, answered last");
    backend.fail("get_routing_rules", "answered first");
    const dispatch = vi.fn();
    const toast = vi.fn();
    let outcome: string | undefined;
    const done = runStartupLoad(dispatch, toast).then((state) => (outcome = state));
    await settle();
    expect(held.waiting).toBe(1);
    expect(toast).not.toHaveBeenCalled();
    expect(outcome).toBeUndefined();
    held.release();
    await done;
    expect(outcome).toBe("failed");
    expect(toast.mock.calls).toEqual([["Init failed: answered first", "error"]]);
    expect(dispatch).not.toHaveBeenCalled();
  });

  it("the store keeps whether the load succeeded", async () => {
    const ok = renderWithStore(null, { state: storedState() });
    expect(ok.store().loadState).toBe("pending");
    await settle();
    expect(ok.store().loadState).toBe("loaded");
    expect(ok.store().state.servers).toHaveLength(2);
    ok.unmount();

    const failing = renderWithStore(null, { state: storedState() });
    failing.backend.fail("get_servers", "boom");
    await settle();
    expect(failing.store().loadState).toBe("failed");
    const { state } = failing.store();
    expect({ ...state, toasts: [], toastCounter: 0 }).toEqual(initialState);
    expect(state.toasts).toEqual([{ id: 1, message: "Init failed: boom", type: "error" }]);
    // Only one load per run, also under the development double mount.
    expect(failing.backend.callsOf("get_servers")).toHaveLength(1);
  });

  it("follows settings.language whenever it changes", async () => {
    const { store } = renderWithStore(null, { state: storedState() });
    await settle();
    expect(currentLanguage()).toBe("en");
    const { act } = await import("@testing-library/react");
    act(() => store().dispatch({ type: "SET_SETTINGS", settings: { ...defaultSettings, language: "ru" } }));
    expect(currentLanguage()).toBe("ru");
  });
});
