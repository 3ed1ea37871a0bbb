import { act, fireEvent } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commandApi } from "../../../src/api/commandApi";
import { renderApp, settle, storedState } from "../helpers";

type App = ReturnType<typeof renderApp>;

const texts = (selector: string) => [...document.querySelectorAll(selector)].map((element) => element.textContent);

/** What changed in the connection and traffic panels, and when (ms after `start`). */
function watchPanels(start: number) {
  const changes: [number, string][] = [];
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      const element = record.target instanceof Element ? record.target : record.target.parentElement;
      const panel = element?.closest(".status-panel, .traffic-panel");
      if (!element || !panel) continue;
      const named = element.closest("[class]");
      changes.push([Date.now() - start, named?.getAttribute("class") ?? element.tagName]);
    }
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  return {
    changes,
    /** The records so far, delivered: the observer reports on a microtask. */
    take: () => {
      changes.push(...observer.takeRecords().map((): [number, string] => [Number.NaN, "undelivered"]));
      return changes.splice(0);
    },
    stop: () => observer.disconnect(),
  };
}

/** Moves the fake clock in steps of 100 ms, letting the replies each step caused reach React. */
async function run(ms: number) {
  for (let passed = 0; passed < ms; passed += 100) {
    await act(() => vi.advanceTimersByTimeAsync(100));
    await settle();
  }
}

async function connect(): Promise<{ app: App; start: number }> {
  const app = renderApp({ state: storedState() });
  await settle();
  act(() => app.store().dispatch({ type: "SELECT_SERVER", id: "s1" }));
  fireEvent.click(document.querySelector(".connect-btn") as HTMLButtonElement);
  await settle();
  expect(texts(".status-label")).toEqual(["Connected"]);
  return { app, start: Date.now() };
}

describe("the home page's live figures", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => vi.restoreAllMocks());

  it("change together on the clock's second, never between: the traffic replies wait for it", async () => {
    const { start } = await connect();
    const watch = watchPanels(start);
    await run(4000);
    const changes = watch.take();
    watch.stop();
    const moments = [...new Set(changes.map(([at]) => at))];
    expect(moments).toEqual([1000, 2000, 3000, 4000]);
    // The baseline came at 500 ms and showed at 1000 with the clock; the chart, at 2000, with the first speed.
    const at = (moment: number) => new Set(changes.filter(([when]) => when === moment).map(([, what]) => what));
    expect(at(1000)).toEqual(new Set(["status-time", "traffic-total"]));
    expect(at(2000)).toContain("traffic-speed");
    for (const moment of [2000, 3000, 4000]) expect(at(moment)).toContain("traffic-total");
    // Four samples by 3500 ms, each shown: the totals, the speeds, three equal speeds in the chart.
    expect(texts(".traffic-total")).toEqual(["48.0 KB", "384.0 KB"]);
    expect(texts(".traffic-speed")).toEqual(["12.0 KB/s", "96.0 KB/s"]);
    expect(document.querySelector(".traffic-sparkline polyline")?.getAttribute("points")).toBe("1.0,1.0 50.0,1.0 99.0,1.0");
    expect(texts(".status-time")).toEqual(["00:00:04"]);
  });

  it("while nothing moves, change nothing but the clock, and the polls leave the store as it was", async () => {
    vi.spyOn(commandApi, "getTrafficStats").mockResolvedValue({ upload: 5000, download: 7000 });
    const { app, start } = await connect();
    await run(62_000); // sixty zero speeds fill the chart's history
    expect(app.store().state.speedHistory).toEqual(Array<number>(60).fill(0));
    const watch = watchPanels(start);
    const state = app.store().state;
    await run(6000); // six traffic samples and a status poll
    const changes = watch.take();
    watch.stop();
    expect(app.store().state).toBe(state);
    expect(changes).toEqual([63_000, 64_000, 65_000, 66_000, 67_000, 68_000].map((at) => [at, "status-time"]));
    expect(texts(".traffic-speed")).toEqual(["0 B/s", "0 B/s"]);
    expect(texts(".traffic-total")).toEqual(["4.9 KB", "6.8 KB"]);
  });

  it("drop a sample waiting for the tick when the connection ends, and show zeros at once", async () => {
    const { app } = await connect();
    await run(1600); // the baseline shown, the next sample waiting
    expect(texts(".traffic-total")).toEqual(["12.0 KB", "96.0 KB"]);
    fireEvent.click(document.querySelector(".connect-btn") as HTMLButtonElement);
    await settle();
    expect(texts(".status-label")).toEqual(["Disconnected"]);
    expect(texts(".traffic-total")).toEqual(["0 B", "0 B"]);
    expect(app.store().state.speedHistory).toEqual([]);
    await run(3000);
    expect(texts(".traffic-total")).toEqual(["0 B", "0 B"]);
    expect(app.store().state.speedHistory).toEqual([]);
  });
});
