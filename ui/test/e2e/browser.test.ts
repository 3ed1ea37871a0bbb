import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { MockOptions } from "../../mock/backend";
import { defaultSettings, type ServerSummary } from "../../src/api/types";
import { artifactsDir, browserSuite, withMock, type OpenOptions } from "./support";

const servers: ServerSummary[] = [
  { id: "s1", name: "Frankfurt", address: "de.example.net", port: 443, protocol: "vless", latency_ms: 42, subscription_id: null },
  { id: "s2", name: "Helsinki", address: "fi.example.net", port: 8443, protocol: "trojan", latency_ms: null, subscription_id: null },
];

function stored(settings: Partial<typeof defaultSettings> = {}): MockOptions {
  return { state: { servers, onboarding_completed: true, settings: { ...defaultSettings, animation: "none", ...settings } } };
}

const pages = [
  ["Home", "home-page", null],
  ["Subscriptions", "sub-page", "Subscriptions"],
  ["Routing", "routing-page", "Routing Rules"],
  ["Statistics", "stats-page", "Statistics"],
  ["Logs", "logs-page", "Logs"],
  ["Settings", "settings-page", "Settings"],
] as const;

describe("the built interface in Chromium", () => {
  const suite = browserSuite();

  async function open(options: OpenOptions = {}): Promise<Page> {
    return (await suite.open(options)).page;
  }


  const text = (page: Page, selector: string) => page.locator(selector).allInnerTexts();

  it("boots: the frame, the home page and the start-up requests", async () => {
    const page = await open({ mock: stored() });
    expect(await page.title()).toBe("Vorna");
    expect(await text(page, ".brand-text")).toEqual(["Vorna"]);
    expect(await text(page, ".nav-label")).toEqual(pages.map(([label]) => label));
    await page.locator(".main-content .home-page .status-panel").waitFor();
    expect(await text(page, ".sidebar-status")).toEqual(["Disconnected"]);
    const commands = await withMock<string[]>(page, "return mock.calls.map(call => call.cmd);");
    expect(commands).toEqual(
      expect.arrayContaining([
        "get_servers",
        "get_status",
        "get_settings",
        "get_subscriptions",
        "get_routing_rules",
        "get_onboarding_completed",
        "plugin:deep-link|get_offers",
        "plugin:event|listen",
      ]),
    );
  });

  it("switches the page with every navigation entry", async () => {
    const page = await open({ mock: stored() });
    for (const [label, className, title] of [...pages.slice(1), pages[0]]) {
      await page.getByRole("button", { name: label, exact: true }).click();
      await page.locator(`.main-content > .${className}`).waitFor();
      expect(await text(page, `.main-content > .${className} h2`)).toEqual(title === null ? [] : [title]);
      expect(await text(page, ".nav-item.active")).toEqual([label]);
    }
  });

  it("turns the sidebar into a bottom bar at 640 px wide, not at 641", async () => {
    const layout = async (width: number) => {
      const page = await open({ mock: stored(), viewport: { width, height: 600 } });
      return page.evaluate(() => {
        const sidebar = document.querySelector(".sidebar")!.getBoundingClientRect();
        const visible = (selector: string) => getComputedStyle(document.querySelector(selector)!).display !== "none";
        const item = getComputedStyle(document.querySelector(".nav-item")!);
        return {
          brand: visible(".sidebar-brand"),
          footer: visible(".sidebar-footer"),
          sidebar: [Math.round(sidebar.left), Math.round(sidebar.bottom), Math.round(sidebar.width)],
          itemDirection: item.flexDirection,
          itemHeight: Math.round(document.querySelector(".nav-item")!.getBoundingClientRect().height),
        };
      });
    };
    expect(await layout(640)).toEqual({ brand: false, footer: false, sidebar: [0, 600, 640], itemDirection: "column", itemHeight: 48 });
    expect(await layout(641)).toMatchObject({ brand: true, footer: true, sidebar: [0, 600, 200], itemDirection: "row" });
  });

  it("shows toasts that vanish on the page clock, and a deep link opens the Subscriptions page", async () => {
    const url = "https://sub.example.net/list";
    const link = "vorna://import/" + encodeURIComponent(url);
    const page = await open({
      clock: true,
      mock: { ...stored(), sources: { [url]: { name: "Example", links: ["vless://id@nl.example.net:443#Amsterdam"] } } },
    });
    // Stop the page clock: from here on only the test moves it.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await withMock(page, `mock.secondStart(${JSON.stringify(link)});`);
    // Asked first: nothing is fetched before "Add".
    await expect.poll(() => text(page, ".deep-link-host")).toEqual(["sub.example.net"]);
    expect(await withMock(page, 'return mock.callsOf("add_subscription").length;')).toBe(0);
    await page.locator(".deep-link-add").click();
    await expect.poll(() => text(page, ".toast span")).toEqual(["Subscription added...", "Subscription added"]);
    expect(await text(page, ".nav-item.active")).toEqual(["Subscriptions"]);
    expect(await withMock(page, 'return mock.callsOf("add_subscription").length;')).toBe(1);
    expect(await page.locator(".toast").evaluateAll((toasts) => toasts.map((toast) => toast.className))).toEqual([
      "toast toast-info",
      "toast toast-success",
    ]);
    await page.clock.runFor(3990);
    expect(await page.locator(".toast").count()).toBe(2);
    await page.clock.runFor(20);
    await expect.poll(() => page.locator(".toast-stack").count()).toBe(0);
  });

  it("closes a toast by hand and shows outside text only as text", async () => {
    const hostile = 'HTTP 500 <img src="x" onerror="window.__pwned = 1">';
    const url = "https://broken.example.net/";
    const page = await open({ mock: { ...stored(), sources: { [url]: { error: hostile } } } });
    await withMock(page, `mock.secondStart(${JSON.stringify("vorna://import/" + encodeURIComponent(url))});`);
    await page.locator(".deep-link-add").click();
    await expect.poll(() => text(page, ".toast-error span")).toEqual([`Failed to fetch subscription: ${hostile}`]);
    expect(await page.locator(".toast img").count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    await page.locator(".toast-error .toast-close").click();
    expect(await text(page, ".toast span")).toEqual(["Subscription added..."]);
  });

  it("switches theme, style and animation level when the stored settings arrive", async () => {
    const page = await open({
      mock: { ...stored({ theme: "light", style: "minimal", animation: "energetic" }), held: ["get_settings"] },
    });
    const look = () =>
      page.evaluate(() => {
        const root = document.documentElement;
        return {
          classes: root.className,
          background: getComputedStyle(root).getPropertyValue("--bg-primary").trim(),
          sidebar: getComputedStyle(document.querySelector(".sidebar")!).backgroundColor,
        };
      });
    expect(await look()).toEqual({ classes: "anim-smooth", background: "#0a0a0f", sidebar: "rgb(13, 13, 20)" });
    await withMock(page, 'mock.release("get_settings");');
    // Minimal: the sidebar takes the page background; the theme fades in over .35 s.
    await expect.poll(look).toEqual({ classes: "style-minimal anim-energetic", background: "#f5f5f8", sidebar: "rgb(245, 245, 248)" });
    await withMock(page, 'mock.secondStart("vorna://import/x");');
    await expect.poll(() => page.locator(".toast").first().evaluate((toast) => getComputedStyle(toast).animationName)).toBe("bounceSlideIn");
  });

  it("stops all motion at the level none", async () => {
    const page = await open({ mock: stored({ animation: "none" }) });
    await withMock(page, 'mock.secondStart("vorna://import/x");');
    const timing = await page.locator(".toast").first().evaluate((toast) => {
      const style = getComputedStyle(toast);
      return [style.animationDuration, style.transitionDuration.split(",")[0]];
    });
    expect(timing).toEqual(["0s", "0s"]);
  });

  it("opens the first-start tour over the frame when the stored flag says so", async () => {
    const page = await open({ mock: { state: { servers, onboarding_completed: false } } });
    await expect.poll(() => text(page, ".onboarding-overlay h2")).toEqual(["Choose language"]);
  });

  it("takes a screenshot of each theme in both styles, and of the narrow layout", async () => {
    const shots: [string, OpenOptions][] = [
      ["theme-dark.png", { mock: stored({ theme: "dark" }) }],
      ["theme-light.png", { mock: stored({ theme: "light" }) }],
      ["theme-dark-minimal.png", { mock: stored({ theme: "dark", style: "minimal" }) }],
      ["theme-light-minimal.png", { mock: stored({ theme: "light", style: "minimal" }) }],
      ["narrow-dark.png", { mock: stored({ theme: "dark" }), viewport: { width: 390, height: 720 } }],
      ["narrow-light.png", { mock: stored({ theme: "light" }), viewport: { width: 390, height: 720 } }],
    ];
    const dir = artifactsDir();
    for (const [file, options] of shots) {
      const page = await open(options);
      await page.getByRole("button", { name: "Subscriptions", exact: true }).click();
      // One toast of each kind, from a link that works and one that fails.
      await withMock(page, 'mock.secondStart("vorna://import/https%3A%2F%2Fdown.example.net%2F");');
      await page.locator(".deep-link-add").click();
      await page.locator(".toast-error").waitFor();
      await page.evaluate(() => document.fonts.ready);
      const path = join(dir, file);
      await page.screenshot({ path });
      expect((await import("node:fs")).statSync(path).size).toBeGreaterThan(5000);
    }
    // Six windows one after another: a loaded machine needs more than the default half minute.
  }, 120_000);
});
