import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RoutingRule } from "../../../src/api/types";
import { interfaceSettings } from "../../../src/config";
import { actionColor } from "../../../src/pages/routing/actionColor";
import { builtinPresets, presetFileLimits, readPresetFile } from "../../../src/pages/routing/presets";
import { nextRuleId, unusedId } from "../../../src/pages/routing/ruleIds";
import { renderApp, renderPage, settle, storedState, toastTexts } from "../helpers";
import { deadUrl, startPresetServer, trackFetches, type PresetServer } from "./presetServer";

// Waiting for real I/O on a loaded machine.
const patience = { timeout: 20_000 };

const rule = (id: string, domain: string, changes: Partial<RoutingRule> = {}): RoutingRule => ({ id, domain, action: "direct", enabled: true, ...changes });
const threeRules = [rule("1", "a.example"), rule("2", "b.example", { action: "proxy" }), rule("3", "c.example", { action: "block" })];

const saves = (app: Awaited<ReturnType<typeof renderPage>>) => app.backend.callsOf("save_routing_rules").map((call) => call.args);
const presetButtons = () => [...document.querySelectorAll(".routing-presets .btn")].map((button) => button.textContent);
const domainField = () => screen.getByPlaceholderText("e.g. example.com") as HTMLInputElement;

let server: PresetServer | undefined;
afterEach(async () => {
  interfaceSettings.presetFileUrl = "";
  await server?.close();
  server = undefined;
});

