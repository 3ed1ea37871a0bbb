// Shared helpers of the browser tests: the built bundle served on loopback, the mock back end
// injected before the page's script, and Debian's Chromium driven through playwright-core.
import { buildSync } from "esbuild";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { delimiter, dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect } from "vitest";
import type { MockOptions } from "../../mock/backend";
import { resolveInterfaceSettings } from "../../src/config/interfaceSettings";

const uiRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/** Where the bundle under test lies: VORNA_UI_DIST, else ui/dist. */
export const distDir = resolve(process.env.VORNA_UI_DIST ?? join(uiRoot, "dist"));

/** Where screenshots go: VORNA_UI_ARTIFACTS, else ui/test-results. */
export function artifactsDir(): string {
  const dir = resolve(process.env.VORNA_UI_ARTIFACTS ?? join(uiRoot, "test-results"));
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** The browser: VORNA_CHROMIUM, else `chromium` on the search path. Never a downloaded one. */
export function chromiumPath(): string {
  const configured = process.env.VORNA_CHROMIUM;
  if (configured) return configured;
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    const candidate = join(dir, "chromium");
    if (dir !== "" && existsSync(candidate)) return candidate;
  }
  throw new Error("chromium not found on PATH (scripts/install-deps installs it); or set VORNA_CHROMIUM");
}

export const chromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** Playwright gives every launch a fresh temporary profile. */
export function launchChromium(): Promise<Browser> {
  // Scroll bars stay: the sheet styles them, and the pictures are compared with the window's.
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args: chromiumArgs, ignoreDefaultArgs: ["--hide-scrollbars"] });
}

const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

/**
 * Serves the bundle on 127.0.0.1 the way the shell's asset protocol does: a path that names no
 * file gives the page.
 */
export async function serveBundle(): Promise<{ url: string; close: () => Promise<void> }> {
  const server: Server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname);
    let file = normalize(join(distDir, path));
    if (!file.startsWith(distDir + sep) || !existsSync(file) || statSync(file).isDirectory()) file = join(distDir, "index.html");
    response.writeHead(200, { "content-type": contentTypes[extname(file)] ?? "application/octet-stream" });
    response.end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((done) => server.close(() => done())) };
}

let mockScript: string | undefined;

/** The mock back end as one plain script, built from mock/inject.ts. */
export function mockBackendScript(): string {
  mockScript ??= buildSync({
    entryPoints: [join(uiRoot, "mock/inject.ts")],
    bundle: true,
    format: "iife",
    target: "es2022",
    write: false,
  }).outputFiles[0]!.text;
  return mockScript;
}

/**
 * The preset file's address that the bundle under test is built with (tests/ui/CMakeLists.txt
 * sets it for the build) and the featured host. Neither name resolves; the tests answer the
 * preset file themselves.
 */
export const testPresetFileUrl = "https://presets.vorna.test/configs.json";
export const testFeaturedHost = "featured.vorna.test";

/** What the preset file answers: a status and a body; an empty list when a test gives none. */
export interface PresetReply {
  status?: number;
  body: string;
}

export interface OpenOptions {
  presets?: PresetReply;
  mock?: MockOptions;
  viewport?: { width: number; height: number };
  /** Installs the page clock before the page loads, so the test moves time itself. */
  clock?: boolean;
  /**
   * Flag images never leave the machine: by default each is answered in the browser with a
   * small round SVG of its own colour; "offline" aborts every one, as an unreachable service.
   */
  flags?: "served" | "offline";
  /** The time zone and language of the page (by default the machine's). */
  timezoneId?: string;
  locale?: string;
}

/** The flag service the bundle was built with (the same environment builds it). */
export const flagImageBaseUrl = resolveInterfaceSettings(process.env).flagImageBaseUrl;

/** A round stand-in flag whose colour comes from the code, so screenshots tell them apart. */
export function standInFlag(code: string): string {
  const hue = ((code.charCodeAt(0) * 31 + code.charCodeAt(1) * 17) % 360).toString();
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512"><circle cx="256" cy="256" r="256" fill="hsl(${hue},60%,45%)"/>` +
    `<rect y="200" width="512" height="112" fill="hsl(${hue},60%,80%)"/></svg>`
  );
}

