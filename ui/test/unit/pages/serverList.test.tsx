import { act, fireEvent } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ServerSummary } from "../../../src/api/types";
import { listWindow, windowOverscan, windowStep } from "../../../src/pages/home/listWindow";
import { filterSorted, importTarget, latencyClass, sortServers, visibleServers, type SortKey } from "../../../src/pages/home/serverFilter";
import { setLanguage } from "../../../src/texts/translate";
import { renderApp, server, settle, storedState } from "../helpers";

// Store order matters: ties and unmeasured latencies must keep it.
const stored: ServerSummary[] = [
  server("m1", "Zurich", { latency_ms: 120, address: "ch.example.net" }),
  server("m2", "amsterdam", { latency_ms: null, protocol: "trojan" }),
  server("a1", "Berlin", { latency_ms: 80, subscription_id: "subA" }),
  server("a2", "Oslo", { latency_ms: null, subscription_id: "subA", protocol: "custom" }),
  server("b1", "Berlin", { latency_ms: 120, subscription_id: "subB", protocol: "trojan" }),
];
const ids = (servers: ServerSummary[]) => servers.map((one) => one.id);

describe("filtering and sorting the list", () => {
  it.each<[string, string, string, SortKey, string[]]>([
    ["everything by name, locale-aware and stable", "", "all", "name", ["m2", "a1", "b1", "a2", "m1"]],
    ["by ping: nulls last, ties and nulls in store order", "", "all", "ping", ["a1", "m1", "b1", "m2", "a2"]],
    ["by protocol label (Custom before trojan before vless)", "", "all", "protocol", ["a2", "m2", "b1", "m1", "a1"]],
    ["Manual holds only servers without a subscription", "", "manual", "ping", ["m1", "m2"]],
    ["a subscription's tab holds only its servers", "", "subA", "name", ["a1", "a2"]],
    ["an unknown tab holds nothing", "", "gone", "name", []],
    ["the query matches names in any case", "BERL", "all", "name", ["a1", "b1"]],
    ["the query matches addresses", "ch.example", "all", "name", ["m1"]],
    ["\"custom\" finds custom servers by their label", "custom", "all", "name", ["a2"]],
    ["the query is not trimmed", " berlin", "all", "name", []],
    ["query and tab both apply", "berlin", "subB", "name", ["b1"]],
  ])("%s", (_name, query, tab, sort, expected) => {
    expect(ids(visibleServers(stored, query, tab, sort))).toEqual(expected);
  });

  it("a keystroke only filters: once sorted, no server's fields are read again", () => {
    const reads: string[] = [];
    const watched = stored.map(
      (one) => new Proxy(one, { get: (target, key, receiver) => (reads.push(String(key)), Reflect.get(target, key, receiver)) }),
    );
    const sorted = sortServers(watched, "name");
    reads.length = 0;
    for (const query of ["b", "be", "ber", "berl", "ch.example", "custom", ""]) filterSorted(sorted, query, "all");
    expect(reads).toEqual([]);
    // The tab needs the subscription only.
    const inTab = filterSorted(sorted, "berl", "subB");
    expect(new Set(reads)).toEqual(new Set(["subscription_id"]));
    expect(ids([...inTab])).toEqual(["b1"]);
  });

  it("sorts a copy; the store's list keeps its order", () => {
    const before = ids(stored);
    visibleServers(stored, "", "all", "name");
    expect(ids(stored)).toEqual(before);
  });

  it.each([
    [null, ""],
    [0, "good"],
    [199, "good"],
    [200, "medium"],
    [399, "medium"],
    [400, "bad"],
  ])("latency %s is %j", (latency, expected) => {
    expect(latencyClass(latency)).toBe(expected);
  });

  it.each([
    ["https://sub.example.net/a", { kind: "subscription", text: "https://sub.example.net/a" }],
    ["  http://sub.example.net/a\nvless://x@h:1#n  ", { kind: "subscription", text: "http://sub.example.net/a\nvless://x@h:1#n" }],
    ["HTTP://SUB.EXAMPLE.NET/", { kind: "links", text: "HTTP://SUB.EXAMPLE.NET/" }],
    ["vless://id@h.example.net:443#A", { kind: "links", text: "vless://id@h.example.net:443#A" }],
    [" \n\t ", null],
  ])("import text %j goes to %j", (text, expected) => {
    expect(importTarget(text)).toEqual(expected);
  });
});

