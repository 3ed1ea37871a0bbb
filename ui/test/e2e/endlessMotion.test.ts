// Motion while connected must cost little. The window's web engine kept part of what each frame
// painted, so the connected button's glow, animated as a shadow, grew a window left connected by
// tens of MiB an hour: the pulses move only what the engine composites (the glow cross-fades two
// layers). And a pulse without end made a software renderer composite every frame, one or two
// processors for as long as the window stayed connected: the pulses play a few periods and rest.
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
  iterations: number;
  properties: string[];
}

// Each level's pulses end within 7.5 s of the connection being shown.
const levels = [
  { animation: "smooth", duration: 2500, pulses: 3, halfway: "rgba(68, 255, 136, 0.35) 0px 0px 30px 0px" },
  { animation: "energetic", duration: 1800, pulses: 4, halfway: "rgba(68, 255, 136, 0.45) 0px 0px 35px 0px" },
] as const;
const resting = "rgba(68, 255, 136, 0.2) 0px 0px 20px 0px";

describe("endless animations in Chromium", () => {
  const { open } = browserSuite();

  for (const { animation, duration, pulses, halfway } of levels) {
    it(`move only composited properties at the ${animation} level; the connected button pulses ${pulses} times and rests`, async () => {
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
          .filter((effect) => Number(effect.getComputedTiming().iterations) > 1)
          .map((effect): Endless => ({
            classes: effect.target instanceof Element ? [...effect.target.classList] : [],
            pseudo: effect.pseudoElement,
            duration: Number(effect.getComputedTiming().duration),
            iterations: Number(effect.getComputedTiming().iterations),
            properties: [...new Set(effect.getKeyframes().flatMap((frame) => Object.keys(frame)))]
              .filter((key) => !skip.includes(key))
              .sort(),
          })),
      notProperties);

      for (const running of endless) {
        expect(running.properties.filter((property) => !composited.includes(property)), JSON.stringify(running)).toEqual([]);
      }
      const button = endless.filter((running) => running.classes.includes("connect-btn"));
      expect(button.map((running) => [running.pseudo, running.duration, running.iterations]).sort()).toEqual([
        ["::after", duration, pulses],
        ["::before", duration, pulses],
      ]);
      expect(endless.filter((running) => running.classes.includes("status-indicator")).map((running) => running.iterations)).toEqual([pulses]);
      expect(endless.filter((running) => running.iterations === Infinity)).toEqual([]);

      const glows = await page.locator(".connect-btn.connected").evaluate((element) => ({
        own: getComputedStyle(element).boxShadow,
        before: getComputedStyle(element, "::before").boxShadow,
        after: getComputedStyle(element, "::after").boxShadow,
      }));
      expect(glows).toEqual({ own: "none", before: resting, after: halfway });

      // Once the pulses are over nothing moves any more, and the button rests on its resting glow.
      const rest = await page.evaluate(async () => {
        const keyframed = () => document.getAnimations().filter((running) => running instanceof CSSAnimation);
        await Promise.all(keyframed().map((running) => running.finished.catch(() => undefined)));
        const button = document.querySelector(".connect-btn.connected") as Element;
        return {
          running: keyframed().filter((running) => running.playState === "running").length,
          before: getComputedStyle(button, "::before").opacity,
          after: getComputedStyle(button, "::after").opacity,
        };
      });
      expect(rest).toEqual({ running: 0, before: "1", after: "0" });
    });
  }
});
