import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installMockBridge } from "../../../mock/install";
import { importSubscription, splitWaiting } from "../../../src/frame/deepLinks";
import { renderApp, settle, storedState } from "../helpers";

const subUrl = "https://sub.example.net/list?token=ab";
const link = "vorna://import/" + encodeURIComponent(subUrl);
const sources = { [subUrl]: { name: "Example", links: ["vless://id@one.example.net:443#One", "trojan://pw@two.example.net:8443#Two"] } };

describe("splitWaiting", () => {
  const offer = { id: 1, url: "https://a.example/s", host: "a.example", name: "a.example" };
  it.each([
    ["an offer as the back end read it", [offer], [], { offers: [offer], refusals: [] }],
    [
      "a link without an address, in the page's words",
      [{ id: 2, refused: "no_address", error: "The link is not offered: no host" }],
      [],
      { offers: [], refusals: [{ id: 2, message: "The link holds no subscription address" }] },
    ],
    [
      "a link read apart, in the back end's words",
      [{ id: 3, refused: "read_apart", error: "The link is not offered: a backslash" }, offer],
      [],
      { offers: [offer], refusals: [{ id: 3, message: "The link is not offered: a backslash" }] },
    ],
    ["what this page answered already", [offer, { id: 4, refused: "no_address", error: "x" }], [1, 4], { offers: [], refusals: [] }],
  ] as const)("%s", (_, waiting, answered, expected) => {
    expect(splitWaiting(waiting, new Set(answered))).toEqual(expected);
  });
});

describe("importSubscription", () => {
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

  it("a failed reading of the offers is ignored; the next link reads them again", async () => {
    const app = renderApp({ state: storedState(), sources, startupLinks: [link], held: ["plugin:deep-link|get_offers"] });
    app.backend.fail("plugin:deep-link|get_offers", "denied");
    app.backend.release("plugin:deep-link|get_offers");
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    app.backend.unfail("plugin:deep-link|get_offers");
    act(() => app.backend.emit("deep-link-received", { not: "text" }));
    await settle();
    expect(document.querySelector(".deep-link-host")?.textContent).toBe("sub.example.net");
  });

  it("a refused link is told once, answered, and never offered", async () => {
    const app = renderApp({ state: storedState(), sources });
    await settle();
    const apart = "vorna://import/" + encodeURIComponent("http://198.51.100.1:1\\@198.51.100.2:2/sub");
    act(() => app.backend.secondStart(apart));
    await settle();
    act(() => app.backend.secondStart(link));
    await settle();
    expect(app.store().state.toasts.map((toast) => [toast.message, toast.type])).toEqual([
      ["The link is not offered: the address holds a backslash", "error"],
    ]);
    expect(app.backend.callsOf("plugin:deep-link|answer_offer").map((call) => call.args)).toEqual([{ id: 1, add: false }]);
    expect(document.querySelector(".deep-link-host")?.textContent).toBe("sub.example.net");
    expect(app.backend.callsOf("add_subscription")).toHaveLength(0);
  });

  it("adds only the address the back end hands back for the answered offer", async () => {
    const app = renderApp({ state: storedState(), sources, startupLinks: [link] });
    await settle();
    // The back end's reading, not the page's: its address is what is added.
    const waiting = app.backend.waitingLinks[0];
    if (waiting === undefined || !("url" in waiting)) throw new Error("no offer");
    waiting.url = subUrl;
    act(() => fireEvent.click(screen.getByRole("button", { name: "Add" })));
    await settle();
    expect(app.backend.callsOf("add_subscription").map((call) => call.args)).toEqual([{ url: subUrl, name: null }]);
    expect(app.backend.waitingLinks).toEqual([]);
  });

  it("the tour waits while an offer is asked about, and comes once it is answered", async () => {
    const app = renderApp({ state: storedState({ onboarding_completed: false }), sources, startupLinks: [link] });
    await settle();
    expect(document.querySelector(".deep-link-host")?.textContent).toBe("sub.example.net");
    expect(document.querySelector(".onboarding-overlay")).toBeNull();
    // Escape is the offer's: it cancels the offer, and the tour opens.
    act(() => fireEvent.keyDown(window, { key: "Escape" }));
    await settle();
    expect(screen.queryByRole("dialog", { name: "Add a subscription from a link?" })).toBeNull();
    expect(document.querySelector(".onboarding-overlay")).not.toBeNull();
    expect(app.backend.callsOf("plugin:deep-link|answer_offer").map((call) => call.args)).toEqual([{ id: 1, add: false }]);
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
