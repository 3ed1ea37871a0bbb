// The connected home page over a long time on the page clock: the polls, the connection clock
// and the speed chart run as they do for a user, and what the page keeps must stay flat.
import type { CDPSession, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { defaultSettings } from "../../src/api/types";
import { fixtureServers, fixtureSubscriptions } from "./fixtures";
import { browserSuite } from "./support";

interface Kept {
  heap: number;
  nodes: number;
  listeners: number;
}

// What the page holds after a full collection. The mock back end's log of calls is emptied
// first: it is the test's, not the page's.
async function kept(page: Page, cdp: CDPSession): Promise<Kept> {
  await page.evaluate(() => {
    (window as unknown as { __VORNA_MOCK__: { calls: unknown[] } }).__VORNA_MOCK__.calls.length = 0;
  });
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  const { nodes, jsEventListeners } = await cdp.send("Memory.getDOMCounters");
  return { heap: usedSize, nodes, listeners: jsEventListeners };
}

describe("the connected home page in Chromium over half an hour", () => {
  const { open } = browserSuite();

  it("keeps its heap, nodes and listeners flat with 1,000 servers", async () => {
    const { page, context } = await open({
      clock: true,
      mock: {
        state: {
          servers: fixtureServers(1000),
          subscriptions: fixtureSubscriptions,
          onboarding_completed: true,
          settings: { ...defaultSettings, animation: "none" },
        },
      },
    });
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.locator(".server-card").first().click();
    await page.locator(".connect-btn").click();
    await page.clock.runFor(2000);
    await page.locator(".connect-btn.connected").waitFor();
    const cdp = await context.newCDPSession(page);
    // Five minutes settle what is made once (the speed chart fills its window).
    for (let minute = 0; minute < 5; minute += 1) await page.clock.runFor(60_000);
    const before = await kept(page, cdp);
    for (let minute = 0; minute < 30; minute += 1) await page.clock.runFor(60_000);
    const after = await kept(page, cdp);
    expect(await page.locator(".status-label").textContent()).toBe("Connected");
    expect(after.nodes).toBe(before.nodes);
    expect(after.listeners).toBe(before.listeners);
    // 1 MiB an hour would be 512 KiB in this half hour.
    expect(after.heap - before.heap).toBeLessThan(512 * 1024);
    console.log(`heap ${before.heap} -> ${after.heap} bytes over 30 minutes on the page clock`);
  }, 600_000);
});