export interface OpenedApp {
  context: BrowserContext;
  page: Page;
  /** Page errors and console errors seen so far. */
  errors: string[];
  /** Requests that tried to leave loopback (refused). */
  outside: string[];
  /** How often the preset file was asked for. */
  presetRequests: () => number;
  /** Codes of the flag images the page asked for (answered in the browser or aborted). */
  flagRequests: string[];
}

export async function openApp(browser: Browser, baseUrl: string, options: OpenOptions = {}): Promise<OpenedApp> {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 960, height: 640 },
    ...(options.timezoneId === undefined ? {} : { timezoneId: options.timezoneId }),
    ...(options.locale === undefined ? {} : { locale: options.locale }),
  });
  const outside: string[] = [];
  const flagRequests: string[] = [];
  await context.route("**/*", (route) => {
    const href = route.request().url();
    const url = new URL(href);
    if (url.hostname === "127.0.0.1") return route.continue();
    const flag = href.startsWith(flagImageBaseUrl + "/") ? /^([a-z]{2})\.svg$/.exec(href.slice(flagImageBaseUrl.length + 1)) : null;
    if (flag) {
      flagRequests.push(flag[1]!);
      if (options.flags === "offline") return route.abort("internetdisconnected");
      return route.fulfill({ status: 200, contentType: "image/svg+xml", body: standInFlag(flag[1]!) });
    }
    outside.push(href);
    return route.abort();
  });
  // Routes registered later are asked first: the preset file is answered here, never fetched.
  let presetRequests = 0;
  await context.route(testPresetFileUrl, (route) => {
    presetRequests += 1;
    const reply = options.presets ?? { body: JSON.stringify({ presets: [] }) };
    return route.fulfill({
      status: reply.status ?? 200,
      body: reply.body,
      headers: { "content-type": "application/json", "access-control-allow-origin": "*" },
    });
  });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (message) => {
    // An aborted flag image is the offline case under test, not a fault of the page.
    if (message.type() === "error" && !message.location().url.startsWith(flagImageBaseUrl + "/")) errors.push(message.text());
  });
  await page.addInitScript(`window.__VORNA_MOCK_OPTIONS__ = ${JSON.stringify(options.mock ?? {})};`);
  await page.addInitScript(mockBackendScript());
  if (options.clock) await page.clock.install();
  await page.goto(baseUrl);
  await page.locator(".sidebar").waitFor();
  return { context, page, errors, outside, presetRequests: () => presetRequests, flagRequests };
}

/** Runs `body` in the page with the mock back end as its argument. */
export function withMock<T>(page: Page, body: string): Promise<T> {
  return page.evaluate(`(mock => { ${body} })(window.__VORNA_MOCK__)`) as Promise<T>;
}

/** Every file of the bundle, relative to its folder. */
export function builtFiles(): string[] {
  return (readdirSync(distDir, { recursive: true, withFileTypes: true }) as import("node:fs").Dirent[])
    .filter((entry) => !entry.isDirectory())
    .map((entry) => join(entry.parentPath, entry.name).slice(distDir.length + 1).split(sep).join("/"))
    .sort();
}

/**
 * One browser and one bundle server for a file's tests. Every window a test opens is checked
 * after it (nothing left loopback, no page or console errors) and closed.
 */
export function browserSuite(): { open: (options?: OpenOptions) => Promise<OpenedApp> } {
  let browser: Browser | undefined;
  let server: Awaited<ReturnType<typeof serveBundle>> | undefined;
  let opened: OpenedApp[] = [];

  beforeAll(async () => {
    [browser, server] = await Promise.all([launchChromium(), serveBundle()]);
  });

  afterEach(async () => {
    for (const app of opened) {
      expect(app.outside).toEqual([]);
      expect(app.errors).toEqual([]);
      await app.context.close();
    }
    opened = [];
  });

  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  return {
    open: async (options = {}) => {
      if (!browser || !server) throw new Error("the browser suite has not started");
      const app = await openApp(browser, server.url, options);
      opened.push(app);
      return app;
    },
  };
}
