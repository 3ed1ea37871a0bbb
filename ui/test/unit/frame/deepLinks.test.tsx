import { act } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installMockBridge } from "../../../mock/install";
import { createDeepLinkHandler, parseImportLink } from "../../../src/frame/deepLinks";
import { renderApp, settle, storedState } from "../helpers";

const subUrl = "https://sub.example.net/list?token=a b&x=ü";
const link = "vorna://import/" + encodeURIComponent(subUrl);
const sources = { [subUrl]: { name: "Example", links: ["vless://id@one.example.net:443#One", "trojan://pw@two.example.net:8443#Two"] } };

describe("parseImportLink", () => {
  it.each([
    ["vorna://import/https%3A%2F%2Fa.test%2Fs", "https://a.test/s"],
    ["VORNA://IMPORT/https%3A%2F%2Fa.test%2Fs", "https://a.test/s"],
    ["Vorna://Import/plain-text", "plain-text"],
    ["vorna://import/%E2%82%AC", "€"],
    ["vorna://import/a+b", "a+b"],
    ["vorna://import/", null],
    ["vorna://import", null],
    ["vorna://settings/x", null],
    ["https://import/x", null],
    [" vorna://import/x", null],
    ["vorna://import/a\nb", null],
    ["vorna://import/a\rb", null],
    ["vorna://import/%zz", null],
    ["vorna://import/%E2%82", null],
    ["vorna://import/%", null],
  ])("%j gives %j", (text, expected) => {
    expect(parseImportLink(text)).toBe(expected);
  });
});

describe("handleDeepLink", () => {
  it("imports, then refreshes both lists and opens the Subscriptions page, in this order", async () => {
    const { backend } = installMockBridge({ sources });
    const log: unknown[] = [];
    const dispatch = vi.fn((action: { type: string }) => log.push(action.type));
    const toast = vi.fn((message: string, type?: string) => log.push(`${type}: ${message}`));
    const handle = createDeepLinkHandler({ dispatch, toast });
    handle(link);
    await settle();
    expect(backend.callsOf("add_subscription").map((call) => call.args)).toEqual([{ url: subUrl, name: null }]);
    expect(log).toEqual([
      "info: Subscription added...",
      "SET_SERVERS",
      "SET_SUBSCRIPTIONS",
      "SET_PAGE",
      "success: Subscription added",
    ]);
    expect(dispatch.mock.calls[2]?.[0]).toEqual({ type: "SET_PAGE", page: "subscriptions" });
    expect(dispatch.mock.calls[0]?.[0]).toMatchObject({ type: "SET_SERVERS", servers: [{ name: "One" }, { name: "Two" }] });
  });

  it("handles each text once, also after a failure, and drops other links without a word", async () => {
    const { backend } = installMockBridge({});
    const dispatch = vi.fn();
    const toast = vi.fn();
    const handle = createDeepLinkHandler({ dispatch, toast });
    for (const text of [link, link, "vorna://import/%zz", "vorna://other", 42, null, link]) handle(text);
    await settle();
    expect(backend.callsOf("add_subscription")).toHaveLength(1);
    expect(toast.mock.calls).toEqual([
      ["Subscription added...", "info"],
      [`Failed to fetch subscription: error sending request for url (${subUrl})`, "error"],
    ]);
    expect(dispatch).not.toHaveBeenCalled();
  });

  it("reports a failure of the list refresh with the error text and stays on the page", async () => {
    const { backend } = installMockBridge({ sources });
    backend.fail("get_subscriptions", "state unavailable");
    const dispatch = vi.fn();
    const toast = vi.fn();
    createDeepLinkHandler({ dispatch, toast })(link);
    await settle();
    expect(toast.mock.calls.at(-1)).toEqual(["state unavailable", "error"]);
    expect(dispatch).not.toHaveBeenCalled();
  });
});

describe("deep links reaching the interface", () => {
  it("one link from the start-up request and a second start adds one subscription", async () => {
    const app = renderApp({ state: storedState(), sources, startupLinks: [link] });
    await settle();
    act(() => app.backend.secondStart(link));
    await settle();
    expect(app.backend.callsOf("add_subscription")).toHaveLength(1);
    expect(app.store().state.page).toBe("subscriptions");
    expect(app.store().state.subscriptions).toMatchObject([{ name: "Example", server_count: 2 }]);
    expect(app.store().state.toasts.map((toast) => toast.message)).toEqual(["Subscription added...", "Subscription added"]);
  });

  it("a link arriving only through a second start is handled once", async () => {
    const app = renderApp({ state: storedState(), sources });
    await settle();
    act(() => app.backend.secondStart(link));
    await settle();
    expect(app.backend.callsOf("add_subscription")).toHaveLength(1);
  });

  it("ignores a failed start-up request and malformed event payloads; the events still work", async () => {
    const app = renderApp({ state: storedState(), sources });
    app.backend.fail("plugin:deep-link|get_current", "denied");
    await settle();
    act(() => {
      app.backend.emit("deep-link://new-url", "not a list");
      app.backend.emit("deep-link-received", { not: "text" });
      app.backend.emit("deep-link://new-url", [7, link]);
    });
    await settle();
    expect(app.backend.callsOf("add_subscription")).toHaveLength(1);
  });

  it("ends both subscriptions when the root goes away", async () => {
    const app = renderApp({ state: storedState() });
    await settle();
    expect(app.backend.listenerCount()).toBe(2);
    app.unmount();
    await settle();
    expect(app.backend.listenerCount()).toBe(0);
  });
});
