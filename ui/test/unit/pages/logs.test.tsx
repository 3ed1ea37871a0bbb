import { act, fireEvent } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { logLineClass, shownLogLines } from "../../../src/pages/logs/logLines";
import { renderApp, settle, storedState } from "../helpers";

describe("log lines", () => {
  it.each([
    ["[Warning] dial failed: ERROR", "log-error"],
    ["core FATAL: bad config", "log-error"],
    ["2 errors", "log-error"],
    ["[Warn] slow", "log-warn"],
    ["warning: deprecated", "log-warn"],
    ["INFO started", "log-info"],
    ["information", "log-info"],
    ["accepted tcp:1.2.3.4:443", ""],
  ])("%j is classed %j", (line, expected) => {
    expect(logLineClass(line)).toBe(expected);
  });

  const lines = ["Alpha one", "beta TWO", "gamma two", "delta"];
  it.each([
    ["", lines],
    ["TWO", ["beta TWO", "gamma two"]],
    ["two", ["beta TWO", "gamma two"]],
    [" ", ["Alpha one", "beta TWO", "gamma two"]],
    ["zeta", []],
  ])("the filter %j shows %j", (filter, expected) => {
    expect(shownLogLines(lines, filter)).toEqual(expected);
  });
});

type App = ReturnType<typeof renderApp>;
const shownLines = () => [...document.querySelectorAll(".log-line")].map((line) => [line.textContent, line.className]);

async function openLogs(logs: string[]): Promise<App> {
  const app = renderApp({ state: storedState() });
  app.backend.logs = logs;
  await settle();
  act(() => app.store().dispatch({ type: "SET_PAGE", page: "logs" }));
  await settle();
  return app;
}

async function poll() {
  await act(() => vi.advanceTimersByTimeAsync(1500));
  await settle();
}

describe("the logs page", () => {
  let writes: string[];
  let refuse: boolean;
  beforeEach(() => {
    vi.useFakeTimers();
    writes = [];
    refuse = false;
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: {
        writeText: (text: string) => {
          writes.push(text);
          return refuse ? Promise.reject(new DOMException("Write permission denied.", "NotAllowedError")) : Promise.resolve();
        },
      },
    });
  });

  it("with no lines shows the empty text", async () => {
    await openLogs([]);
    expect(document.querySelector(".logs-empty")?.textContent).toBe("No logs yet. Connect to a server to see core output.");
  });

  it("polls every 1.5 s while shown, keeps the lines on a failed poll, and stops when left", async () => {
    const app = await openLogs(["[Info] one"]);
    // The development double mount may have asked twice already; count from here.
    const first = app.backend.callsOf("get_logs").length;
    const polls = () => app.backend.callsOf("get_logs").length - first;
    expect(shownLines()).toEqual([["[Info] one", "log-line log-info"]]);
    app.backend.logs.push("[Error] two", "plain three");
    await poll();
    expect(shownLines()).toEqual([
      ["[Info] one", "log-line log-info"],
      ["[Error] two", "log-line log-error"],
      ["plain three", "log-line"],
    ]);
    app.backend.fail("get_logs", "busy", 1);
    await poll();
    expect(shownLines()).toHaveLength(3);
    expect(polls()).toBe(2);
    // After a drop the core's last lines are still asked for and shown.
    app.backend.dropConnection();
    await poll();
    expect(shownLines().at(-1)).toEqual(["[Error] core process exited", "log-line log-error"]);
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "home" }));
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(polls()).toBe(3);
  });

  it("drops an answer that arrives after the page was left", async () => {
    const app = await openLogs(["old"]);
    const held = app.backend.hold("get_logs");
    await poll();
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "home" }));
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "logs" }));
    app.backend.logs = ["new"];
    held.release();
    await settle();
    expect(shownLines().map(([text]) => text)).toEqual(["new"]);
  });

  it("filters in any case, shows the empty text for no match, and copies only the shown lines", async () => {
    await openLogs(["[Info] Alpha", "[Warn] beta", "alpha again"]);
    const filter = document.querySelector(".logs-filter") as HTMLInputElement;
    fireEvent.change(filter, { target: { value: "ALPHA" } });
    expect(shownLines().map(([text]) => text)).toEqual(["[Info] Alpha", "alpha again"]);
    fireEvent.click([...document.querySelectorAll("button")].find((button) => button.textContent === "Copy") as Element);
    fireEvent.change(filter, { target: { value: "nothing" } });
    expect(document.querySelector(".logs-empty")).not.toBeNull();
    fireEvent.click([...document.querySelectorAll("button")].find((button) => button.textContent === "Copy") as Element);
    expect(writes).toEqual(["[Info] Alpha\nalpha again", ""]);
  });

  it("survives a refused clipboard write without an unhandled rejection", async () => {
    vi.useRealTimers(); // Node reports unhandled rejections between real event-loop turns
    const unhandled: unknown[] = [];
    const onUnhandled = (reason: unknown) => unhandled.push(reason);
    process.on("unhandledRejection", onUnhandled);
    try {
      await openLogs(["x"]);
      refuse = true;
      fireEvent.click([...document.querySelectorAll("button")].find((button) => button.textContent === "Copy") as Element);
      await settle();
      await new Promise((done) => setImmediate(done));
      expect(writes).toEqual(["x"]);
      expect(unhandled).toEqual([]);
    } finally {
      process.off("unhandledRejection", onUnhandled);
    }
  });

  it("Clear empties the box once the back end has, and keeps the lines when it fails", async () => {
    const app = await openLogs(["a", "b"]);
    const clear = [...document.querySelectorAll("button")].find((button) => button.textContent === "Clear") as Element;
    app.backend.fail("clear_logs", "busy", 1);
    fireEvent.click(clear);
    await settle();
    expect(shownLines()).toHaveLength(2);
    fireEvent.click(clear);
    await settle();
    expect(document.querySelector(".logs-empty")).not.toBeNull();
    app.backend.logs.push("later");
    await poll();
    expect(shownLines().map(([text]) => text)).toEqual(["later"]);
  });

  it("keeps the view at the end after every poll while auto-scroll is on, and leaves it when off", async () => {
    await openLogs(["a"]);
    const box = document.querySelector(".logs-container") as HTMLDivElement;
    Object.defineProperty(box, "scrollHeight", { configurable: true, get: () => 900 });
    box.scrollTop = 10;
    await poll();
    expect(box.scrollTop).toBe(900);
    const toggle = document.querySelector(".logs-autoscroll input") as HTMLInputElement;
    fireEvent.click(toggle);
    box.scrollTop = 10;
    await poll();
    expect(box.scrollTop).toBe(10);
    fireEvent.click(toggle);
    expect(box.scrollTop).toBe(900);
  });
});