describe("routing page", () => {
  it("shows the empty list, the count and the proxy card active for an unset route, which routes through the proxy", async () => {
    await renderPage("routing", { state: { default_route: "" } });
    expect(document.querySelector(".routing-page h2")?.textContent).toBe("Routing Rules");
    expect([...document.querySelectorAll(".settings-label")].map((label) => label.textContent)).toEqual([
      "Default Route",
      "Add Rule",
      "Quick Presets",
      "Rules (0)",
    ]);
    expect(document.querySelector(".empty-list")?.textContent).toBe("No routing rules yet. Add one above.");
    const active = [...document.querySelectorAll(".vpn-mode-card.active")];
    expect(active.map((card) => card.querySelector(".vpn-mode-title")?.textContent)).toEqual(["Proxy All"]);
    expect(active[0]?.querySelector("input")?.checked).toBe(true);
    expect([...document.querySelectorAll(".routing-action-select option")].map((option) => [option.getAttribute("value"), option.textContent])).toEqual([
      ["direct", "Direct"],
      ["proxy", "Proxy"],
      ["block", "Block"],
    ]);
  });

  it("sends five quick toggles once, 800 ms after the last, with one toast", async () => {
    vi.useFakeTimers();
    const app = await renderPage("routing", { state: { routing_rules: threeRules, default_route: "proxy" } });
    const toggles = () => [...document.querySelectorAll<HTMLInputElement>(".routing-rule-toggle input")];
    for (const index of [0, 1, 0, 2, 1]) {
      fireEvent.click(toggles()[index] as HTMLInputElement);
      await vi.advanceTimersByTimeAsync(150);
    }
    expect([...document.querySelectorAll(".routing-rule-card")].map((card) => card.className)).toEqual([
      "routing-rule-card",
      "routing-rule-card",
      "routing-rule-card disabled",
    ]);
    await vi.advanceTimersByTimeAsync(649);
    expect(saves(app)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    const expected = threeRules.map((candidate) => ({ ...candidate, enabled: candidate.id !== "3" }));
    expect(saves(app)).toEqual([{ rules: expected, defaultRoute: "proxy" }]);
    expect(toastTexts(app.store)).toEqual([["success", "Routing rules saved"]]);
  });

  it("still sends a pending save after the page is left", async () => {
    vi.useFakeTimers();
    const app = await renderPage("routing", { state: { routing_rules: threeRules, default_route: "proxy" } });
    fireEvent.click(document.querySelectorAll(".vpn-mode-card")[1] as HTMLElement);
    await vi.advanceTimersByTimeAsync(200);
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "home" }));
    expect(document.querySelector(".routing-page")).toBeNull();
    await vi.advanceTimersByTimeAsync(600);
    await settle();
    expect(saves(app)).toEqual([{ rules: threeRules, defaultRoute: "direct" }]);
    expect(toastTexts(app.store)).toEqual([["success", "Routing rules saved"]]);
  });

  it("saves a click on the active route card too, and shows a failed save's message", async () => {
    vi.useFakeTimers();
    const app = await renderPage("routing", { state: { default_route: "proxy" } });
    app.backend.fail("save_routing_rules", "disk full", 1);
    fireEvent.click(document.querySelector(".vpn-mode-card.active") as HTMLElement);
    await vi.advanceTimersByTimeAsync(800);
    await settle();
    expect(saves(app)).toEqual([{ rules: [], defaultRoute: "proxy" }]);
    expect(toastTexts(app.store)).toEqual([["error", "disk full"]]);
  });

  it("adds trimmed lower-case domains, refuses duplicates in any case and keeps the action", async () => {
    vi.useFakeTimers();
    const app = await renderPage("routing");
    const type = (text: string) => fireEvent.change(domainField(), { target: { value: text } });
    const pressEnter = () => fireEvent.keyDown(domainField(), { key: "Enter" });
    const clickAdd = () => fireEvent.click(screen.getByRole("button", { name: "Add" }));
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "block" } });
    type("  Ads.Example.COM ");
    pressEnter();
    expect(domainField().value).toBe("");
    type("tracker.example");
    clickAdd();
    type("ADS.example.com");
    clickAdd();
    expect(domainField().value).toBe("ADS.example.com");
    type("   ");
    pressEnter();
    const rules = app.store().state.routingRules;
    expect(rules.map(({ domain, action, enabled }) => [domain, action, enabled])).toEqual([
      ["ads.example.com", "block", true],
      ["tracker.example", "block", true],
    ]);
    expect(Number(rules[1]?.id) - Number(rules[0]?.id)).toBe(1);
    expect(toastTexts(app.store)).toEqual([["error", "Rule for ads.example.com already exists"]]);
    expect(domainField().value).toBe("   ");
    expect((screen.getByRole("combobox") as HTMLSelectElement).value).toBe("block");
    expect(document.querySelector(".settings-section:last-child .settings-label")?.textContent).toBe("Rules (2)");
    expect(saves(app)).toEqual([]);
    await vi.advanceTimersByTimeAsync(800);
    // The adds went out as one save of the final list.
    expect(saves(app)).toEqual([{ rules, defaultRoute: "" }]);
  });

  it("deletes a rule without asking", async () => {
    vi.useFakeTimers();
    const app = await renderPage("routing", { state: { routing_rules: threeRules, default_route: "direct" } });
    fireEvent.click(screen.getByRole("button", { name: "Delete b.example" }));
    expect([...document.querySelectorAll(".routing-rule-domain")].map((domain) => domain.textContent)).toEqual(["a.example", "c.example"]);
    await vi.advanceTimersByTimeAsync(800);
    expect(saves(app)).toEqual([{ rules: [threeRules[0], threeRules[2]], defaultRoute: "direct" }]);
  });

  it("adds only a preset's missing domains, with consecutive ids, then says all are added", async () => {
    vi.useFakeTimers();
    const [builtin] = builtinPresets;
    const existing = [rule("1", builtin!.domains[1] as string, { enabled: false }), rule("2", (builtin!.domains[4] as string).toUpperCase())];
    const app = await renderPage("routing", { state: { routing_rules: existing, default_route: "proxy" } });
    fireEvent.click(screen.getByRole("button", { name: "Block Ads" }));
    const rules = app.store().state.routingRules;
    const added = rules.slice(2);
    expect(rules.slice(0, 2)).toEqual(existing);
    expect(added.map((candidate) => candidate.domain)).toEqual(builtin!.domains.filter((_domain, index) => index !== 1));
    expect(added.every((candidate) => candidate.action === "block" && candidate.enabled)).toBe(true);
    expect(added.map((candidate) => Number(candidate.id) - Number(added[0]?.id))).toEqual([0, 1, 2, 3, 4, 5, 6]);
    fireEvent.click(screen.getByRole("button", { name: "Block Ads" }));
    expect(toastTexts(app.store)).toEqual([["info", "All preset domains already added"]]);
    await vi.advanceTimersByTimeAsync(800);
    expect(saves(app)).toHaveLength(1);
  });

  it("saves nothing when the start-up load failed", async () => {
    vi.useFakeTimers();
    const app = renderApp({ state: storedState({ routing_rules: threeRules }) });
    app.backend.fail("get_settings", "boom");
    await settle();
    expect(toastTexts(app.store)).toEqual([["error", "Init failed: boom"]]);
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "routing" }));
    fireEvent.click(screen.getByRole("button", { name: "Block Ads" }));
    expect(app.store().state.routingRules).toHaveLength(8);
    await vi.advanceTimersByTimeAsync(2000);
    expect(saves(app)).toEqual([]);
  });
});

const preset = (changes: Record<string, unknown> = {}) => ({ id: "p", name_en: "Streaming", action: "proxy", domains: ["video.example"], ...changes });

