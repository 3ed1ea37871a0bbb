import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, type Settings } from "../../../src/api/types";
import { readPortField } from "../../../src/pages/settings/ports";
import { tunDescriptionKey } from "../../../src/pages/settings/tunDescription";
import { setLanguage } from "../../../src/texts/translate";
import { renderApp, renderPage, settle, storedState, toastTexts } from "../helpers";

const savedSettings = (app: Awaited<ReturnType<typeof renderPage>>) =>
  app.backend.callsOf("save_settings").map((call) => (call.args as { settings: Settings }).settings);
const toggleOf = (title: string) => {
  const section = [...document.querySelectorAll(".settings-section")].find((candidate) => candidate.querySelector(".settings-label")?.textContent === title);
  return section?.querySelector(".toggle input") as HTMLInputElement;
};
const portInput = (label: "SOCKS" | "HTTP") => screen.getByLabelText(label) as HTMLInputElement;
const radio = (label: string) => screen.getByText(label, { selector: ".core-radio span" });

function stubClipboard(writeText: (text: string) => Promise<void>) {
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
}
afterEach(() => {
  Reflect.deleteProperty(navigator, "clipboard");
});

describe("settings page", () => {
  it("draws ten sections in order with the stored values", async () => {
    await renderPage("settings", { isAdmin: true });
    expect(document.querySelector(".settings-page h2")?.textContent).toBe("Settings");
    expect([...document.querySelectorAll(".settings-label")].map((label) => label.textContent)).toEqual([
      "Theme",
      "Style",
      "Animation",
      "Core Engine",
      "VPN Mode",
      "Send device info",
      "Ports",
      "Auto-connect on startup",
      "Auto-reconnect on drop",
      "Language",
    ]);
    expect([...document.querySelectorAll(".core-radio.active")].map((label) => label.textContent)).toEqual(["Default", "Smooth", "sing-box", "English"]);
    expect([...document.querySelectorAll(".theme-card")].map((card) => [card.className, card.textContent])).toEqual([
      ["theme-card active", "Dark"],
      ["theme-card", "Light"],
    ]);
    // Each card in its own colours, whatever theme is in use.
    expect((document.querySelectorAll(".theme-card")[1] as HTMLElement).style.background).toBe("rgb(245, 245, 248)");
    expect([portInput("SOCKS").value, portInput("HTTP").value]).toEqual(["10808", "10809"]);
    expect(document.querySelector(".vpn-mode-card.active .vpn-mode-title")?.textContent).toBe("System Proxy");
    expect(screen.queryByText("Run as Administrator")).toBeNull();
    expect(screen.queryByText("Export Config")).toBeNull();
  });

  it("merges changes within 600 ms into one save of the last record", async () => {
    vi.useFakeTimers();
    const app = await renderPage("settings");
    fireEvent.click(toggleOf("Auto-connect on startup"));
    await vi.advanceTimersByTimeAsync(300);
    fireEvent.click(toggleOf("Auto-reconnect on drop"));
    await vi.advanceTimersByTimeAsync(300);
    fireEvent.click(screen.getByText("Light"));
    expect(document.documentElement.style.getPropertyValue("--bg-primary")).toBe("#f5f5f8");
    await vi.advanceTimersByTimeAsync(599);
    expect(savedSettings(app)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(savedSettings(app)).toEqual([{ ...defaultSettings, auto_connect: true, auto_reconnect: true, theme: "light" }]);
    expect(toastTexts(app.store)).toEqual([]);
  });

  it("still saves after the page is left, and a click on the current card saves the unchanged record", async () => {
    vi.useFakeTimers();
    const app = await renderPage("settings");
    fireEvent.click(screen.getByText("System Proxy"));
    await vi.advanceTimersByTimeAsync(200);
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "home" }));
    await vi.advanceTimersByTimeAsync(399);
    expect(savedSettings(app)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(savedSettings(app)).toEqual([defaultSettings]);
  });

  it("holds back ports out of range or equal with a message, and saves everything once they are fixed", async () => {
    vi.useFakeTimers();
    const app = await renderPage("settings");
    fireEvent.change(portInput("SOCKS"), { target: { value: "10809" } });
    fireEvent.click(screen.getByText("Light"));
    await vi.advanceTimersByTimeAsync(600);
    expect(savedSettings(app)).toEqual([]);
    expect(document.documentElement.style.getPropertyValue("--bg-primary")).toBe("#f5f5f8");
    fireEvent.change(portInput("HTTP"), { target: { value: "70000" } });
    await vi.advanceTimersByTimeAsync(600);
    fireEvent.change(portInput("HTTP"), { target: { value: "" } });
    expect(app.store().state.settings.http_port).toBe(0);
    expect(portInput("HTTP").value).toBe("0");
    await vi.advanceTimersByTimeAsync(600);
    expect(savedSettings(app)).toEqual([]);
    expect(toastTexts(app.store)).toEqual([
      ["error", "SOCKS and HTTP ports must be different"],
      ["error", "Port must be 1-65535"],
      ["error", "Port must be 1-65535"],
    ]);
    fireEvent.change(portInput("HTTP"), { target: { value: "8080" } });
    await vi.advanceTimersByTimeAsync(600);
    expect(savedSettings(app)).toEqual([{ ...defaultSettings, theme: "light", socks_port: 10809, http_port: 8080 }]);
    expect(toastTexts(app.store)).toHaveLength(3);
  });

  it("shows a failed save's message and keeps the new values", async () => {
    vi.useFakeTimers();
    const app = await renderPage("settings");
    app.backend.fail("save_settings", "disk full");
    fireEvent.click(toggleOf("Auto-connect on startup"));
    await vi.advanceTimersByTimeAsync(600);
    await settle();
    expect(toastTexts(app.store)).toEqual([["error", "disk full"]]);
    expect(app.store().state.settings.auto_connect).toBe(true);
  });

  it("shows the back end's refusal of a stored value that cannot work, and saves once it is mended", async () => {
    vi.useFakeTimers();
    const app = await renderPage("settings", { state: { settings: { ...defaultSettings, language: "../../etc" } } });
    fireEvent.click(toggleOf("Auto-connect on startup"));
    await vi.advanceTimersByTimeAsync(600);
    await settle();
    expect(toastTexts(app.store)).toEqual([["error", 'Invalid settings: language must be one of "en", "ru"']]);
    expect(app.store().state.settings.auto_connect).toBe(true);
    expect(app.backend.state.settings).toEqual({ ...defaultSettings, language: "../../etc" });
    fireEvent.click(radio("English"));
    await vi.advanceTimersByTimeAsync(600);
    await settle();
    expect(app.backend.state.settings).toEqual({ ...defaultSettings, auto_connect: true });
    expect(toastTexts(app.store)).toHaveLength(1);
  });

  it("saves nothing when the start-up load failed", async () => {
    vi.useFakeTimers();
    const app = renderApp({ state: storedState() });
    app.backend.fail("get_status", "boom");
    await settle();
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "settings" }));
    await settle();
    fireEvent.click(toggleOf("Auto-connect on startup"));
    await vi.advanceTimersByTimeAsync(2000);
    expect(savedSettings(app)).toEqual([]);
    expect(toastTexts(app.store)).toEqual([["error", "Init failed: boom"]]);
  });

  it.each([
    ["", 0],
    ["abc", 0],
    ["1080", 1080],
    ["+22", 22],
    ["-5", -5],
    ["12ab", 12],
    ["1e3", 1],
  ])("reads the port field %j as %d", (text, port) => {
    expect(readPortField(text)).toBe(port);
  });

  it("switches the core: nothing for the current one; set, status and a toast for the other", async () => {
    const app = await renderPage("settings");
    fireEvent.click(radio("sing-box"));
    await settle();
    expect(app.backend.callsOf("set_core_type")).toEqual([]);
    const before = app.backend.calls.length;
    fireEvent.click(radio("Xray-core"));
    await settle();
    expect(app.backend.calls.slice(before).map((call) => [call.cmd, call.args])).toEqual([
      ["set_core_type", { core: "xray" }],
      ["get_status", {}],
    ]);
    expect(toastTexts(app.store)).toEqual([["success", "Core: Xray"]]);
    expect(app.store().state.coreType).toBe("Xray");
    expect(screen.getByText("Xray-core").closest("label")?.className).toBe("core-radio active");
  });

  it.each([
    ["set_core_type", "Failed to start core: no such file"],
    ["get_status", "status lost"],
  ])("reports a failing %s and leaves the shown core", async (failing, message) => {
    const app = await renderPage("settings");
    app.backend.fail(failing, message);
    fireEvent.click(radio("Xray-core"));
    await settle();
    expect(toastTexts(app.store)).toEqual([["error", message]]);
    expect(app.store().state.coreType).toBe("SingBox");
  });

  it("shows the elevation button only once is_admin answers false; its click keeps vpn_mode", async () => {
    vi.useFakeTimers();
    const app = await renderPage("settings", { isAdmin: false, held: ["is_admin"] });
    expect(screen.queryByText("Run as Administrator")).toBeNull();
    app.backend.release("is_admin");
    await settle();
    const button = screen.getByText("Run as Administrator");
    expect(button.className).toBe("btn btn-elevate btn-sm");
    fireEvent.click(button);
    await vi.advanceTimersByTimeAsync(1000);
    expect(app.backend.restartRequested).toBe(true);
    expect(app.store().state.settings.vpn_mode).toBe("proxy");
    expect(document.querySelector(".vpn-mode-card.active .vpn-mode-title")?.textContent).toBe("System Proxy");
    expect(savedSettings(app)).toEqual([]);
  });

  it.each([
    ["answers true", (app: Awaited<ReturnType<typeof renderPage>>) => void app],
    ["fails", (app: Awaited<ReturnType<typeof renderPage>>) => app.backend.fail("is_admin", "no")],
  ])("shows no elevation button when is_admin %s, and TUN can still be chosen", async (_what, prepare) => {
    vi.useFakeTimers();
    const app = renderApp({ state: storedState(), isAdmin: true });
    prepare(app);
    await settle();
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "settings" }));
    await settle();
    expect(screen.queryByText("Run as Administrator")).toBeNull();
    fireEvent.click(screen.getByText("TUN (Full VPN)"));
    await vi.advanceTimersByTimeAsync(600);
    expect(savedSettings(app).map((settings) => settings.vpn_mode)).toEqual(["tun"]);
  });

  it("reports a failed restart as administrator", async () => {
    const app = await renderPage("settings", { isAdmin: false });
    app.backend.fail("restart_as_admin", "Failed to elevate: cancelled");
    fireEvent.click(screen.getByText("Run as Administrator"));
    await settle();
    expect(toastTexts(app.store)).toEqual([["error", "Failed to elevate: cancelled"]]);
  });

  it("names what Linux needs for TUN, in both languages", async () => {
    const app = await renderPage("settings");
    const desc = () => document.querySelectorAll(".vpn-mode-desc")[1]?.textContent;
    expect(desc()).toBe("Creates a virtual network interface that captures ALL system traffic. Requires root or the cap_net_admin capability for sing-box.");
    act(() => {
      setLanguage("ru");
      app.store().dispatch({ type: "BUMP_LANG" });
    });
    expect(desc()).toBe("Виртуальный сетевой интерфейс, который перехватывает весь трафик. Требуются права root или capability cap_net_admin для sing-box.");
  });

  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "settings.vpnMode.tunDescLinux"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0", "settings.vpnMode.tunDesc"],
    ["Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36", "settings.vpnMode.tunDesc"],
  ])("takes the TUN text for %s", (userAgent, key) => {
    expect(tunDescriptionKey(userAgent)).toBe(key);
  });

  it("hides the device card while hwid_enabled is off and shows it at once without a new fetch", async () => {
    vi.useFakeTimers();
    const app = await renderPage("settings", { state: { settings: { ...defaultSettings, hwid_enabled: false } } });
    const fetches = app.backend.callsOf("get_device_info").length;
    expect(document.querySelector(".hwid-card")).toBeNull();
    fireEvent.click(toggleOf("Send device info"));
    expect([...document.querySelectorAll(".hwid-row")].map((row) => row.textContent)).toEqual([
      "HWID5f0c2b1e8a4d4c3b9e7f6a5b4c3d2e1fCopy",
      "PlatformLinux",
      "OS Version6.1.0",
      "ModelTest Machine",
    ]);
    expect(app.backend.callsOf("get_device_info")).toHaveLength(fetches);
  });

  it("shows no device card when get_device_info fails", async () => {
    const app = renderApp({ state: storedState() });
    app.backend.fail("get_device_info", "no");
    await settle();
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "settings" }));
    await settle();
    expect(document.querySelector(".hwid-card")).toBeNull();
    expect(toastTexts(app.store)).toEqual([]);
  });

  it.each([
    ["a working clipboard", () => Promise.resolve()],
    ["a refusing clipboard", () => Promise.reject(new DOMException("denied", "NotAllowedError"))],
  ])("shows Copied! for 1500 ms after each click with %s", async (_what, writeText) => {
    vi.useFakeTimers();
    const write = vi.fn(writeText);
    stubClipboard(write);
    await renderPage("settings");
    const button = () => document.querySelector(".hwid-copy-btn") as HTMLButtonElement;
    fireEvent.click(button());
    expect(button().textContent).toBe("Copied!");
    await vi.advanceTimersByTimeAsync(1000);
    fireEvent.click(button());
    await vi.advanceTimersByTimeAsync(499);
    expect(button().textContent).toBe("Copied!");
    await vi.advanceTimersByTimeAsync(1);
    expect(button().textContent).toBe("Copy");
    expect(write.mock.calls).toEqual([["5f0c2b1e8a4d4c3b9e7f6a5b4c3d2e1f"], ["5f0c2b1e8a4d4c3b9e7f6a5b4c3d2e1f"]]);
  });

  it("copes with no clipboard at all", async () => {
    await renderPage("settings");
    fireEvent.click(document.querySelector(".hwid-copy-btn") as HTMLButtonElement);
    await settle();
    expect(document.querySelector(".hwid-copy-btn")?.textContent).toBe("Copied!");
  });

  it("marks no language for a stored ru, and English stores en and switches the texts", async () => {
    vi.useFakeTimers();
    const app = await renderPage("settings", { state: { settings: { ...defaultSettings, language: "ru" } } });
    expect(document.querySelector(".settings-page h2")?.textContent).toBe("Настройки");
    const language = screen.getByText("English", { selector: ".core-radio span" }).closest("label");
    expect(language?.className).toBe("core-radio");
    fireEvent.click(screen.getByText("English", { selector: ".core-radio span" }));
    expect(document.querySelector(".settings-page h2")?.textContent).toBe("Settings");
    await vi.advanceTimersByTimeAsync(600);
    expect(savedSettings(app).map((settings) => settings.language)).toEqual(["en"]);
  });
});
