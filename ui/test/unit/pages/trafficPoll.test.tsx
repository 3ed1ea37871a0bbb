import { render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { MockBackend } from "../../../mock/backend";
import { installMockBridge } from "../../../mock/install";
import { useTrafficPoll, type TrafficSample } from "../../../src/pages/home/trafficPoll";
import { settle } from "../helpers";

// The mock core adds 12 KiB up and 96 KiB down on every sample while it runs.
const up = 12_288;
const down = 98_304;

/** Moves the fake clock and lets the replies it caused reach React. */
async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

describe("useTrafficPoll", () => {
  let backend: MockBackend;
  let shown: TrafficSample;
  const onSpeed = vi.fn();
  function Probe({ connected }: { connected: boolean }) {
    shown = useTrafficPoll(connected, onSpeed);
    return null;
  }
  const samples = () => backend.callsOf("get_traffic_stats").length;

  beforeEach(() => {
    vi.useFakeTimers();
    onSpeed.mockReset();
    backend = installMockBridge().backend;
    backend.core.running = true;
  });

  it("takes the baseline 500 ms after the start, then one sample a second with speeds from the differences", async () => {
    render(<Probe connected />);
    await advance(499);
    expect(samples()).toBe(0);
    await advance(1);
    expect(samples()).toBe(1);
    expect(shown).toEqual({ upload: up, download: down, uploadSpeed: 0, downloadSpeed: 0 });
    expect(onSpeed).not.toHaveBeenCalled();
    await advance(1000);
    expect(samples()).toBe(2);
    expect(shown).toEqual({ upload: 2 * up, download: 2 * down, uploadSpeed: up, downloadSpeed: down });
    expect(onSpeed.mock.calls).toEqual([[down]]);
  });

  it.each([
    [
      "a total that falls (the core restarted) gives speed 0, never below",
      async () => {
        backend.core.upload = 0;
        backend.core.download = 0;
      },
      { uploadSpeed: 0, downloadSpeed: 0 },
    ],
    [
      "a rejected sample keeps the base; the next difference is still divided by one period",
      async () => {
        backend.fail("get_traffic_stats", "core gone", 1);
        await advance(1000);
        expect(shown.upload).toBe(2 * up); // nothing changed
        backend.core.upload += up; // the core kept moving bytes meanwhile
        backend.core.download += down;
      },
      { uploadSpeed: 2 * up, downloadSpeed: 2 * down },
    ],
  ])("%s", async (_name, between, speeds) => {
    render(<Probe connected />);
    await advance(1500); // the baseline and one sample: totals at twice the step
    await between();
    await advance(1000);
    expect(shown).toMatchObject(speeds);
    expect(onSpeed).toHaveBeenLastCalledWith(speeds.downloadSpeed);
  });

  it("sends nothing while disconnected and shows zeros, also after a connection ended", async () => {
    const view = render(<Probe connected={false} />);
    await advance(5000);
    expect(samples()).toBe(0);
    view.rerender(<Probe connected />);
    await advance(2500);
    expect(samples()).toBe(3);
    expect(shown.download).toBe(3 * down);
    view.rerender(<Probe connected={false} />);
    await settle();
    expect(shown).toEqual({ upload: 0, download: 0, uploadSpeed: 0, downloadSpeed: 0 });
    await advance(5000);
    expect(samples()).toBe(3);
  });

  it("a restart takes a new baseline: the first sample after it adds nothing to the history", async () => {
    const view = render(<Probe connected />);
    await advance(1500);
    expect(onSpeed).toHaveBeenCalledTimes(1);
    view.unmount();
    render(<Probe connected />);
    await advance(500);
    expect(shown).toEqual({ upload: 3 * up, download: 3 * down, uploadSpeed: 0, downloadSpeed: 0 });
    expect(onSpeed).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the connection drops", (view: ReturnType<typeof render>) => view.rerender(<Probe connected={false} />)],
    ["the page is left", (view: ReturnType<typeof render>) => view.unmount()],
  ])("drops a reply that arrives after %s", async (_name, stop) => {
    const view = render(<Probe connected />);
    await advance(500);
    const held = backend.hold("get_traffic_stats");
    await advance(1000);
    expect(held.waiting).toBe(1);
    const before = shown;
    stop(view);
    await settle();
    const afterStop = shown;
    held.release();
    await settle();
    expect(shown).toBe(afterStop);
    expect(afterStop === before || afterStop.download === 0).toBe(true);
    expect(onSpeed).not.toHaveBeenCalled();
  });
});
