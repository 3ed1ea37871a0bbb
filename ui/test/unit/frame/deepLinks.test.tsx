import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installMockBridge } from "../../../mock/install";
import {
  createDeepLinkHandler,
  importSubscription,
  parseImportLink,
  subscriptionAddress,
  type ImportOffer,
} from "../../../src/frame/deepLinks";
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

describe("subscriptionAddress", () => {
  it.each([
    ["https://sub.example.net/list?token=a", { host: "sub.example.net", name: "sub.example.net" }],
    ["http://user:secret@10.0.0.1:8080/s", { host: "10.0.0.1:8080", name: "10.0.0.1" }],
    ["https://sub.example.net:443/s", { host: "sub.example.net", name: "sub.example.net" }],
    ["https://bücher.example/s", { host: "xn--bcher-kva.example", name: "xn--bcher-kva.example" }],
    ["HTTPS://A.Example", { host: "a.example", name: "a.example" }],
    ["http://[::1]:9/s", { host: "[::1]:9", name: "[::1]" }],
    ["ftp://files.example/s", null],
    ["javascript:alert(1)", null],
    ["plain-text", null],
    ["https://", null],
  ])("%j gives %j", (url, expected) => {
    expect(subscriptionAddress(url)).toEqual(expected);
  });
});

describe("handleDeepLink", () => {
  it("only offers the subscription: nothing is called until the offer is accepted", async () => {
    const { backend } = installMockBridge({ sources });
    const offers: ImportOffer[] = [];
    const dispatch = vi.fn();
    const toast = vi.fn();
    const handle = createDeepLinkHandler({ dispatch, toast, offer: (offer) => offers.push(offer) });
    for (const text of [link, link, "vorna://import/%zz", "vorna://other", 42, null, link]) handle(text);
    await settle();
    expect(offers).toEqual([{ url: subUrl, host: "sub.example.net", name: "sub.example.net" }]);
    expect(backend.calls).toEqual([]);
    expect(toast).not.toHaveBeenCalled();
    expect(dispatch).not.toHaveBeenCalled();
  });

  it("refuses a link without a web address with a message and offers nothing", async () => {
    const { backend } = installMockBridge({});
    const offer = vi.fn();
    const toast = vi.fn();
    const handle = createDeepLinkHandler({ dispatch: vi.fn(), toast, offer });
    handle("vorna://import/" + encodeURIComponent("file:///etc/passwd"));
    handle("vorna://import/plain-text");
    await settle();
    expect(offer).not.toHaveBeenCalled();
    expect(toast.mock.calls).toEqual([
      ["The link holds no subscription address", "error"],
      ["The link holds no subscription address", "error"],
    ]);
    expect(backend.calls).toEqual([]);
  });

  it("an accepted offer imports, then refreshes both lists and opens the Subscriptions page, in this order", async () => {
    const { backend } = installMockBridge({ sources });
    const log: unknown[] = [];
    const dispatch = vi.fn((action: { type: string }) => log.push(action.type));
    const toast = vi.fn((message: string, type?: string) => log.push(`${type}: ${message}`));
    await importSubscription(subUrl, { dispatch, toast });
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

  it("reports a failed download or list refresh with the error text and stays on the page", async () => {
    const missing = installMockBridge({});
    const toast = vi.fn();
    const dispatch = vi.fn();
    await importSubscription(subUrl, { dispatch, toast });
    expect(missing.backend.callsOf("add_subscription")).toHaveLength(1);
    expect(toast.mock.calls).toEqual([
      ["Subscription added...", "info"],
      [`Failed to fetch subscription: error sending request for url (${subUrl})`, "error"],
    ]);

    const { backend } = installMockBridge({ sources });
    backend.fail("get_subscriptions", "state unavailable");
    await importSubscription(subUrl, { dispatch, toast });
    expect(backend.callsOf("add_subscription")).toHaveLength(1);
    expect(toast.mock.calls.at(-1)).toEqual(["state unavailable", "error"]);
    expect(dispatch).not.toHaveBeenCalled();
  });
});

describe("deep links reaching the interface", () => {
  it("one link from the start-up request and a second start asks once and adds one subscription on Add", async () => {
    const app = renderApp({ state: storedState(), sources, startupLinks: [link] });
    await settle();
    act(() => app.backend.secondStart(link));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Add a subscription from a link?" });
    expect(dialog.querySelector(".deep-link-host")?.textContent).toBe("sub.example.net");
    expect(dialog.querySelector(".deep-link-name")?.textContent).toContain("sub.example.net");
    expect(app.backend.callsOf("add_subscription")).toHaveLength(0);
    const add = screen.getByRole("button", { name: "Add" });
    act(() => {
      fireEvent.click(add);
      fireEvent.click(add);
    });
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(app.backend.callsOf("add_subscription")).toHaveLength(1);
    expect(app.store().state.page).toBe("subscriptions");
    expect(app.store().state.subscriptions).toMatchObject([{ name: "Example", server_count: 2 }]);
    expect(app.store().state.toasts.map((toast) => toast.message)).toEqual(["Subscription added...", "Subscription added"]);
  });

  it("Cancel, Escape and a second offer: each link is asked about in turn and only Add downloads", async () => {
    const other = "https://other.example.org/s";
    const app = renderApp({ state: storedState(), sources });
    await settle();
    act(() => {
      app.backend.secondStart(link);
      app.backend.secondStart("vorna://import/" + encodeURIComponent(other));
    });
    await settle();
    expect(document.querySelector(".deep-link-host")?.textContent).toBe("sub.example.net");
    act(() => fireEvent.click(screen.getByRole("button", { name: "Cancel" })));
    await settle();
    expect(document.querySelector(".deep-link-host")?.textContent).toBe("other.example.org");
    act(() => fireEvent.keyDown(window, { key: "Escape" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    // The same link again is not asked about a second time.
    act(() => app.backend.secondStart(link));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(app.backend.callsOf("add_subscription")).toHaveLength(0);
    expect(app.store().state.toasts).toEqual([]);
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
    expect(document.querySelector(".deep-link-host")?.textContent).toBe("sub.example.net");
  });

  it("ends both subscriptions when the root goes away", async () => {
    const app = renderApp({ state: storedState() });
    await settle();
    expect(app.backend.listenerCount("deep-link://new-url") + app.backend.listenerCount("deep-link-received")).toBe(2);
    app.unmount();
    await settle();
    expect(app.backend.listenerCount()).toBe(0);
  });
});
