// Motion without end must not make the page paint again on every frame. The window's web engine
// kept part of what each frame painted, so the connected button's glow, animated as a shadow,
// grew a window left connected by tens of MiB an hour. Endless animations move only what the
// engine composites; the glow pulses by cross-fading two layers.
import { describe, expect, it } from "vitest";
import { defaultSettings } from "../../src/api/types";
import { fixtureServers } from "./fixtures";
import { browserSuite } from "./support";

const composited = ["opacity", "transform"];
const notProperties = ["offset", "computedOffset", "easing", "composite"];

interface Endless {
  classes: string[];
  pseudo: string | null;
  duration: number;
  properties: string[];
}

const levels = [
  { animation: "smooth", duration: 2500, halfway: "rgba(68, 255, 136, 0.35) 0px 0px 30px 0px" },
  { animation: "energetic", duration: 1800, halfway: "rgba(68, 255, 136, 0.45) 0px 0px 35px 0px" },
] as const;
const resting = "rgba(68, 255, 136, 0.2) 0px 0px 20px 0px";

describe("endless animations in Chromium", () => {
  const { open } = browserSuite();

  for (const { animation, duration, halfway } of levels) {
    it(`move only composited properties at the ${animation} level, and the connected button still pulses`, async () => {
      const { page } = await open({
        mock: {
          state: { servers: fixtureServers(3), onboarding_completed: true, settings: { ...defaultSettings, animation } },
        },
      });
      await page.locator(".server-card").first().click();
      await page.locator(".connect-btn").click();
      await page.locator(".connect-btn.connected").waitFor();

      const endless = await page.evaluate((skip) =>
        document
          .getAnimations()
          .map((running) => running.effect)
          .filter((effect): effect is KeyframeEffect => effect instanceof KeyframeEffect)
          .filter((effect) => effect.getComputedTiming().iterations === Infinity)
          .map((effect): Endless => ({
            classes: effect.target instanceof Element ? [...effect.target.classList] : [],
            pseudo: effect.pseudoElement,
            duration: Number(effect.getComputedTiming().duration),
            properties: [...new Set(effect.getKeyframes().flatMap((frame) => Object.keys(frame)))]
              .filter((key) => !skip.includes(key))
              .sort(),
          })),
      notProperties);

      for (const running of endless) {
        expect(running.properties.filter((property) => !composited.includes(property)), JSON.stringify(running)).toEqual([]);
      }
      const button = endless.filter((running) => running.classes.includes("connect-btn"));
      expect(button.map((running) => [running.pseudo, running.duration]).sort()).toEqual([
        ["::after", duration],
        ["::before", duration],
      ]);
      expect(endless.some((running) => running.classes.includes("status-indicator"))).toBe(true);

      const glows = await page.locator(".connect-btn.connected").evaluate((element) => ({
        own: getComputedStyle(element).boxShadow,
        before: getComputedStyle(element, "::before").boxShadow,
        after: getComputedStyle(element, "::after").boxShadow,
      }));
      expect(glows).toEqual({ own: "none", before: resting, after: halfway });
    });
  }
});
