import { act, fireEvent } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, type RoutingRule } from "../../../src/api/types";
import { interfaceSettings } from "../../../src/config";
import { blockAdsRules, tourRuleId } from "../../../src/pages/onboarding/OnboardingTour";
import { spotlightPolygon, tooltipPlacement, type TargetRect } from "../../../src/pages/onboarding/tourGeometry";
import { builtinPresets } from "../../../src/pages/routing/presets";
import { renderApp, settle, storedState, toastTexts } from "../helpers";
import { startPresetServer, trackFetches, type PresetServer } from "./presetServer";

const rect = (left: number, top: number, width: number, height: number): TargetRect => ({
  left,
  top,
  width,
  height,
  right: left + width,
  bottom: top + height,
});

describe("spotlight polygon", () => {
  it.each([
    [
      rect(100, 50, 200, 80),
      "polygon(0% 0%, 0% 100%, 100% 100%, 100% 0%, 0% 0%, 92px 54px, 104px 42px, 296px 42px, 308px 54px, 308px 126px, 296px 138px, 104px 138px, 92px 126px, 92px 54px)",
    ],
    [
      rect(0, 0, 0, 0),
      "polygon(0% 0%, 0% 100%, 100% 100%, 100% 0%, 0% 0%, -8px 4px, 4px -8px, -4px -8px, 8px 4px, 8px -4px, -4px 8px, 4px 8px, -8px -4px, -8px 4px)",
    ],
  ])("cuts an octagon 8 px around %j", (target, polygon) => {
    expect(spotlightPolygon(target)).toBe(polygon);
  });
});

describe("tooltip placement", () => {
  it.each<[string, TargetRect, number, number, object]>([
    ["below when more than 140 px are free below", rect(240, 100, 400, 200), 960, 640, { top: 316, left: 240 }],
    ["above when only the room above is enough", rect(240, 300, 400, 250), 960, 640, { bottom: 356, left: 240 }],
    ["above a target that reaches below the window", rect(240, 200, 400, 900), 960, 640, { bottom: 456, left: 240 }],
    ["at the bottom when neither room is enough", rect(240, 100, 400, 420), 960, 640, { bottom: 16, left: 240 }],
    ["exactly 140 px below is not enough", rect(240, 100, 400, 400), 960, 640, { bottom: 16, left: 240 }],
    ["below a target above the window's top, raised to 8 px", rect(240, -300, 400, 290), 960, 640, { top: 8, left: 240 }],
    ["left clamped to 16 px", rect(4, 100, 400, 100), 960, 640, { top: 216, left: 16 }],
    ["left clamped to the width less 336 px", rect(900, 100, 40, 100), 960, 640, { top: 216, left: 624 }],
    ["16 px from both sides at 640 px", rect(300, 100, 200, 100), 640, 800, { top: 216, left: 16, right: 16 }],
    ["placed by its target at 641 px", rect(300, 100, 200, 100), 641, 800, { top: 216, left: 300 }],
  ])("%s", (_what, target, width, height, placement) => {
    expect(tooltipPlacement(target, width, height)).toEqual(placement);
  });
});

const tour = () => document.querySelector(".onboarding-overlay");
const step = () => document.querySelector(".onboarding-step-content")?.getAttribute("data-step");
// By text, hidden ones too: a tooltip stays hidden (and so nameless to the accessibility tree)
// until its target has been measured.
function button(text: string): HTMLElement {
  const found = [...document.querySelectorAll<HTMLElement>(".onboarding-overlay button")].filter((candidate) => candidate.textContent === text || (text === "English" && candidate.classList.contains("onboarding-lang-btn")));
  if (found.length !== 1) throw new Error(`${found.length} tour buttons "${text}"`);
  return found[0] as HTMLElement;
}
const hasButton = (text: string) => [...document.querySelectorAll(".onboarding-overlay button")].some((candidate) => candidate.textContent === text);

async function openTour(changes: Parameters<typeof storedState>[0] = {}) {
  vi.useFakeTimers();
  const app = renderApp({ state: storedState({ onboarding_completed: false, ...changes }) });
  await settle();
  expect(step()).toBe("lang");
  return app;
}

/** Clicks and lets the 200 ms leave run out. */
async function clickThrough(name: string) {
  fireEvent.click(button(name));
  await settle();
  await advance(200);
}

async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

let server: PresetServer | undefined;
afterEach(async () => {
  interfaceSettings.presetFileUrl = "";
  await server?.close();
  server = undefined;
});