describe("the preset file", () => {
  it.each<[string, (() => Promise<string>) | { status?: number; body: string }, string[]]>([
    ["no address is built in", async () => "", ["Block Ads"]],
    ["nothing listens", deadUrl, ["Block Ads"]],
    ["a 404", { status: 404, body: JSON.stringify({ presets: [preset()] }) }, ["Block Ads"]],
    ["a 500", { status: 500, body: "" }, ["Block Ads"]],
    ["a body that is not JSON", { body: "<html>" }, ["Block Ads"]],
    ["an empty list", { body: JSON.stringify({ presets: [] }) }, ["Block Ads"]],
    ["no presets member", { body: JSON.stringify({ other: [preset()] }) }, ["Block Ads"]],
    ["presets not a list", { body: JSON.stringify({ presets: { a: preset() } }) }, ["Block Ads"]],
    ["only malformed entries", { body: JSON.stringify({ presets: [preset({ name_en: 5 }), preset({ action: "tunnel" })] }) }, ["Block Ads"]],
    [
      "valid and malformed entries",
      {
        body: JSON.stringify({
          presets: [
            preset({ name_en: "Work", action: "direct" }),
            null,
            preset({ domains: "video.example" }),
            preset({ domains: ["ok.example", ""] }),
            preset({ domains: ["ok.example", 7] }),
            preset({ name_en: "Ads <b>", id: "block_ads", action: "block" }),
          ],
        }),
      },
      ["Work", "Ads <b>"],
    ],
  ])("%s: the page shows its presets", async (_what, answer, buttons) => {
    if (typeof answer === "function") interfaceSettings.presetFileUrl = await answer();
    else {
      server = await startPresetServer([answer]);
      interfaceSettings.presetFileUrl = server.url;
    }
    const fetches = trackFetches((fake) => vi.spyOn(globalThis, "fetch").mockImplementation(fake));
    const app = await renderPage("routing");
    await fetches.settled();
    await settle();
    expect(fetches.count()).toBe(interfaceSettings.presetFileUrl === "" ? 0 : 2); // strict mode mounts twice
    expect(presetButtons()).toEqual(buttons);
    expect(toastTexts(app.store)).toEqual([]);
  });

  it("applies a fetched preset with its own action", async () => {
    server = await startPresetServer([{ body: JSON.stringify({ presets: [preset({ domains: ["v1.example", "v2.example"] })] }) }]);
    interfaceSettings.presetFileUrl = server.url;
    const app = await renderPage("routing");
    await waitFor(() => expect(presetButtons()).toEqual(["Streaming"]), patience);
    fireEvent.click(screen.getByRole("button", { name: "Streaming" }));
    expect(app.store().state.routingRules.map(({ domain, action }) => [domain, action])).toEqual([
      ["v1.example", "proxy"],
      ["v2.example", "proxy"],
    ]);
    await waitFor(() => expect(saves(app)).toHaveLength(1), patience);
  });

  it("drops a reply that comes after the page was left", async () => {
    server = await startPresetServer([
      { body: JSON.stringify({ presets: [preset({ name_en: "Late" })] }), held: true },
      { body: JSON.stringify({ presets: [preset({ name_en: "Late" })] }), held: true },
      { body: JSON.stringify({ presets: [preset({ name_en: "Second visit" })] }) },
    ]);
    interfaceSettings.presetFileUrl = server.url;
    const fetches = trackFetches((fake) => vi.spyOn(globalThis, "fetch").mockImplementation(fake));
    const app = await renderPage("routing");
    await waitFor(() => expect(server?.requests).toBe(2), patience); // the strict-mode double mount asks twice
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "home" }));
    act(() => app.store().dispatch({ type: "SET_PAGE", page: "routing" }));
    await waitFor(() => expect(presetButtons()).toEqual(["Second visit"]), patience);
    server.release();
    await fetches.settled();
    await settle();
    expect(presetButtons()).toEqual(["Second visit"]);
  });

  it("reads at most the first 100 presets and refuses a preset over 10,000 domains", () => {
    const many = Array.from({ length: 150 }, (_unused, index) => preset({ name_en: `P${index}` }));
    expect(readPresetFile({ presets: many })?.map((candidate) => candidate.name_en)).toEqual(many.slice(0, 100).map((candidate) => candidate.name_en));
    const domains = (count: number) => Array.from({ length: count }, (_unused, index) => `d${index}.example`);
    expect(readPresetFile({ presets: [preset({ domains: domains(presetFileLimits.domainsPerPreset) })] })?.[0]?.domains).toHaveLength(10_000);
    expect(readPresetFile({ presets: [preset({ domains: domains(presetFileLimits.domainsPerPreset + 1) })] })).toBeNull();
    expect(readPresetFile([preset()])).toBeNull();
    expect(readPresetFile(null)).toBeNull();
    // Domains are taken as they are: no trimming, no case folding.
    expect(readPresetFile({ presets: [preset({ domains: [" A.example "] })] })?.[0]?.domains).toEqual([" A.example "]);
  });
});

describe("rule ids and colours", () => {
  it("count up by one and skip ids already in use", () => {
    const first = Number(nextRuleId());
    expect(Number(nextRuleId())).toBe(first + 1);
    expect(Number(nextRuleId(new Set([String(first + 2), String(first + 3)])))).toBe(first + 4);
  });

  it("asks again until an id is free", () => {
    const make = vi.fn<() => string>().mockReturnValueOnce("7").mockReturnValueOnce("8").mockReturnValueOnce("9");
    expect(unusedId(make, new Set(["7", "8"]))).toBe("9");
    expect(make).toHaveBeenCalledTimes(3);
  });

  it.each([
    ["proxy", "var(--accent)"],
    ["direct", "var(--success)"],
    ["block", "var(--danger)"],
    ["tunnel", undefined],
    ["constructor", undefined],
  ])("colours %s as %s", (action, color) => {
    expect(actionColor(action)).toBe(color);
  });
});
