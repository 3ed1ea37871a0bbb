import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { MockOptions } from "../../mock/backend";
import { defaultSettings, type ServerSummary } from "../../src/api/types";
import { listWindow, windowOverscan, windowStep } from "../../src/pages/home/listWindow";
import { fixtureServers, fixtureSubscriptions } from "./fixtures";
import { artifactsDir, browserSuite, withMock } from "./support";

const twoServers: ServerSummary[] = [
  { id: "s1", name: "Frankfurt 1", address: "de.example.net", port: 443, protocol: "vless", latency_ms: 42, subscription_id: null },
  { id: "s2", name: "Helsinki", address: "fi.example.net", port: 8443, protocol: "trojan", latency_ms: null, subscription_id: null },
];

function stored(settings: Partial<typeof defaultSettings> = {}, servers = twoServers, extra: MockOptions["state"] = {}): MockOptions {
  return {
    state: { servers, onboarding_completed: true, settings: { ...defaultSettings, animation: "none", ...settings }, ...extra },
  };
}

describe("the home, logs and statistics pages in Chromium", () => {
  const { open } = browserSuite();

  const text = (page: Page, selector: string) => page.locator(selector).allInnerTexts();
  const nav = (page: Page, label: string) => page.getByRole("button", { name: label, exact: true }).click();

  /** Stops the page clock: from here on only the test moves it. */
  async function pauseClock(page: Page) {
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  }

  async function connectTo(page: Page, name: string) {
    await page.locator(".server-card", { hasText: name }).click();
    await page.locator(".connect-btn").click();
    await page.locator(".connect-btn.connected").waitFor();
  }

  async function disconnect(page: Page) {
    await page.locator(".connect-btn").click();
    await page.locator(".connect-btn:not(.connected):not(.loading)").waitFor();
  }

  it("connects, samples traffic on the page clock, and disconnects back to zeros", async () => {
    const { page } = await open({ clock: true, mock: stored() });
    await pauseClock(page);
    await expect.poll(() => page.locator(".status-core").textContent()).toBe("SingBox | SOCKS:10808 HTTP:10809Proxy");
    await connectTo(page, "Frankfurt 1");
    await expect.poll(() => text(page, ".toast span")).toEqual(["Connected to Frankfurt 1"]);
    expect(await text(page, ".status-server")).toEqual(["Frankfurt 1"]);
    // The page clock runs the timers of one run in one go and the replies land after it, while
    // the traffic figures wait for the clock's next second: half a second at a time.
    const halfSeconds = async (count: number) => {
      for (let half = 0; half < count; half += 1) await page.clock.runFor(500);
    };
    await halfSeconds(2); // the baseline, taken at 500 ms, shows with the clock's first second: totals, no speed yet
    await expect.poll(() => text(page, ".traffic-total")).toEqual(["12.0 KB", "96.0 KB"]);
    expect(await text(page, ".traffic-speed")).toEqual(["0 B/s", "0 B/s"]);
    await halfSeconds(2);
    await expect.poll(() => text(page, ".traffic-speed")).toEqual(["12.0 KB/s", "96.0 KB/s"]);
    await halfSeconds(4);
    await expect.poll(() => text(page, ".traffic-total")).toEqual(["48.0 KB", "384.0 KB"]);
    await expect.poll(() => page.locator(".traffic-sparkline polyline").getAttribute("points")).toBe("1.0,1.0 50.0,1.0 99.0,1.0"); // three equal speeds: flat along the top
    expect(await text(page, ".status-time")).toEqual(["00:00:04"]);
    await disconnect(page);
    expect(await text(page, ".traffic-speed")).toEqual(["0 B/s", "0 B/s"]);
    expect(await text(page, ".traffic-total")).toEqual(["0 B", "0 B"]);
    const samples = await withMock<number>(page, 'return mock.callsOf("get_traffic_stats").length;');
    await page.clock.runFor(5000);
    expect(await withMock<number>(page, 'return mock.callsOf("get_traffic_stats").length;')).toBe(samples);
    expect(await text(page, ".status-server.selected")).toEqual(["Frankfurt 1 (vless)"]);
  });

  it("lists 200 servers with search, tabs and sorting", { timeout: 120_000 }, async () => {
    const servers = fixtureServers(200);
    const { page } = await open({ mock: stored({}, servers, { subscriptions: fixtureSubscriptions }) });
    const cards = page.locator(".server-list-items .server-card");
    await expect.poll(() => cards.count()).toBe(200);
    expect(await text(page, ".tab-btn")).toEqual(["All (200)", "Manual", "Alpha Net", "Beta Cloud"]);
    await page.locator(".server-list-header .search-input").fill("tokyo");
    await expect.poll(() => cards.count()).toBe(20);
    await page.locator(".server-list-header .search-input").fill("CUSTOM");
    await expect.poll(() => cards.count()).toBe(33);
    expect(new Set(await text(page, ".server-card .server-proto"))).toEqual(new Set(["CUSTOM"]));
    await page.locator(".server-list-header .search-input").fill("");
    await page.getByRole("button", { name: "Manual", exact: true }).click();
    await expect.poll(() => cards.count()).toBe(67);
    await page.getByRole("button", { name: "Beta Cloud", exact: true }).click();
    await expect.poll(() => cards.count()).toBe(66);
    expect(await text(page, ".tab-btn.active")).toEqual(["Beta Cloud"]);
    await page.getByRole("button", { name: "All (200)", exact: true }).click();
    await page.locator(".sort-select").selectOption("ping");
    const pings = (await text(page, ".server-ping")).map((ping) => (ping === "—" ? null : Number(ping.replace("ms", ""))));
    const measured = pings.filter((ping): ping is number => ping !== null);
    expect(pings.slice(0, measured.length)).toEqual([...measured].sort((a, b) => a - b));
    expect(pings.slice(measured.length).every((ping) => ping === null)).toBe(true);
    expect(pings).toHaveLength(200);
    await page.locator(".sort-select").selectOption("name");
    const names = await text(page, ".server-name");
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b)));
  });

  it("draws a window of a 1,000-server list that follows scrolling, searching and selection", { timeout: 120_000 }, async () => {
    const servers = fixtureServers(1000);
    const { page } = await open({ mock: stored({}, servers) });
    const list = page.locator(".server-list-items");
    await expect.poll(() => text(page, ".tab-btn.active")).toEqual(["All (1000)"]);
    const drawn = () => page.locator(".server-list-items .server-card").count();
    // The cards in view, the overscan on each side and each edge's rounding to a step.
    const most = await list.evaluate((box, extra) => Math.ceil(box.clientHeight / 48) + 1 + extra, 2 * (windowOverscan + windowStep));
    expect(await drawn()).toBeLessThanOrEqual(most);
    // The spacers keep the list as tall as all its cards, so the scroll bar tells the truth.
    // The list's padding is the room for the focus ring of its first and last card.
    const heights = await list.evaluate((box) => [
      box.scrollHeight,
      box.querySelector(".server-card")!.getBoundingClientRect().height,
      parseFloat(getComputedStyle(box).paddingTop) + parseFloat(getComputedStyle(box).paddingBottom),
    ]);
    expect(heights[0]).toBe(1000 * (heights[1]! + 4) - 4 + heights[2]!);
    await page.locator(".sort-select").selectOption("name");
    const names = servers.map((one) => one.name).sort(new Intl.Collator().compare);
    await list.evaluate((box) => box.scrollTo(0, box.scrollHeight));
    await expect.poll(async () => (await text(page, ".server-card .server-name")).at(-1)).toBe(names.at(-1));
    expect(await drawn()).toBeLessThanOrEqual(most);
    await page.locator(".server-card", { hasText: names.at(-1)! }).click();
    await expect.poll(() => text(page, ".status-server.selected")).toEqual([expect.stringContaining(names.at(-1)!)]);
    // Back at the top the first names are drawn again, and a search shows its matches.
    await list.evaluate((box) => box.scrollTo(0, 0));
    await expect.poll(async () => (await text(page, ".server-card .server-name"))[0]).toBe(names[0]);
    await page.locator(".server-list-header .search-input").fill("000999");
    await expect.poll(() => text(page, ".server-card .server-name")).toEqual([servers[999]!.name]);
  });

  it("scrolls a long list's window in steps: the cards stay in place within one, and come without the entrance", { timeout: 120_000 }, async () => {
    const { page } = await open({ mock: stored({ animation: "smooth" }, fixtureServers(2000)) });
    const list = page.locator(".server-list-items");
    await expect.poll(() => text(page, ".tab-btn.active")).toEqual(["All (2000)"]);
    // The first drawing plays the cards' entrance.
    expect(await page.locator(".server-card").first().evaluate((card) => getComputedStyle(card).animationName)).toBe("fadeIn");
    const [pitch, card, gap, height] = await list.evaluate((box) => {
      const [one, two] = box.querySelectorAll(".server-card");
      const top = (element: Element) => element.getBoundingClientRect().top;
      return [top(two!) - top(one!), one!.getBoundingClientRect().height, parseFloat(getComputedStyle(box).rowGap), box.clientHeight];
    });
    // A position a card's move from which changes neither edge of the window, deep in the list.
    const at = (top: number) => listWindow(top, height, card, gap, 2000, windowOverscan, windowStep);
    const same = (one: { first: number; last: number }, two: { first: number; last: number }) => one.first === two.first && one.last === two.last;
    let start = 10 * windowStep * pitch;
    while (!same(at(start), at(start + pitch))) start += pitch;
    // In the page: scrolls to `top`, waits three frames, tells whether every card drawn before is
    // still the same element.
    const scrollTo = (top: number) =>
      list.evaluate(async (box, to) => {
        const before = [...box.querySelectorAll(".server-card")];
        box.scrollTop = to;
        for (let frame = 0; frame < 3; frame += 1) await new Promise((done) => requestAnimationFrame(done));
        const after = [...box.querySelectorAll(".server-card")];
        return before.length === after.length && before.every((element, i) => element === after[i]);
      }, top);
    await scrollTo(start);
    const names = () => text(page, ".server-card .server-name");
    const shownAtStart = await names();
    expect(await scrollTo(start + pitch)).toBe(true);
    // Past the step the window moves; the cards it draws take their place at once.
    await scrollTo(start + 2 * windowStep * pitch);
    await expect.poll(async () => (await names())[0]).not.toBe(shownAtStart[0]);
    const entrances = await list.evaluate((box) => [...new Set([...box.querySelectorAll(".server-card")].map((element) => getComputedStyle(element).animationName))]);
    expect(entrances).toEqual(["none"]);
  });

  it("shows the code badges when every flag request fails, and the images when they load", { timeout: 120_000 }, async () => {
    const servers = fixtureServers(10);
    const offline = await open({ flags: "offline", mock: stored({}, servers) });
    const badges = async () => (await text(offline.page, ".server-card .flag-fallback")).sort();
    await expect.poll(badges).toEqual(["?", "DE", "FI", "FR", "GB", "JP", "NL", "PL", "SG", "US"]);
    expect(await offline.page.locator(".server-card img").count()).toBe(0);
    expect(new Set(offline.flagRequests)).toEqual(new Set(["de", "nl", "us", "jp", "sg", "gb", "fr", "fi", "pl"]));

    const served = await open({ mock: stored({}, servers) });
    await expect.poll(() => served.page.locator(".server-card img.flag-icon").count()).toBe(9);
    await expect
      .poll(() => served.page.locator(".server-card img.flag-icon").evaluateAll((images) => images.every((image) => (image as HTMLImageElement).naturalWidth > 0)))
      .toBe(true);
    expect(await text(served.page, ".server-card .flag-fallback")).toEqual(["?"]);
  });

  it("polls the logs while shown, colours and filters them, and keeps the last core's lines after a drop", async () => {
    const { page } = await open({ clock: true, mock: stored() });
    await pauseClock(page);
    await connectTo(page, "Helsinki");
    await nav(page, "Logs");
    await expect.poll(() => page.locator(".log-line").count()).toBe(3);
    expect(await page.locator(".log-line").evaluateAll((lines) => lines.map((line) => line.className))).toEqual([
      "log-line",
      "log-line log-info",
      "log-line log-warn",
    ]);
    await withMock(page, 'mock.logs.push("[Error] dial tcp: i/o timeout", "<b>not markup</b>");');
    await page.clock.runFor(1500);
    await expect.poll(() => page.locator(".log-line").count()).toBe(5);
    expect(await page.locator(".logs-container b").count()).toBe(0);
    expect((await text(page, ".log-line")).at(-1)).toBe("<b>not markup</b>");
    await page.locator(".logs-filter").fill("ERROR");
    expect(await text(page, ".log-line")).toEqual(["[Error] dial tcp: i/o timeout"]);
    await page.locator(".logs-filter").fill("");
    await withMock(page, "mock.dropConnection();");
    await page.clock.runFor(1500);
    await expect.poll(() => text(page, ".log-line.log-error")).toEqual(["[Error] dial tcp: i/o timeout", "[Error] core process exited"]);
    await page.getByRole("button", { name: "Clear", exact: true }).click();
    await expect.poll(() => text(page, ".logs-empty")).toEqual(["No logs yet. Connect to a server to see core output."]);
  });

  it("shows the statistics of two sessions, newest first, and resets them after confirmation", async () => {
    const { page } = await open({ mock: stored() });
    for (const name of ["Frankfurt 1", "Helsinki"]) {
      await connectTo(page, name);
      await disconnect(page);
    }
    await nav(page, "Statistics");
    await expect.poll(() => page.locator(".history-row").count()).toBe(2);
    expect((await text(page, ".stat-value"))[0]).toBe("2");
    expect(await text(page, ".history-server")).toEqual([expect.stringMatching(/trojan\s*Helsinki/i), expect.stringMatching(/vless\s*Frankfurt 1/i)]);
    page.once("dialog", (dialog) => void dialog.dismiss());
    await page.getByRole("button", { name: "Reset", exact: true }).click();
    expect(await page.locator(".history-row").count()).toBe(2);
    page.once("dialog", (dialog) => void dialog.accept());
    await page.getByRole("button", { name: "Reset", exact: true }).click();
    await expect.poll(() => text(page, ".stats-section .empty-list")).toEqual(["No connection history yet."]);
    expect(await text(page, ".toast span")).toContain("Statistics reset");
    expect(await withMock<number>(page, 'return mock.callsOf("clear_connection_history").length;')).toBe(1);
  });

  it("keeps the hover lift of a card after the energetic entrance", async () => {
    const { page } = await open({ mock: stored({ animation: "energetic" }) });
    const card = page.locator(".server-card").first();
    await card.waitFor();
    await page.waitForFunction(() => document.getAnimations().filter((a) => a.playState === "running").length === 0);
    await card.hover();
    await expect.poll(() => card.evaluate((element) => getComputedStyle(element).transform)).toBe("matrix(1, 0, 0, 1, 0, -2)");
  });

  // Four windows of three pages one after another: minutes on a loaded machine.
  it("takes screenshots of home, logs and statistics in both themes and at 640 px", { timeout: 240_000 }, async () => {
    const dir = artifactsDir();
    const servers = fixtureServers(12);
    const sessions = [
      { server_name: "Frankfurt 000000", server_address: "node0.example.net:443", protocol: "vless", core_type: "SingBox", vpn_mode: "proxy", connected_at: 1_765_000_000, disconnected_at: 1_765_003_725, upload_bytes: 5_242_880, download_bytes: 73_400_320 },
      { server_name: "Tokyo 000003", server_address: "node3.example.net:443", protocol: "trojan", core_type: "Xray", vpn_mode: "tun", connected_at: 1_765_010_000, disconnected_at: 1_765_010_095, upload_bytes: 40_960, download_bytes: 1_048_576 },
    ] as const;
    for (const theme of ["dark", "light"] as const) {
      for (const [suffix, viewport] of [["", { width: 960, height: 640 }], ["-640", { width: 640, height: 900 }]] as const) {
        const { page } = await open({
          viewport,
          mock: { ...stored({ theme }, servers, { subscriptions: fixtureSubscriptions, sessions: [...sessions] }) },
        });
        await connectTo(page, "Tokyo 000003");
        await expect.poll(() => page.locator(".traffic-sparkline polyline").count(), { timeout: 10_000 }).toBe(1);
        await page.locator(".toast-close").click();
        await page.evaluate(() => document.fonts.ready);
        await page.screenshot({ path: join(dir, `home-${theme}${suffix}.png`) });
        await nav(page, "Logs");
        await page.locator(".log-line").first().waitFor();
        await page.screenshot({ path: join(dir, `logs-${theme}${suffix}.png`) });
        await nav(page, "Statistics");
        await page.locator(".history-row").first().waitFor();
        await page.screenshot({ path: join(dir, `stats-${theme}${suffix}.png`) });
      }
    }
  });
});
