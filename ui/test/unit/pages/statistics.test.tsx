import { act, fireEvent } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConnectionRecord } from "../../../src/api/types";
import { statisticsTotals } from "../../../src/pages/statistics/statisticsTotals";
import { renderApp, settle, storedState } from "../helpers";

function record(name: string, connectedAt: number, disconnectedAt: number | null, up = 0, down = 0): ConnectionRecord {
  return {
    server_name: name,
    server_address: `${name}.example.net:443`,
    protocol: name === "Own" ? "custom" : "vless",
    core_type: "Xray",
    vpn_mode: "proxy",
    connected_at: connectedAt,
    disconnected_at: disconnectedAt,
    upload_bytes: up,
    download_bytes: down,
  };
}

// Oldest first, as stored; an open record in the middle (a connect while connected leaves one).
const sessions = [
  record("First", 1_700_000_000, 1_700_000_090, 1024, 2048),
  record("Open", 1_700_000_100, null),
  record("Own", 1_700_000_200, 1_700_000_200, 0, 512),
  record("Last", 1_700_003_000, 1_700_006_660, 1536, 1_048_576),
];

describe("statistics totals", () => {
  it("counts every record, adds time only from closed ones and bytes from all", () => {
    expect(statisticsTotals(sessions)).toEqual({ sessions: 4, totalTime: 90 + 3660, totalUpload: 2560, totalDownload: 1_051_136 });
    expect(statisticsTotals([])).toEqual({ sessions: 0, totalTime: 0, totalUpload: 0, totalDownload: 0 });
  });
});

type App = ReturnType<typeof renderApp>;
const texts = (selector: string) => [...document.querySelectorAll(selector)].map((element) => element.textContent);
const rows = () =>
  [...document.querySelectorAll(".history-row")].map((row) => [...row.children].slice(0, 3).map((cell) => cell.textContent));
const resetButton = () => [...document.querySelectorAll("button")].find((button) => button.textContent === "Reset");

async function openStats(stored: ConnectionRecord[], speeds: number[] = []): Promise<App> {
  const app = renderApp({ state: storedState({ sessions: stored }) });
  await settle();
  app.backend.core.running = true;
  act(() => {
    for (const speed of speeds) app.store().dispatch({ type: "PUSH_SPEED", speed });
    app.store().dispatch({ type: "SET_PAGE", page: "stats" });
  });
  await settle();
  return app;
}

describe("the statistics page", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("with no history shows zeros, the empty line and no Reset", async () => {
    await openStats([]);
    expect(texts(".stat-value")).toEqual(["0", "0s", "0 B", "0 B"]);
    expect(texts(".stat-label")).toEqual(["Sessions", "Total Time", "Total Upload", "Total Download"]);
    expect(texts(".empty-list")).toEqual(["No connection history yet."]);
    expect(resetButton()).toBeUndefined();
  });

  it("shows the totals and one row per record, newest first, with -- for no duration", async () => {
    await openStats(sessions);
    expect(texts(".stat-value")).toEqual(["4", "1h 2m", "2.5 KB", "1.0 MB"]);
    expect(rows()).toEqual([
      ["vlessLast", "1h 1m", "1.5 KB / 1.0 MB"],
      ["CustomOwn", "--", "0 B / 512 B"],
      ["vlessOpen", "--", "0 B / 0 B"],
      ["vlessFirst", "1m 30s", "1.0 KB / 2.0 KB"],
    ]);
    expect(texts(".history-proto")).toEqual(["vless", "Custom", "vless", "vless"]);
    expect(texts(".history-date")[0]).toBe(new Date(1_700_003_000_000).toLocaleString());
    expect(texts(".history-header > div")).toEqual(["Server", "Duration", "Traffic", "Date"]);
  });

  it.each([
    [[], true],
    [[5000], true],
    [[5000, 7000], false],
  ])("with speed samples %j the hint shows: %s", async (speeds, hint) => {
    await openStats([], speeds);
    expect(document.querySelector(".stats-sparkline-hint")?.textContent ?? null).toBe(hint ? "Connect to see speed graph" : null);
    expect(document.querySelector(".stats-sparkline-container polyline") === null).toBe(hint);
  });

  it("ignores a failed load and shows the empty state", async () => {
    const app = renderApp({ state: storedState({ sessions }) });
    await settle();
    app.backend.fail("get_connection_history", "busy", 2);
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "stats" }));
    await settle();
    expect(texts(".empty-list")).toEqual(["No connection history yet."]);
    expect(app.store().state.toasts).toEqual([]);
  });

  it.each([
    ["declined: no call, nothing changes", false, null, 4, []],
    ["accepted: the history is emptied and Reset goes", true, null, 0, [["Statistics reset", "success"]]],
    ["accepted but failing: the rows stay and the error shows", true, "Failed to save state", 4, [["Failed to save state", "error"]]],
  ] as const)("Reset %s", async (_name, accept, failure, rowsLeft, toasts) => {
    const app = await openStats(sessions);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(accept);
    if (failure) app.backend.fail("clear_connection_history", failure, 1);
    fireEvent.click(resetButton() as Element);
    await settle();
    expect(confirm).toHaveBeenCalledWith("Reset all connection statistics?");
    expect(app.backend.callsOf("clear_connection_history")).toHaveLength(accept ? 1 : 0);
    expect(rows()).toHaveLength(rowsLeft);
    expect(resetButton() === undefined).toBe(rowsLeft === 0);
    expect(app.store().state.toasts.map(({ message, type }) => [message, type])).toEqual(toasts);
  });
});