describe("onboarding tour", () => {
  it("walks the seven steps, holding each step's page, and ends with Start browsing", async () => {
    const app = await openTour({ settings: { ...defaultSettings, theme: "light" } });
    expect(document.querySelector(".onboarding-card-icon")?.textContent).toBe("V");
    expect(document.querySelector(".onboarding-lang-btn")?.textContent).toBe("ENEnglish");
    fireEvent.click(document.querySelector(".onboarding-lang-btn") as HTMLElement);
    await settle();
    expect(document.querySelector(".onboarding-step-content")?.className).toBe("onboarding-step-content leaving");
    expect(app.backend.callsOf("save_settings").map((call) => call.args)).toEqual([{ settings: { ...defaultSettings, theme: "light", language: "en" } }]);
    await advance(200);
    expect(step()).toBe("welcome");
    expect(document.querySelector(".onboarding-step-content")?.className).toBe("onboarding-step-content entering");
    expect(document.querySelector(".onboarding-card-title")?.textContent).toBe("Welcome to Vorna!");
    await clickThrough("Show me around");

    const texts: [string, string, string][] = [
      ["home", "home", "Connect to VPN here. Choose a server from the list below."],
      ["subscriptions", "subscriptions", "Import subscription URLs or paste server links."],
      ["routing", "routing", "Set routing rules, block ads, enable split tunneling."],
      ["settings", "settings", "Customize themes, VPN mode, language and more."],
    ];
    for (const [index, [id, page, text]] of texts.entries()) {
      expect(step()).toBe(id);
      expect(app.store().state.page).toBe(page);
      expect(document.querySelector(".onboarding-tooltip-text")?.textContent).toBe(text);
      expect([...document.querySelectorAll(".onboarding-dot")].map((dot) => dot.classList.contains("active"))).toEqual([0, 1, 2, 3].map((dot) => dot === index));
      // The page is held to the step's page.
      act(() => app.store().dispatch({ type: "SET_PAGE", page: "logs" }));
      expect(app.store().state.page).toBe(page);
      await clickThrough("Next");
    }
    expect(step()).toBe("finish");
    expect(document.querySelector(".onboarding-card-title")?.textContent).toBe("You're all set!");
    expect(hasButton("Skip")).toBe(false);
    fireEvent.click(button("Start browsing"));
    await settle();
    expect(tour()).toBeNull();
    expect(app.store().state.page).toBe("home");
    expect(app.store().state.onboardingCompleted).toBe(true);
    expect(app.backend.callsOf("complete_onboarding")).toHaveLength(1);
  });

  it("moves one step for two quick Nexts", async () => {
    await openTour();
    await clickThrough("English");
    await clickThrough("Show me around");
    expect(step()).toBe("home");
    fireEvent.click(button("Next"));
    await advance(100);
    fireEvent.click(button("Next"));
    await advance(400);
    expect(step()).toBe("subscriptions");
  });

  it("shows the full backdrop and a hidden tooltip for the first 300 ms of a spotlight step", async () => {
    await openTour();
    await clickThrough("English");
    await clickThrough("Show me around");
    const backdrop = document.querySelector(".onboarding-backdrop") as HTMLElement;
    const tooltip = () => document.querySelector(".onboarding-tooltip") as HTMLElement;
    expect(backdrop.style.clipPath).toBe("");
    expect(tooltip().style.visibility).toBe("hidden");
    await advance(299);
    expect(tooltip().style.visibility).toBe("hidden");
    await advance(1);
    // jsdom lays nothing out: the connection panel's rectangle is all zeros, but it is found.
    expect(backdrop.style.clipPath).toContain("polygon(0% 0%, 0% 100%, 100% 100%, 100% 0%, 0% 0%, -8px 4px");
    expect(tooltip().style.visibility).toBe("visible");
  });

  it("ends on Skip in a tooltip even when complete_onboarding fails", async () => {
    const app = await openTour();
    app.backend.fail("complete_onboarding", "read-only");
    await clickThrough("English");
    await clickThrough("Show me around");
    fireEvent.click(button("Skip"));
    await settle();
    expect(tour()).toBeNull();
    expect(app.store().state.onboardingCompleted).toBe(true);
    expect(toastTexts(app.store)).toEqual([]);
  });

  it("goes on when the language cannot be saved", async () => {
    const app = await openTour();
    app.backend.fail("save_settings", "disk full");
    await clickThrough("English");
    expect(step()).toBe("welcome");
    expect(toastTexts(app.store)).toEqual([]);
  });

  async function finish(app: Awaited<ReturnType<typeof openTour>>) {
    await clickThrough("English");
    await clickThrough("Show me around");
    for (let index = 0; index < 4; index += 1) await clickThrough("Next");
    expect(step()).toBe("finish");
    fireEvent.click(button("Block Ads now"));
    await settle();
    expect(tour()).toBeNull();
    expect(app.store().state.page).toBe("routing");
    expect(app.backend.callsOf("complete_onboarding")).toHaveLength(1);
  }

  it("blocks the built-in ad domains at once, keeping the rules in hand", async () => {
    const kept: RoutingRule = { id: "1", domain: "DOUBLECLICK.NET", action: "direct", enabled: false };
    const app = await openTour({ routing_rules: [kept], default_route: "direct" });
    await finish(app);
    const saved = app.backend.callsOf("save_routing_rules").map((call) => call.args);
    expect(saved).toHaveLength(1);
    const rules = (saved[0] as { rules: RoutingRule[] }).rules;
    expect(rules.map((candidate) => candidate.domain)).toEqual(["DOUBLECLICK.NET", ...(builtinPresets[0]?.domains ?? [])]);
    expect(rules.slice(1).every((candidate) => candidate.action === "block" && candidate.enabled)).toBe(true);
    expect((saved[0] as { defaultRoute: string }).defaultRoute).toBe("direct");
    expect(app.store().state.routingRules).toEqual(rules);
    expect(toastTexts(app.store)).toEqual([["success", "Routing rules saved"]]);
  });

  it("uses the block_ads preset of the preset file", async () => {
    vi.useRealTimers();
    server = await startPresetServer([
      {
        body: JSON.stringify({
          presets: [
            { id: "other", name_en: "Other", action: "proxy", domains: ["x.example"] },
            { id: "block_ads", name_en: "Ads", action: "block", domains: ["ads1.example", "ads2.example"] },
          ],
        }),
      },
    ]);
    interfaceSettings.presetFileUrl = server.url;
    // The strict-mode double mount asks twice; wait until both replies have been read.
    const fetches = trackFetches((fake) => vi.spyOn(globalThis, "fetch").mockImplementation(fake));
    const app = renderApp({ state: storedState({ onboarding_completed: false }) });
    await settle(); // the start-up load opens the tour, which asks for the file at once
    expect(fetches.count()).toBeGreaterThan(0);
    await fetches.settled();
    await settle();
    vi.useFakeTimers();
    await finish(app);
    expect(app.store().state.routingRules.map((candidate) => candidate.domain)).toEqual(["ads1.example", "ads2.example"]);
  });

  it("keeps the rules and says why when the save fails, and still ends on the routing page", async () => {
    const kept: RoutingRule = { id: "1", domain: "a.example", action: "proxy", enabled: true };
    const app = await openTour({ routing_rules: [kept] });
    app.backend.fail("save_routing_rules", "disk full");
    await finish(app);
    expect(app.store().state.routingRules).toEqual([kept]);
    expect(toastTexts(app.store)).toEqual([["error", "disk full"]]);
  });

  it("saves the unchanged list when every preset domain has a rule", async () => {
    const rules = (builtinPresets[0]?.domains ?? []).map((domain, index): RoutingRule => ({ id: `r${index}`, domain, action: "direct", enabled: true }));
    expect(blockAdsRules(rules, builtinPresets[0]!)).toEqual(rules);
  });

  it("never gives a new rule an id already in the list", () => {
    vi.spyOn(Date, "now").mockReturnValue(1000);
    vi.spyOn(Math, "random").mockReturnValueOnce(0.5).mockReturnValueOnce(0.5).mockReturnValueOnce(0.25);
    expect(tourRuleId(new Set(["1000.5"]))).toBe("1000.25");
    // The clock stands still: the second new rule must not take the first one's id either.
    vi.spyOn(Math, "random").mockReturnValueOnce(0.5).mockReturnValueOnce(0.75).mockReturnValueOnce(0.75).mockReturnValueOnce(0.125);
    const rules = blockAdsRules([{ id: "1000.5", domain: "kept.example", action: "proxy", enabled: true }], { id: "p", name_en: "P", action: "block", domains: ["a.example", "b.example"] });
    expect(rules.map((candidate) => candidate.id)).toEqual(["1000.5", "1000.75", "1000.125"]);
  });
});
