import { act, fireEvent, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { defaultSettings } from "../../../src/api/types";
import { navigationEntries } from "../../../src/frame/navigation";
import { setLanguage } from "../../../src/texts/translate";
import { renderApp, settle, storedState } from "../helpers";

const navTexts = ["Home", "Subscriptions", "Routing", "Statistics", "Logs", "Settings"];
// The home page has no heading; every other page is titled.
const pageTitles: Record<string, [string, string | null]> = {
  home: ["home-page", null],
  subscriptions: ["sub-page", "Subscriptions"],
  routing: ["routing-page", "Routing Rules"],
  stats: ["stats-page", "Statistics"],
  logs: ["logs-page", "Logs"],
  settings: ["settings-page", "Settings"],
};

const navButtons = () => within(document.querySelector(".sidebar-nav") as HTMLElement).getAllByRole("button");

describe("frame", () => {
  it("draws the brand, six entries with icons and the status line", async () => {
    renderApp({ state: storedState() });
    await settle();
    expect(document.querySelector(".brand-icon")?.textContent).toBe("V");
    expect(document.querySelector(".brand-text")?.textContent).toBe("Vorna");
    expect(navButtons().map((button) => button.textContent)).toEqual(navTexts);
    for (const button of navButtons()) {
      const svg = button.querySelector(".nav-icon svg");
      expect(svg?.getAttribute("width")).toBe("18");
      expect(svg?.getAttribute("viewBox")).toBe("0 0 24 24");
      expect(svg?.getAttribute("stroke-width")).toBe("2");
    }
    expect(document.querySelector(".status-indicator")?.className).toBe("status-indicator off");
    expect(document.querySelector(".sidebar-status")?.textContent).toBe("Disconnected");
  });

  it("switches the page with every entry, marking it active", async () => {
    const user = userEvent.setup();
    const app = renderApp({ state: storedState() });
    await settle();
    for (const [index, entry] of navigationEntries.entries()) {
      await user.click(navButtons()[index] as HTMLElement);
      const [className, title] = pageTitles[entry.id] as [string, string | null];
      const main = document.querySelector(".main-content") as HTMLElement;
      expect(main.firstElementChild?.classList.contains(className)).toBe(true);
      expect(within(main).queryByRole("heading", { level: 2 })?.textContent ?? null).toBe(title);
      expect(navButtons().map((button) => button.classList.contains("active"))).toEqual(
        navigationEntries.map((candidate) => candidate.id === entry.id),
      );
      expect(app.store().state.page).toBe(entry.id);
    }
  });

  it("a click on the shown page's entry dispatches but changes nothing visible", async () => {
    renderApp({ state: storedState() });
    await settle();
    const before = document.body.innerHTML;
    fireEvent.click(navButtons()[0] as HTMLElement);
    expect(document.body.innerHTML).toBe(before);
  });

  it("shows nothing in the main area for an unknown page", async () => {
    const app = renderApp({ state: storedState() });
    await settle();
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "toString" }));
    expect(document.querySelector(".main-content")?.children).toHaveLength(0);
  });

  it("follows the connection in the status line", async () => {
    const app = renderApp({ state: storedState() });
    await settle();
    act(() =>
      app.store().dispatch({ type: "SET_STATUS", status: { connected: true, server_name: "A", core_type: "Xray", socks_port: 1, http_port: 2 } }),
    );
    expect(document.querySelector(".status-indicator")?.className).toBe("status-indicator on");
    expect(document.querySelector(".sidebar-status")?.textContent).toBe("Connected");
  });

  it("redraws texts on BUMP_LANG: the navigation stays English, translated rows change", async () => {
    const app = renderApp({ state: storedState() });
    await settle();
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "subscriptions" }));
    act(() => {
      setLanguage("ru");
      app.store().dispatch({ type: "SET_SETTINGS", settings: { ...defaultSettings, language: "ru" } });
      app.store().dispatch({ type: "BUMP_LANG" });
    });
    expect(navButtons().map((button) => button.textContent)).toEqual(navTexts);
    expect(screen.getByRole("heading").textContent).toBe("Подписки");
  });

  it("opens the tour when the stored flag is false", async () => {
    renderApp({ state: storedState({ onboarding_completed: false }) });
    await settle();
    const tour = screen.getByRole("dialog");
    expect(within(tour).getByRole("heading").textContent).toBe("Choose language");
  });

  it.each([
    ["the load fails", true],
    ["the stored flag is true", false],
  ])("does not open the tour when %s", async (_what, fail) => {
    const app = renderApp({ state: storedState({ onboarding_completed: !fail }) });
    if (fail) app.backend.fail("get_routing_rules", "nope");
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("applies the look from the loaded settings", async () => {
    const app = renderApp({ state: storedState({ settings: { ...defaultSettings, theme: "light", style: "minimal", animation: "none" } }) });
    const root = document.documentElement;
    await settle();
    expect(root.style.getPropertyValue("--bg-primary")).toBe("#f5f5f8");
    expect([...root.classList].sort()).toEqual(["anim-none", "style-minimal"]);
    act(() => app.store().dispatch({ type: "SET_SETTINGS", settings: defaultSettings }));
    expect(root.style.getPropertyValue("--bg-primary")).toBe("#0a0a0f");
    expect([...root.classList]).toEqual(["anim-smooth"]);
  });

  it("polls the status every 5000 ms from the root", async () => {
    vi.useFakeTimers();
    const app = renderApp({ state: storedState() });
    await settle();
    const polls = () => app.backend.callsOf("get_status").length;
    // At start: the load's request and the poll's first one (twice under the development
    // double mount, whose first poll is stopped at once).
    const atStart = polls();
    await act(() => vi.advanceTimersByTimeAsync(4999));
    expect(polls()).toBe(atStart);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(polls()).toBe(atStart + 1);
    await act(() => vi.advanceTimersByTimeAsync(15_000));
    expect(polls()).toBe(atStart + 4);
  });
});
