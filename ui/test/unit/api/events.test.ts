import { describe, expect, it, vi } from "vitest";
import { installMockBridge } from "../../../mock/install";
import { getStartupLinks, listenEvent, onNewLinks } from "../../../src/api/events";

describe("listenEvent", () => {
  it("registers a callback and subscribes it for any source", async () => {
    const { backend, bridge } = installMockBridge();
    const handler = vi.fn();
    await listenEvent("deep-link-received", handler);
    const [call] = backend.calls;
    expect(call).toEqual({
      cmd: "plugin:event|listen",
      args: { event: "deep-link-received", target: { kind: "Any" }, handler: expect.any(Number) },
    });
    backend.emit("deep-link-received", "vorna://x");
    backend.emit("other", "ignored");
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler).toHaveBeenCalledWith({ event: "deep-link-received", id: 1, payload: "vorna://x" });
    expect(bridge.events.listeners.get("deep-link-received")?.get(1)).toBe(call?.args.handler);
  });

  it("keeps the callback for any number of events until stopped", async () => {
    const { backend } = installMockBridge();
    const handler = vi.fn();
    const stop = await listenEvent("e", handler);
    backend.emit("e", 1);
    backend.emit("e", 2);
    await stop();
    backend.emit("e", 3);
    expect(handler.mock.calls.map(([message]) => message.payload)).toEqual([1, 2]);
    expect(backend.calls.at(-1)).toEqual({ cmd: "plugin:event|unlisten", args: { event: "e", eventId: 1 } });
    expect(backend.listenerCount()).toBe(0);
  });

  it("removes the listener from the page's registry before it sends unlisten, even when unlisten fails", async () => {
    const { backend, bridge } = installMockBridge();
    const handler = vi.fn();
    const stop = await listenEvent("e", handler);
    backend.fail("plugin:event|unlisten", "unlisten refused");
    const registeredWhenSent: (number | undefined)[] = [];
    const send = bridge.invoke;
    bridge.invoke = (cmd, args) => {
      registeredWhenSent.push(bridge.events.listeners.get("e")?.get(1));
      return send(cmd, args);
    };
    await expect(stop()).rejects.toBe("unlisten refused");
    expect(registeredWhenSent).toEqual([undefined]);
    // The back end still has its listener, but the page drops what arrives for it.
    expect(backend.listenerCount("e")).toBe(1);
    backend.emit("e", "late");
    expect(handler).not.toHaveBeenCalled();
  });

  it("rejects with the failure of listen", async () => {
    const { backend } = installMockBridge();
    backend.fail("plugin:event|listen", "not allowed");
    await expect(listenEvent("e", () => undefined)).rejects.toBe("not allowed");
    await expect(onNewLinks(() => undefined)).rejects.toBe("not allowed");
  });
});

describe("deep-link requests", () => {
  it("getStartupLinks passes the plugin's answer on: a list, or null without links", async () => {
    const withLinks = installMockBridge({ startupLinks: ["vorna://import/a"] });
    await expect(getStartupLinks()).resolves.toEqual(["vorna://import/a"]);
    expect(withLinks.backend.calls).toEqual([{ cmd: "plugin:deep-link|get_current", args: {} }]);
    installMockBridge();
    await expect(getStartupLinks()).resolves.toBeNull();
  });

  it("onNewLinks hands the handler the event's list of links", async () => {
    const { backend } = installMockBridge();
    const handler = vi.fn();
    await onNewLinks(handler);
    expect(backend.calls[0]?.args.event).toBe("deep-link://new-url");
    backend.emit("deep-link://new-url", ["vorna://a", "vorna://b"]);
    expect(handler).toHaveBeenCalledWith(["vorna://a", "vorna://b"]);
  });

  it("without a bridge every call fails with one clear message", async () => {
    await expect(getStartupLinks()).rejects.toMatch(/outside Vorna/);
  });
});
