import { render } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { MockBackend } from "../../../mock/backend";
import { installMockBridge } from "../../../mock/install";
import type { ConnectionStatus } from "../../../src/api/types";
import { useStatusPoll } from "../../../src/store/statusPoll";
import { settle } from "../helpers";

function Poller({ handler, period, label }: { handler: (status: ConnectionStatus) => void; period?: number; label: string }) {
  useStatusPoll(handler, period);
  return <span>{label}</span>;
}

describe("useStatusPoll", () => {
  let backend: MockBackend;
  beforeEach(() => {
    vi.useFakeTimers();
    backend = installMockBridge().backend;
  });
  const polls = () => backend.callsOf("get_status").length;

  it("asks at once and then once per period, handing each status over", async () => {
    const handler = vi.fn();
    render(<Poller handler={handler} period={5000} label="a" />);
    await settle();
    expect(polls()).toBe(1);
    expect(handler).toHaveBeenCalledWith(expect.objectContaining({ connected: false, core_type: "SingBox" }));
    await vi.advanceTimersByTimeAsync(4999);
    expect(polls()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(polls()).toBe(2);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(polls()).toBe(4);
    expect(handler).toHaveBeenCalledTimes(4);
  });

  it("defaults to 3000 ms", async () => {
    render(<Poller handler={() => undefined} label="a" />);
    await vi.advanceTimersByTimeAsync(3000);
    expect(polls()).toBe(2);
  });

  it("does not restart when the component draws again with the same handler", async () => {
    const handler = vi.fn();
    const view = render(<Poller handler={handler} period={5000} label="a" />);
    await vi.advanceTimersByTimeAsync(3000);
    for (const label of ["b", "c", "d"]) view.rerender(<Poller handler={handler} period={5000} label={label} />);
    await vi.advanceTimersByTimeAsync(2000);
    expect(polls()).toBe(2); // the one at start and the one at 5000 ms, nothing from the redraws
  });

  it("restarts with an immediate request when the handler or the period changes", async () => {
    const view = render(<Poller handler={() => undefined} period={5000} label="a" />);
    await vi.advanceTimersByTimeAsync(3000);
    view.rerender(<Poller handler={() => undefined} period={5000} label="a" />);
    await settle();
    expect(polls()).toBe(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(polls()).toBe(2); // the old timer is gone
    view.rerender(<Poller handler={() => undefined} period={1000} label="a" />);
    await vi.advanceTimersByTimeAsync(1000);
    expect(polls()).toBe(4);
  });

  it("drops a failed request silently and asks again on time; stops when unmounted", async () => {
    const handler = vi.fn();
    backend.fail("get_status", "busy", 1);
    const view = render(<Poller handler={handler} period={5000} label="a" />);
    await settle();
    expect(handler).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(5000);
    expect(handler).toHaveBeenCalledTimes(1);
    view.unmount();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(polls()).toBe(2);
  });

  it("a stable handler from a parent keeps one poll across the parent's redraws", async () => {
    let redraw = () => undefined as void;
    function Parent() {
      const [count, setCount] = useState(0);
      const [handler] = useState(() => () => undefined);
      redraw = () => setCount((value) => value + 1);
      return <Poller handler={handler} period={5000} label={String(count)} />;
    }
    render(<Parent />);
    const { act } = await import("@testing-library/react");
    for (let index = 0; index < 5; index += 1) act(() => redraw());
    await settle();
    expect(polls()).toBe(1);
  });
});