type App = ReturnType<typeof renderApp>;
const cards = () => [...document.querySelectorAll(".server-card .server-name")].map((name) => name.textContent);
const tabs = () => [...document.querySelectorAll(".tab-btn")].map((tab) => tab.textContent);
const toasts = (app: App) => app.store().state.toasts.map(({ message, type }) => [message, type]);
const buttonNamed = (label: string) =>
  [...document.querySelectorAll("button")].find((button) => button.textContent === label) as HTMLButtonElement;

async function open(servers: ServerSummary[], options: Parameters<typeof renderApp>[0] = {}): Promise<App> {
  const app = renderApp({
    ...options,
    state: storedState({
      servers,
      subscriptions: [
        { id: "subA", name: "Alpha Net", url: "https://a.example.net/", servers: ["a1", "a2"], updated_at: null },
        { id: "subB", name: "Beta Net", url: "https://b.example.net/", servers: ["b1"], updated_at: null },
      ],
      ...options.state,
    }),
  });
  await settle();
  return app;
}

async function click(element: Element) {
  fireEvent.click(element);
  await settle();
}

function typeInto(selector: string, value: string) {
  fireEvent.change(document.querySelector(selector) as Element, { target: { value } });
}

describe("the server list", () => {
  it("counts every stored server on All only, whatever the query, and tells an empty store from no match", async () => {
    await open(stored);
    expect(tabs()).toEqual(["All (5)", "Manual", "Alpha Net", "Beta Net"]);
    typeInto(".search-input", "nothing like it");
    expect(tabs()[0]).toBe("All (5)");
    expect(document.querySelector(".empty-list")?.textContent).toBe("No servers match your filter.");
    typeInto(".search-input", "");
    await click(buttonNamed("Beta Net"));
    expect(cards()).toEqual(["Berlin"]);
    expect(document.querySelector(".tab-btn.active")?.textContent).toBe("Beta Net");
  });

  it("with no servers says so whatever the query or tab, and Ping All reports 0/0", async () => {
    const app = await open([]);
    typeInto(".search-input", "x");
    await click(buttonNamed("Manual"));
    expect(document.querySelector(".empty-list")?.textContent).toBe("No servers yet. Import links or add a subscription.");
    await click(buttonNamed("Ping All"));
    expect(toasts(app)).toEqual([["Ping done: 0/0 reachable", "success"]]);
  });

  it("Ping All stores the latencies and counts the reachable ones", async () => {
    const app = await open(stored, { latencies: { m2: null, a2: null } });
    const held = app.backend.hold("ping_all_servers");
    await click(buttonNamed("Ping All"));
    const pingButton = document.querySelectorAll(".server-list-actions .btn")[1] as HTMLButtonElement;
    expect(pingButton.disabled).toBe(true);
    expect(pingButton.querySelector(".spinner")).not.toBeNull();
    held.release();
    await settle();
    expect(toasts(app)).toEqual([["Ping done: 3/5 reachable", "success"]]);
    expect(pingButton.disabled).toBe(false);
    expect(document.querySelectorAll(".server-ping.good, .server-ping.medium, .server-ping.bad")).toHaveLength(3);
    expect([...document.querySelectorAll(".server-ping")].filter((ping) => ping.textContent === "—")).toHaveLength(2);
  });

  it("Auto-select selects the fastest server and refreshes the list, without connecting", async () => {
    const app = await open(stored, { latencies: { m1: 90, m2: 31, a1: 50, a2: null, b1: 200 } });
    await click(buttonNamed("Auto-select"));
    expect(toasts(app)).toEqual([["Best server: amsterdam (31ms)", "success"]]);
    expect(app.store().state.selectedServerId).toBe("m2");
    expect(document.querySelector(".server-card.active .server-name")?.textContent).toBe("amsterdam");
    expect(app.backend.callsOf("get_servers")).toHaveLength(2);
    expect(app.backend.callsOf("connect")).toEqual([]);
    app.backend.fail("auto_select_server", "No reachable servers found", 1);
    await click(buttonNamed("Auto-select"));
    expect(toasts(app).at(-1)).toEqual(["No reachable servers found", "error"]);
  });

  it.each([
    [
      "a text beginning http goes whole to add_subscription",
      "  https://sub.example.net/list\nvless://id@x.example.net:443#X ",
      "add_subscription",
      { url: "https://sub.example.net/list\nvless://id@x.example.net:443#X", name: null },
    ],
    ["one beginning HTTP in capitals goes to add_links", "HTTPS://SUB.EXAMPLE.NET/", "add_links", { links: "HTTPS://SUB.EXAMPLE.NET/" }],
  ])("%s", async (_name, text, command, args) => {
    const app = await open(stored);
    await click(buttonNamed("+ Import"));
    typeInto(".import-textarea", text);
    await click(buttonNamed("Import"));
    expect(app.backend.calls.filter((call) => call.cmd.startsWith("add_")).map((call) => [call.cmd, call.args])).toEqual([[command, args]]);
  });

  it("imports links and a subscription, closing and emptying the box after each success", async () => {
    const url = "https://sub.example.net/list";
    const app = await open(stored, {
      sources: { [url]: { name: "Gamma", links: ["vless://id@g1.example.net:443#G1", "trojan://pw@g2.example.net:443#G2"] } },
    });
    await click(buttonNamed("+ Import"));
    typeInto(".import-textarea", "vless://id@n.example.net:443#New%20One");
    await click(buttonNamed("Import"));
    expect(toasts(app)).toEqual([["Imported 1", "success"]]);
    expect(document.querySelector(".import-box")).toBeNull();
    expect(cards()).toContain("New One");
    await click(buttonNamed("+ Import"));
    expect((document.querySelector(".import-textarea") as HTMLTextAreaElement).value).toBe("");
    typeInto(".import-textarea", url);
    await click(buttonNamed("Import"));
    expect(toasts(app).at(-1)).toEqual(["Subscription added: 2", "success"]);
    expect(tabs()).toEqual(["All (8)", "Manual", "Alpha Net", "Beta Net", "Gamma"]);
  });

  it("keeps the box open with its text after a failure, and Cancel keeps the text for the next opening", async () => {
    const app = await open(stored);
    await click(buttonNamed("+ Import"));
    typeInto(".import-textarea", "not a link");
    await click(buttonNamed("Import"));
    expect(toasts(app)).toEqual([["No valid links found", "error"]]);
    expect((document.querySelector(".import-textarea") as HTMLTextAreaElement).value).toBe("not a link");
    await click(buttonNamed("Cancel"));
    expect(document.querySelector(".import-box")).toBeNull();
    await click(buttonNamed("+ Import"));
    expect((document.querySelector(".import-textarea") as HTMLTextAreaElement).value).toBe("not a link");
    typeInto(".import-textarea", "   ");
    await click(buttonNamed("Import"));
    expect(app.backend.callsOf("add_links")).toHaveLength(1); // the empty text sent nothing
  });

  it("selects by a click on the card; the remove mark removes without selecting and clears a removed selection", async () => {
    const app = await open(stored);
    const card = (name: string) => [...document.querySelectorAll(".server-card")].find((one) => one.textContent?.includes(name)) as Element;
    await click(card("Zurich"));
    expect(app.store().state.selectedServerId).toBe("m1");
    await click(card("Oslo").querySelector(".server-delete") as Element);
    expect(app.store().state.selectedServerId).toBe("m1");
    expect(cards()).not.toContain("Oslo");
    expect(app.backend.callsOf("remove_server").map((call) => call.args)).toEqual([{ serverId: "a2" }]);
    await click(card("Zurich").querySelector(".server-delete") as Element);
    expect(app.store().state.selectedServerId).toBeNull();
    app.backend.fail("remove_server", "Failed to save state", 1);
    await click(card("Berlin").querySelector(".server-delete") as Element);
    expect(toasts(app)).toEqual([["Failed to save state", "error"]]);
    expect(cards()).toContain("Berlin");
    await click(document.querySelector(".connect-btn") as Element);
    expect(toasts(app).at(-1)).toEqual(["Select a server first", "error"]);
  });

  it("is one stop of the Tab key: the arrows move between cards, Enter and Space select, the named remove button keeps the focus in the list", async () => {
    const app = await open(stored);
    const cardList = () => [...document.querySelectorAll<HTMLElement>(".server-card")];
    const card = (name: string) => cardList().find((one) => one.textContent?.includes(name)) as HTMLElement;
    const stops = () => cardList().map((one) => [one.tabIndex, (one.querySelector(".server-delete") as HTMLElement).tabIndex]);
    const key = async (target: Element, name: string) => {
      fireEvent.keyDown(target, { key: name });
      await settle();
    };
    // By name: amsterdam, Berlin, Berlin, Oslo, Zurich. Nothing selected: the first card is the stop.
    expect(stops()).toEqual([[0, 0], [-1, -1], [-1, -1], [-1, -1], [-1, -1]]);
    expect(document.querySelector(".server-list-items")?.getAttribute("role")).toBe("list");
    act(() => cardList()[0]?.focus());
    await key(cardList()[0] as Element, "ArrowUp");
    expect(document.activeElement).toBe(cardList()[0]);
    await key(cardList()[0] as Element, "ArrowDown");
    expect(document.activeElement).toBe(cardList()[1]);
    expect(stops()[1]).toEqual([0, 0]);
    expect(stops().filter(([stop]) => stop === 0)).toHaveLength(1);
    expect(app.store().state.selectedServerId).toBeNull();
    await key(cardList()[1] as Element, "Enter");
    expect(app.store().state.selectedServerId).toBe("a1");
    expect(card("Zurich").getAttribute("aria-current")).toBeNull();
    expect(cardList()[1]?.getAttribute("aria-current")).toBe("true");
    await key(cardList()[1] as Element, "ArrowDown");
    await key(cardList()[2] as Element, " ");
    expect(app.store().state.selectedServerId).toBe("b1");
    // Keys on the remove button are the button's: no selection.
    const remove = card("Oslo").querySelector(".server-delete") as HTMLButtonElement;
    await key(cardList()[2] as Element, "ArrowDown");
    expect(document.activeElement).toBe(card("Oslo"));
    expect([remove.tagName, remove.getAttribute("aria-label"), remove.tabIndex]).toEqual(["BUTTON", "Remove", 0]);
    act(() => remove.focus());
    await key(remove, "Enter");
    await key(remove, "ArrowDown");
    expect(document.activeElement).toBe(remove);
    expect(app.store().state.selectedServerId).toBe("b1");
    await click(remove);
    expect(cards()).not.toContain("Oslo");
    // The next card takes the focus the removed one held; at the end of the list the one before.
    expect(document.activeElement).toBe(card("Zurich"));
    act(() => (card("Zurich").querySelector(".server-delete") as HTMLElement).focus());
    await click(card("Zurich").querySelector(".server-delete") as Element);
    expect(cards()).not.toContain("Zurich");
    expect(document.activeElement).toBe(cardList().at(-1));
    expect(cardList().at(-1)?.textContent).toContain("Berlin");
  });

  it("names the connect button by what a press does, in the language shown", async () => {
    const app = await open(stored);
    const connect = () => document.querySelector(".connect-btn")?.getAttribute("aria-label");
    expect(connect()).toBe("Connect");
    act(() => app.store().dispatch({ type: "SELECT_SERVER", id: "m1" }));
    await click(document.querySelector(".connect-btn") as Element);
    expect(connect()).toBe("Disconnect");
    // The setup sets English again after every test.
    setLanguage("ru");
    act(() => app.store().dispatch({ type: "BUMP_LANG" }));
    expect(connect()).toBe("Отключиться");
    await click(document.querySelector(".connect-btn") as Element);
    expect(connect()).toBe("Подключиться");
  });

  it("loses its query, tab and sort when the home page is left", async () => {
    const app = await open(stored);
    typeInto(".search-input", "berlin");
    await click(buttonNamed("Alpha Net"));
    fireEvent.change(document.querySelector(".sort-select") as Element, { target: { value: "ping" } });
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "logs" }));
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "home" }));
    await settle();
    expect((document.querySelector(".search-input") as HTMLInputElement).value).toBe("");
    expect(document.querySelector(".tab-btn.active")?.textContent).toBe("All (5)");
    expect((document.querySelector(".sort-select") as HTMLSelectElement).value).toBe("name");
  });
});

