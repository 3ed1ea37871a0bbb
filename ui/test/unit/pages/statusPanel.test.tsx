import { act, fireEvent } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSettings } from "../../../src/api/types";
import { renderApp, server, settle, storedState } from "../helpers";

type App = ReturnType<typeof renderApp>;

const button = () => document.querySelector(".connect-btn") as HTMLButtonElement;
const texts = (selector: string) => [...document.querySelectorAll(selector)].map((element) => element.textContent);
const toasts = (app: App) => app.store().state.toasts.map(({ message, type }) => [message, type]);

async function start(changes: Parameters<typeof storedState>[0] = {}, select: string | null = "s1"): Promise<App> {
  const app = renderApp({ state: storedState(changes) });
  await settle();
  if (select !== null) act(() => app.store().dispatch({ type: "SELECT_SERVER", id: select }));
  return app;
}

async function press() {
  fireEvent.click(button());
  await settle();
}

describe("the connection panel", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it("shows the store's first values before any status: Xray and the ports 10808 and 10809", async () => {
    const app = renderApp({ state: storedState(), held: ["get_status"] });
    await settle();
    expect(texts(".status-label")).toEqual(["Disconnected"]);
    expect(texts(".status-core")).toEqual(["Xray | SOCKS:10808 HTTP:10809Proxy"]);
    expect(app.backend.callsOf("connect")).toEqual([]);
  });

  it("with nothing selected says so and sends no command", async () => {
    const app = await start({}, null);
    await press();
    expect(toasts(app)).toEqual([["Select a server first", "error"]]);
    expect(app.backend.callsOf("connect")).toEqual([]);
    expect(button().disabled).toBe(false);
  });

  it("is disabled and ignores presses while its call is out, then shows the connection", async () => {
    const app = await start({ servers: [server("s1", "Alpha", { protocol: "custom" })] });
    expect(texts(".status-server.selected")).toEqual(["Alpha (Custom)"]);
    const held = app.backend.hold("connect");
    await press();
    await press();
    expect(button().className).toBe("connect-btn loading");
    expect(button().disabled).toBe(true);
    expect(button().querySelector(".spinner")).not.toBeNull();
    held.release();
    await settle();
    expect(app.backend.callsOf("connect")).toHaveLength(1);
    expect(button().className).toBe("connect-btn connected");
    expect(toasts(app)).toEqual([["Connected to Alpha", "success"]]);
    expect(texts(".status-server")).toEqual(["Alpha"]);
    expect(texts(".status-time")).toEqual(["00:00:00"]);
    await act(() => vi.advanceTimersByTimeAsync(125_000));
    expect(texts(".status-time")).toEqual(["00:02:05"]);
  });

  it("tells once, where the desktop's proxy cannot be switched, what to set by hand", async () => {
    const app = renderApp({ state: storedState({}), manualProxy: true });
    await settle();
    act(() => app.store().dispatch({ type: "SELECT_SERVER", id: "s1" }));
    await press();
    expect(toasts(app)).toEqual([
      ["Connected to Alpha", "success"],
      [
        "This desktop's system proxy cannot be set automatically. Set the HTTP and HTTPS proxy by hand to 127.0.0.1:10809",
        "info",
      ],
    ]);
    await press();
    await press();
    expect(toasts(app).map(([message]) => String(message).split(" ")[0])).toEqual(["Connected", "This", "Disconnected", "Connected"]);
  });

  it("shows a rejected connect unchanged and leaves the store as it was", async () => {
    const app = await start();
    app.backend.fail("connect", "Server not found", 1);
    await press();
    expect(toasts(app)).toEqual([["Server not found", "error"]]);
    expect(app.store().state.connected).toBe(false);
    expect(button().className).toBe("connect-btn");
  });

  it("marks its own Disconnect, so auto-reconnect leaves it alone", async () => {
    const app = await start({ settings: { ...defaultSettings, auto_reconnect: true } });
    await press();
    await press();
    expect(toasts(app).map(([message]) => message)).toEqual(["Connected to Alpha", "Disconnected"]);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(app.backend.callsOf("connect")).toHaveLength(1);
    expect(app.store().state.connected).toBe(false);
  });

  it("withdraws the mark when its Disconnect fails, so a later drop is still repaired", async () => {
    const app = await start({ settings: { ...defaultSettings, auto_reconnect: true } });
    await press();
    app.backend.fail("disconnect", "Failed to stop core", 1);
    await press();
    expect(toasts(app).at(-1)).toEqual(["Failed to stop core", "error"]);
    expect(app.store().state.connected).toBe(true);
    app.backend.dropConnection();
    await act(() => vi.advanceTimersByTimeAsync(5000));
    await settle();
    expect(toasts(app).at(-1)).toEqual(["Reconnecting...", "info"]);
    expect(app.backend.callsOf("connect")).toHaveLength(2);
  });

  it("follows vpn_mode in its badge at once, and writes hours past 99 in full", async () => {
    const app = await start();
    expect(document.querySelector(".vpn-mode-badge")?.className).toBe("vpn-mode-badge proxy");
    act(() => app.store().dispatch({ type: "SET_SETTINGS", settings: { ...defaultSettings, vpn_mode: "tun" } }));
    expect(document.querySelector(".vpn-mode-badge")?.className).toBe("vpn-mode-badge tun");
    expect(texts(".vpn-mode-badge")).toEqual(["TUN"]);
    await press();
    // Move the wall clock without firing 100 hours of timers, then let the clock tick once.
    vi.setSystemTime(Date.now() + 100 * 3600 * 1000);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(texts(".status-time")).toEqual(["100:00:01"]);
  });
});
