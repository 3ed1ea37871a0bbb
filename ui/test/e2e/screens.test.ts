// Every page in both themes at the window's size and in the narrow layout, walked as in the real
// window (tests/e2e/screens): the same stored state, the same clicks, the same file names, so the
// two sets of pictures lie side by side. The window's pictures show the flag badges (its flag
// requests are refused) and UTC dates, and so do these.
import { readFileSync, statSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { MockPersistedState } from "../../mock/backend";
import { artifactsDir, browserSuite } from "./support";

interface ScenePage {
  id: string;
  nav: string;
  root: string;
  heading: string | null;
  shows: string[];
  dialog: { open: string; close: string } | null;
}
interface SceneTheme {
  name: string;
  label: string;
  background: string;
  sidebar: string;
}
interface Scene {
  themes: SceneTheme[];
  pages: ScenePage[];
  state: MockPersistedState;
}

const scenePath = resolve(dirname(fileURLToPath(import.meta.url)), "../../../tests/e2e/screens/scene.json");
const scene = JSON.parse(readFileSync(scenePath, "utf8")) as Scene;

const layouts = [
  { suffix: "", viewport: { width: 960, height: 640 } },
  { suffix: "-narrow", viewport: { width: 390, height: 720 } },
] as const;

describe("every page in both themes, as the real window shows them", () => {
  const { open } = browserSuite();

  // The sidebar's entries are in the scene's order; in the narrow layout their labels may hide.
  const nav = (page: Page, index: number) => page.locator(".sidebar-nav .nav-item").nth(index).click();

  async function shown(page: Page, index: number) {
    const wanted = scene.pages[index]!;
    const root = page.locator(wanted.root);
    await root.waitFor();
    if (wanted.heading !== null) await expect.poll(() => root.locator("h2").first().textContent()).toBe(wanted.heading);
    for (const part of wanted.shows) await expect.poll(() => root.innerText()).toContain(part);
    await expect.poll(() => page.locator(".sidebar-nav .nav-item.active").evaluate((item) => [...item.parentElement!.children].indexOf(item))).toBe(index);
    expect(await page.locator(".toast-error").count()).toBe(0);
    await page.evaluate(() => document.fonts.ready);
  }

  it.each(layouts)("walks the pages at $viewport.width px", { timeout: 240_000 }, async ({ suffix, viewport }) => {
    const { page } = await open({ viewport, mock: { state: scene.state }, flags: "offline", timezoneId: "UTC", locale: "en-US" });
    const settings = scene.pages.findIndex((one) => one.id === "settings");
    for (const [number, theme] of scene.themes.entries()) {
      if (number > 0) {
        await nav(page, settings);
        await page.locator(".theme-card", { hasText: theme.label }).click();
        await expect.poll(() => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--bg-primary").trim())).toBe(theme.background);
      }
      for (const [index, one] of scene.pages.entries()) {
        await nav(page, index);
        await shown(page, index);
        const path = join(artifactsDir(), "screens", `${one.id}-${theme.name}${suffix}.png`);
        await page.screenshot({ path });
        expect(statSync(path).size).toBeGreaterThan(5000);
        if (one.dialog) {
          await page.locator(one.dialog.open).click();
          await page.locator(".modal-content").waitFor();
          expect(await page.locator(".modal-overlay").evaluate((overlay) => getComputedStyle(overlay).backdropFilter)).toBe("blur(4px)");
          await page.screenshot({ path: join(artifactsDir(), "screens", `${one.id}-dialog-${theme.name}${suffix}.png`) });
          await page.locator(one.dialog.close).click();
          await page.locator(".modal-overlay").waitFor({ state: "detached" });
        }
      }
    }
  });
});