describe("the window of a long list", () => {
  // Cards 44 px tall with 4 px gaps: card i starts at 48 * i.
  it.each([
    ["at the top: the cards in view and the overscan below, no spacer above", 0, 180, 1000, { first: 0, last: 12, before: 0, after: 988 * 48 - 4 }],
    ["in the middle: overscan on both sides", 4800, 180, 1000, { first: 92, last: 112, before: 92 * 48 - 4, after: 888 * 48 - 4 }],
    ["at the end: no spacer below", 1000 * 48 - 180, 180, 1000, { first: 996 - 8, last: 1000, before: 988 * 48 - 4, after: 0 }],
    ["a short list is drawn whole", 0, 600, 5, { first: 0, last: 5, before: 0, after: 0 }],
    ["a scroll position past the end draws the last overscan", 99_999, 180, 10, { first: 10, last: 10, before: 10 * 48 - 4, after: 0 }],
  ])("%s", (_name, scrollTop, viewport, count, expected) => {
    expect(listWindow(scrollTop, viewport, 44, 4, count, 8)).toEqual(expected);
  });

  it("keeps the list's full height: spacers, drawn cards and gaps add up to every card", () => {
    for (const [scrollTop, step] of [[0, 1], [1234, 1], [20_000, 1], [47_820, 1], [0, 32], [1234, 32], [47_820, 32], [47_000, 7]] as const) {
      const { first, last, before, after } = listWindow(scrollTop, 180, 44, 4, 1000, 8, step);
      const parts = [before, ...Array<number>(last - first).fill(44), after].filter((height) => height > 0);
      expect(parts.reduce((sum, height) => sum + height, 0) + (parts.length - 1) * 4).toBe(1000 * 48 - 4);
    }
  });

  it.each([
    ["at the top", 0, { first: 0, last: 32 }],
    ["in the middle: both edges rounded outwards", 4800, { first: 64, last: 128 }],
    ["two cards further on: the same window", 4800 + 2 * 48, { first: 64, last: 128 }],
    ["past the next step: the window moves", 4800 + 25 * 48, { first: 96, last: 160 }],
    ["at the end: the last card is the last drawn", 1000 * 48 - 180, { first: 960, last: 1000 }],
  ])("moves in steps of cards: %s", (_name, scrollTop, expected) => {
    expect(listWindow(scrollTop, 180, 44, 4, 1000, 8, 32)).toMatchObject(expected);
  });

  it("a scroll draws every card in view and its overscan, and changes the drawn cards once a step", () => {
    const viewport = 600;
    const pitch = 48;
    const count = 100_000;
    let changes = 0;
    let previous = listWindow(0, viewport, 44, 4, count, windowOverscan, windowStep);
    const distance = 200 * pitch;
    for (let scrollTop = 0; scrollTop <= distance; scrollTop += 7) {
      const window = listWindow(scrollTop, viewport, 44, 4, count, windowOverscan, windowStep);
      const firstInView = Math.floor(scrollTop / pitch);
      const lastInView = Math.ceil((scrollTop + viewport) / pitch);
      expect(window.first).toBeLessThanOrEqual(Math.max(0, firstInView - windowOverscan));
      expect(window.last).toBeGreaterThanOrEqual(Math.min(count, lastInView + windowOverscan));
      expect(window.last - window.first).toBeLessThanOrEqual(lastInView - firstInView + 2 * (windowOverscan + windowStep));
      if (window.first !== previous.first || window.last !== previous.last) changes += 1;
      previous = window;
    }
    // Each edge moves once a step: twice for each step's height scrolled, at most.
    expect(changes).toBeGreaterThan(0);
    expect(changes).toBeLessThanOrEqual(2 * Math.ceil(distance / (windowStep * pitch)));
  });
});
