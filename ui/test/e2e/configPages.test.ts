// The subscriptions, routing and settings pages and the first-start tour in Chromium.
import { statSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { MockOptions, MockPersistedState } from "../../mock/backend";
import { defaultSettings, type RoutingRule, type ServerSummary, type Settings } from "../../src/api/types";
import { artifactsDir, browserSuite, testFeaturedHost, testPresetFileUrl, withMock, type OpenOptions } from "./support";

const servers: ServerSummary[] = [
  { id: "s1", name: "Frankfurt", address: "de.example.net", port: 443, protocol: "vless", latency_ms: 42, subscription_id: "sub-a" },
  { id: "s2", name: "Helsinki", address: "fi.example.net", port: 8443, protocol: "trojan", latency_ms: null, subscription_id: null },
];
const featuredUrl = `https://cdn.example.net/get?via=${testFeaturedHost}`;
const plainUrl = "https://sub.example.net/list";
const links = ["vless://id@nl.example.net:443#Amsterdam", "trojan://pw@se.example.net:443#Stockholm"];
const rules: RoutingRule[] = [
  { id: "r1", domain: "intranet.example", action: "direct", enabled: true },
  { id: "r2", domain: "video.example", action: "proxy", enabled: true },
  { id: "r3", domain: "ads.example", action: "block", enabled: false },
];

function stored(settings: Partial<Settings> = {}, state: Partial<MockPersistedState> = {}, extra: MockOptions = {}): MockOptions {
  return {
    ...extra,
    state: { servers, onboarding_completed: true, settings: { ...defaultSettings, animation: "none", ...settings }, ...state },
  };
}

const presetFile = (presets: unknown[]) => ({ body: JSON.stringify({ presets }) });

describe("subscriptions, routing, settings and the tour in Chromium", () => {
  const { open } = browserSuite();

  const text = (page: Page, selector: string) => page.locator(selector).allInnerTexts();
  const nav = (page: Page, label: string) => page.getByRole("button", { name: label, exact: true }).click();
  const mockCalls = (page: Page, cmd: string) => withMock<Record<string, unknown>[]>(page, `return mock.callsOf(${JSON.stringify(cmd)}).map(call => call.args);`);
  async function shoot(page: Page, file: string) {
    await page.evaluate(() => document.fonts.ready);
    const path = join(artifactsDir(), file);
    await page.screenshot({ path });
    expect(statSync(path).size).toBeGreaterThan(5000);
  }
  async function pauseClock(page: Page) {
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  }

  it.each([
    ["dark", undefined, 8],
    ["light", presetFile([{ id: "block_ads", name_en: "Ads", action: "block", domains: ["ads1.example", "ads2.example"] }]), 2],
  ] as const)("walks the first-run tour to Block Ads now in the %s theme", async (theme, presets, blocked) => {
    const { page } = await open({ mock: stored({ theme }, { onboarding_completed: false }), presets });
    const stepShown = (step: string) => page.locator(`.onboarding-step-content.entering[data-step="${step}"]`).waitFor();

    await stepShown("lang");
    expect(await text(page, ".onboarding-lang-title")).toEqual(["Choose language"]);
    await shoot(page, `tour-${theme}-0-lang.png`);
    await page.locator(".onboarding-lang-btn").click();

    await stepShown("welcome");
    await shoot(page, `tour-${theme}-1-welcome.png`);
    await page.getByRole("button", { name: "Show me around" }).click();

    const spotlights: [string, string, string][] = [
      ["home", ".status-panel", "Home"],
      ["subscriptions", ".sub-page", "Subscriptions"],
      ["routing", ".routing-page", "Routing"],
      ["settings", ".settings-page", "Settings"],
    ];
    for (const [index, [step, target, navLabel]] of spotlights.entries()) {
      await stepShown(step);
      const tooltip = page.locator(".onboarding-tooltip");
      await tooltip.waitFor({ state: "visible" });
      expect(await text(page, ".nav-item.active")).toEqual([navLabel]);
      // The hole is the target grown by 8 px, and the tooltip lies inside the window.
      const geometry = await page.evaluate((selector) => {
        const rect = document.querySelector(selector)!.getBoundingClientRect();
        const tip = document.querySelector(".onboarding-tooltip")!.getBoundingClientRect();
        return {
          clip: getComputedStyle(document.querySelector(".onboarding-backdrop")!).clipPath,
          hole: [Math.round(rect.left - 8), Math.round(rect.top - 8)] as const,
          tipInside: tip.left >= 16 && tip.right <= window.innerWidth && tip.top >= 0 && tip.bottom <= window.innerHeight,
        };
      }, target);
      expect(geometry.clip).toContain(`${geometry.hole[0]}px ${geometry.hole[1] + 12}px`);
      expect(geometry.tipInside).toBe(true);
      expect(await page.locator(".onboarding-dot").evaluateAll((dots) => dots.map((dot) => dot.classList.contains("active")))).toEqual(
        [0, 1, 2, 3].map((dot) => dot === index),
      );
      await shoot(page, `tour-${theme}-${index + 2}-${step}.png`);
      await tooltip.getByRole("button", { name: "Next" }).click();
    }

    await stepShown("finish");
    await shoot(page, `tour-${theme}-6-finish.png`);
    await page.getByRole("button", { name: "Block Ads now" }).click();
    await page.locator(".onboarding-overlay").waitFor({ state: "detached" });
    await page.locator(".main-content .routing-page").waitFor();
    expect(await text(page, ".toast-success span")).toEqual(["Routing rules saved"]);
    expect(await page.locator(".routing-rule-card").count()).toBe(blocked);
    const state = await withMock<{ rules: number; done: boolean; language: string }>(
      page,
      "return { rules: mock.state.routing_rules.length, done: mock.state.onboarding_completed, language: mock.state.settings.language };",
    );
    expect(state).toEqual({ rules: blocked, done: true, language: "en" });
  }, 120_000);

  it("adds, updates and deletes a subscription", async () => {
    const { page } = await open({ mock: stored({}, {}, { sources: { [featuredUrl]: { name: "Partner", links } } }) });
    await nav(page, "Subscriptions");
    expect(await text(page, ".empty-list")).toEqual(["No subscriptions yet. Add one to get started."]);
    await page.getByRole("button", { name: "+ Add Subscription" }).click();
    await page.getByPlaceholder("https://example.com/sub").fill(`  ${featuredUrl} `);
    await page.getByPlaceholder("My subscription").press("Enter");
    expect(await mockCalls(page, "add_subscription")).toEqual([]);
    await page.locator(".form-actions").getByRole("button", { name: "Add" }).click();
    await page.locator(".modal-overlay").waitFor({ state: "detached" });
    expect(await text(page, ".toast-success span")).toEqual(["Subscription added: 2 servers"]);
    expect(await mockCalls(page, "add_subscription")).toEqual([{ url: featuredUrl, name: null }]);
    const card = page.locator(".sub-card");
    expect(await card.getAttribute("class")).toBe("sub-card sub-featured");
    expect(await text(page, ".sub-featured-badge")).toEqual(["FEATURED"]);
    expect((await text(page, ".sub-meta"))[0]).toMatch(/^2 servers \| Updated: (?!Never)/);

    await card.getByRole("button", { name: "Update" }).click();
    await expect.poll(() => text(page, ".toast-success span")).toContain("Updated: 2 servers");
    await card.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => text(page, ".toast-info span")).toEqual(["Subscription deleted"]);
    expect(await text(page, ".empty-list")).toEqual(["No subscriptions yet. Add one to get started."]);
    expect(await withMock<number>(page, "return mock.state.servers.length;")).toBe(2);
  });

  it("saves rules 800 ms and settings 600 ms after the last change, on the page clock", async () => {
    const { page } = await open({ clock: true, mock: stored({}, { routing_rules: rules, default_route: "proxy" }, { isAdmin: false }) });
    await pauseClock(page);
    await nav(page, "Routing");
    await page.getByPlaceholder("e.g. example.com").fill(" Mail.Example ");
    await page.getByPlaceholder("e.g. example.com").press("Enter");
    await page.locator(".routing-rule-card", { hasText: "video.example" }).locator(".toggle-slider").click();
    await page.getByText("Direct All (Split Tunnel)").click();
    await page.clock.runFor(799);
    expect(await mockCalls(page, "save_routing_rules")).toEqual([]);
    await page.clock.runFor(1);
    await expect.poll(() => text(page, ".toast-success span")).toEqual(["Routing rules saved"]);
    const [saved] = (await mockCalls(page, "save_routing_rules")) as { rules: RoutingRule[]; defaultRoute: string }[];
    expect(saved?.defaultRoute).toBe("direct");
    expect(saved?.rules.map((rule) => [rule.domain, rule.enabled])).toEqual([
      ["intranet.example", true],
      ["video.example", false],
      ["ads.example", false],
      ["mail.example", true],
    ]);
    expect(await page.locator(".routing-rule-card.disabled").count()).toBe(2);

    await nav(page, "Settings");
    await page.locator(".settings-section", { hasText: "Auto-connect on startup" }).locator(".toggle-slider").click();
    await page.getByLabel("HTTP", { exact: true }).fill("10808");
    await page.clock.runFor(600);
    await expect.poll(() => text(page, ".toast-error span")).toEqual(["SOCKS and HTTP ports must be different"]);
    expect(await mockCalls(page, "save_settings")).toEqual([]);
    await page.getByLabel("HTTP", { exact: true }).fill("8118");
    await page.clock.runFor(599);
    expect(await mockCalls(page, "save_settings")).toEqual([]);
    await page.clock.runFor(1);
    await expect.poll(() => mockCalls(page, "save_settings")).toEqual([{ settings: { ...defaultSettings, animation: "none", auto_connect: true, http_port: 8118 } }]);

    // The elevation button asks for a restart and leaves the mode alone.
    await page.getByRole("button", { name: "Run as Administrator" }).click();
    await page.clock.runFor(600);
    expect(await withMock(page, "return [mock.restartRequested, mock.state.settings.vpn_mode];")).toEqual([true, "proxy"]);
    expect(await text(page, ".vpn-mode-card.active .vpn-mode-title")).toEqual(["System Proxy"]);
    await page.getByText("Xray-core").click();
    await expect.poll(() => text(page, ".toast-success span")).toContain("Core: Xray");
    expect(await text(page, ".core-radio.active")).toContain("Xray-core");
  });

  it.each([
    ["valid", presetFile([
      { id: "streaming", name_en: "Streaming", action: "proxy", domains: ["video.example"] },
      { id: "work", name_en: "Work", action: "direct", domains: ["intranet.example"] },
    ]), ["Streaming", "Work"]],
    ["404", { status: 404, body: "" }, ["Block Ads"]],
    ["not JSON", { body: "<html>oops</html>" }, ["Block Ads"]],
    ["malformed entries", presetFile([{ name_en: 7, action: "block", domains: ["x.example"] }, { name_en: "Bad", action: "tunnel", domains: ["x.example"] }]), ["Block Ads"]],
  ] as const)("takes the preset file only when usable: %s", async (what, presets, buttons) => {
    const app = await open({ mock: stored(), presets });
    const { page } = app;
    await nav(page, "Routing");
    await expect.poll(app.presetRequests).toBeGreaterThan(0);
    await expect.poll(() => text(page, ".routing-presets .btn")).toEqual(buttons);
    // A second request for the file, answered after the page's own, then a frame: by then the
    // page has read its reply. Only the file's own 404 may have reached the console.
    await page.evaluate((url) => fetch(url).then((reply) => reply.text()).then(() => new Promise((done) => requestAnimationFrame(done))), testPresetFileUrl);
    expect(await text(page, ".routing-presets .btn")).toEqual(buttons);
    expect(await page.locator(".toast").count()).toBe(0);
    if (what === "404") app.errors.splice(0, app.errors.length, ...app.errors.filter((error) => !error.includes("status of 404")));
  });

  it("takes screenshots of subscriptions, routing and settings in both themes and at 640 px", async () => {
    const subscriptions: MockPersistedState["subscriptions"] = [
      { id: "sub-a", name: "Partner", url: featuredUrl, servers: ["s1"], updated_at: 1_765_000_000 },
      { id: "sub-b", name: "Home lab", url: `${plainUrl}?token=${"x".repeat(120)}`, servers: [], updated_at: null },
    ];
    const shots: [string, OpenOptions][] = [
      ["dark", { mock: stored({ theme: "dark" }, { subscriptions, routing_rules: rules, default_route: "direct" }, { isAdmin: false }) }],
      ["light", { mock: stored({ theme: "light" }, { subscriptions, routing_rules: rules, default_route: "direct" }, { isAdmin: false }) }],
      ["narrow", { mock: stored({ theme: "dark" }, { subscriptions, routing_rules: rules, default_route: "direct" }, { isAdmin: false }), viewport: { width: 390, height: 844 } }],
    ];
    for (const [name, options] of shots) {
      const { page } = await open(options);
      await nav(page, "Subscriptions");
      await page.locator(".sub-card").first().waitFor();
      await shoot(page, `subscriptions-${name}.png`);
      await page.getByRole("button", { name: "+ Add Subscription" }).click();
      await shoot(page, `subscriptions-dialog-${name}.png`);
      await page.keyboard.press("Escape");
      await page.locator(".modal-overlay").waitFor({ state: "detached" });
      await nav(page, "Routing");
      await page.locator(".routing-rule-card").first().waitFor();
      await shoot(page, `routing-${name}.png`);
      await nav(page, "Settings");
      await page.locator(".hwid-card").waitFor();
      await page.getByRole("button", { name: "Run as Administrator" }).waitFor();
      await shoot(page, `settings-${name}.png`);
      if (name === "narrow") {
        const widths = await page.evaluate(() => [document.querySelector(".port-inputs input")!.getBoundingClientRect().width, document.querySelector(".settings-page")!.getBoundingClientRect().width]);
        expect(Math.round(widths[0]!)).toBe(Math.round(widths[1]!));
      }
    }
  }, 180_000);
});
