import { act } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { commandApi } from "../../../src/api/commandApi";
import { defaultSettings } from "../../../src/api/types";
import { renderApp, settle, storedState } from "../helpers";

type App = ReturnType<typeof renderApp>;

async function start(autoReconnect: boolean): Promise<App> {
  const app = renderApp({ state: storedState({ settings: { ...defaultSettings, auto_reconnect: autoReconnect } }) });
  await settle();
  act(() => app.store().dispatch({ type: "SELECT_SERVER", id: "s1" }));
  return app;
}

/** What the connection panel does on Connect. */
async function userConnects(app: App, id: string) {
  const status = await commandApi.connect(id);
  act(() => app.store().dispatch({ type: "SET_STATUS", status }));
  await settle();
}

/** What the connection panel does on Disconnect; `marked` is the panel's mark for its own drop. */
async function userDisconnects(app: App, marked: boolean) {
  if (marked) app.store().userDisconnect.mark();
  const status = await commandApi.disconnect();
  act(() => app.store().dispatch({ type: "SET_STATUS", status }));
  await settle();
}

async function nextPoll() {
  await act(() => vi.advanceTimersByTimeAsync(5000));
  await settle();
}

const toastTexts = (app: App) => app.store().state.toasts.map((toast) => toast.message);
const lost = "Connection lost: the core stopped unexpectedly";

describe("auto-reconnect", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it("reconnects the selected server when a status poll finds the core gone", async () => {
    const app = await start(true);
    await userConnects(app, "s1");
    app.backend.dropConnection();
    await nextPoll();
    expect(app.backend.callsOf("connect").map((call) => call.args)).toEqual([{ serverId: "s1" }, { serverId: "s1" }]);
    expect(toastTexts(app)).toEqual([lost, "Reconnecting..."]);
    expect(app.store().state.connected).toBe(true);
  });

  it("connects the server selected at the moment of the drop", async () => {
    const app = await start(true);
    await userConnects(app, "s1");
    act(() => app.store().dispatch({ type: "SELECT_SERVER", id: "s2" }));
    app.backend.dropConnection();
    await nextPoll();
    expect(app.backend.callsOf("connect").at(-1)?.args).toEqual({ serverId: "s2" });
  });

  it("leaves the user's own Disconnect alone when the panel has marked it", async () => {
    const app = await start(true);
    await userConnects(app, "s1");
    await userDisconnects(app, true);
    await nextPoll();
    expect(app.backend.callsOf("connect")).toHaveLength(1);
    expect(toastTexts(app)).toEqual([]);
    expect(app.store().state.connected).toBe(false);

    // The mark was used up: a later drop of a new connection is repaired.
    await userConnects(app, "s1");
    app.backend.dropConnection();
    await nextPoll();
    expect(app.backend.callsOf("connect")).toHaveLength(3);
  });

  it("treats an unmarked drop to disconnected as a drop, whatever applied it", async () => {
    const app = await start(true);
    await userConnects(app, "s1");
    await userDisconnects(app, false);
    expect(toastTexts(app)).toEqual(["Reconnecting..."]);
    expect(app.backend.callsOf("connect")).toHaveLength(2);
  });

  it("a mark left from an earlier disconnect does not hide the drop of a new connection", async () => {
    const app = await start(true);
    app.store().userDisconnect.mark(); // e.g. a Disconnect whose call never brought a status
    await userConnects(app, "s1");
    app.backend.dropConnection();
    await nextPoll();
    expect(app.backend.callsOf("connect")).toHaveLength(2);
  });

  it("does not reconnect when auto_reconnect is off at the drop, also when it is turned on afterwards", async () => {
    const app = await start(false);
    await userConnects(app, "s1");
    app.backend.dropConnection();
    await nextPoll();
    act(() => app.store().dispatch({ type: "SET_SETTINGS", settings: { ...defaultSettings, auto_reconnect: true } }));
    await nextPoll();
    expect(app.backend.callsOf("connect")).toHaveLength(1);
    // Only the loss is told; nothing reconnects.
    expect(toastTexts(app)).toEqual([lost]);
  });

  it("does nothing without a selected server", async () => {
    const app = await start(true);
    await userConnects(app, "s1");
    act(() => app.store().dispatch({ type: "SELECT_SERVER", id: null }));
    app.backend.dropConnection();
    await nextPoll();
    expect(app.backend.callsOf("connect")).toHaveLength(1);
  });

  it("allows one connect in flight: a drop seen meanwhile starts no second one", async () => {
    const app = await start(true);
    await userConnects(app, "s1");
    const held = app.backend.hold("connect");
    app.backend.dropConnection();
    await nextPoll();
    expect(held.waiting).toBe(1);
    const up = { connected: true, server_name: "Alpha", core_type: "SingBox" as const, socks_port: 10808, http_port: 10809 };
    act(() => app.store().dispatch({ type: "SET_STATUS", status: up }));
    act(() => app.store().dispatch({ type: "SET_STATUS", status: { ...up, connected: false, server_name: null } }));
    await settle();
    expect(app.backend.callsOf("connect")).toHaveLength(2);
    held.release();
    await settle();
    expect(app.store().state.connected).toBe(true);
    expect(toastTexts(app)).toEqual([lost, "Reconnecting..."]);
  });

  it("drops a failed reconnect silently and does not retry", async () => {
    const app = await start(true);
    await userConnects(app, "s1");
    app.backend.fail("connect", "Failed to start core: boom");
    app.backend.dropConnection();
    await nextPoll();
    expect(toastTexts(app)).toEqual([lost, "Reconnecting..."]);
    await nextPoll();
    await nextPoll();
    expect(app.backend.callsOf("connect")).toHaveLength(2);
    expect(app.store().state.toastCounter).toBe(2); // the loss and the reconnect; none of its own for the failure
    expect(app.store().state.connected).toBe(false);
  });
});
