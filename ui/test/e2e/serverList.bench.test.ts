// The server list at 1,000, 10,000 and 100,000 servers in Chromium: the time to show the list
// and the time from a search keystroke to the painted list. Each React figure is printed with
// its ratio against a baseline measured in the same page: as many cards as the list drew, built
// as plain DOM elements by hand. A long list draws only a window of its cards, so that is the least
// a list of this look must pay; building every card would flatter the list.
// Sizes come from VORNA_UI_BENCH_SIZES (default "1000,10000,100000").
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { defaultSettings } from "../../src/api/types";
import { fixtureServers, fixtureSubscriptions } from "./fixtures";
import { launchChromium, openApp, serveBundle, type OpenedApp } from "./support";

const sizes = (process.env.VORNA_UI_BENCH_SIZES ?? "1000,10000,100000").split(",").map(Number);
// Each keystroke narrows the list further, then Backspace brings it back step by step.
const keystrokes = ["t", "o", "k", "Backspace", "Backspace", "Backspace"];

/** In the page: runs `action`, then waits until the frame after it has been painted. */
const paintedAfter = `async (action) => {
  const start = performance.now();
  action();
  await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  return performance.now() - start;
}`;

async function timeShowList(page: Page): Promise<number> {
  await page.getByRole("button", { name: "Logs", exact: true }).click();
  await page.locator(".logs-page").waitFor();
  return page.evaluate(`(${paintedAfter})(() => [...document.querySelectorAll(".nav-item")][0].click())`) as Promise<number>;
}

async function timeKeystroke(page: Page, key: string): Promise<number> {
  return page.evaluate(
    `(${paintedAfter})(() => {
      const input = document.querySelector(".server-list-header .search-input");
      const value = ${JSON.stringify(key)} === "Backspace" ? input.value.slice(0, -1) : input.value + ${JSON.stringify(key)};
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    })`,
  ) as Promise<number>;
}

/** The baseline: `count` cards (as many as the list drew), same classes and texts, built with plain DOM calls. */
async function timePlainCards(page: Page, count: number): Promise<number> {
  return page.evaluate(
    `(${paintedAfter})(() => {
      const box = document.createElement("div");
      box.className = "server-list-items";
      for (let i = 0; i < ${count}; i += 1) {
        const card = document.createElement("div");
        card.className = "server-card";
        const flag = document.createElement("span");
        flag.className = "flag-fallback";
        flag.textContent = "DE";
        card.append(flag);
        for (const [cls, text] of [["server-proto", "vless"], ["server-name", "Frankfurt " + i], ["server-ping good", "42ms"], ["server-delete", "×"]]) {
          const part = document.createElement("span");
          part.className = cls;
          part.textContent = text;
          card.append(part);
        }
        box.append(card);
      }
      document.querySelector(".main-content").append(box);
      window.__plainBox = box;
    })`,
  ) as Promise<number>;
}

/** The list stands for all `count` servers: every card drawn, or a window over a list of full height. */
async function expectWholeList(page: Page, count: number): Promise<void> {
  const [drawn, scrollHeight, cardHeight] = await page.evaluate(() => {
    const box = document.querySelector(".server-list-items")!;
    return [box.children.length, box.scrollHeight, box.firstElementChild!.getBoundingClientRect().height];
  });
  expect(drawn).toBeLessThanOrEqual(count);
  expect(scrollHeight).toBeGreaterThanOrEqual(count * cardHeight);
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

describe("server list benchmark", () => {
  let browser: Browser;
  let server: Awaited<ReturnType<typeof serveBundle>>;
  beforeAll(async () => {
    [browser, server] = await Promise.all([launchChromium(), serveBundle()]);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  it("prints the time to show the list and from a keystroke to the painted list", { timeout: 600_000 }, async () => {
    const rows: string[] = [];
    for (const count of sizes) {
      const servers = fixtureServers(count);
      // The servers reach the mock through one evaluate, not the start-up script, whose size
      // would slow every load; the store's start-up `get_servers` waits for them.
      const app: OpenedApp = await openApp(browser, server.url, {
        mock: {
          held: ["get_servers"],
          state: { subscriptions: fixtureSubscriptions, onboarding_completed: true, settings: { ...defaultSettings, animation: "none" } },
        },
      });
      const { page } = app;
      await page.evaluate((list) => {
        const mock = (window as unknown as { __VORNA_MOCK__: { state: { servers: unknown }; release: (cmd: string) => void } }).__VORNA_MOCK__;
        mock.state.servers = list;
        mock.release("get_servers");
      }, servers);
      await page.locator(".server-card").first().waitFor({ timeout: 120_000 });
      await expectWholeList(page, count);

      const show = median([await timeShowList(page), await timeShowList(page), await timeShowList(page)]);
      const keys: number[] = [];
      for (const key of keystrokes) keys.push(await timeKeystroke(page, key));
      await expectWholeList(page, count);
      const drawn = await page.locator(".server-card").count();
      const plain = await timePlainCards(page, drawn);
      expect(app.errors).toEqual([]);
      expect(app.outside).toEqual([]);
      await app.context.close();

      const worst = Math.max(...keys);
      rows.push(
        `${String(count).padStart(7)} servers (${drawn} drawn): show ${show.toFixed(0).padStart(6)} ms (x${(show / plain).toFixed(2)} plain DOM ${plain.toFixed(0)} ms)` +
          ` | keystroke median ${median(keys).toFixed(0).padStart(5)} ms, worst ${worst.toFixed(0).padStart(5)} ms (x${(worst / plain).toFixed(2)} plain DOM)` +
          ` [${keys.map((key) => key.toFixed(0)).join(" ")}]`,
      );
    }
    console.log(["server list in Chromium (keys: t o k, then three Backspaces)", ...rows].join("\n"));
  });
});
