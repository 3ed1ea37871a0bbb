import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { builtFiles, distDir } from "./support";

// The executable embeds exactly these three files; nothing else may be produced.
describe("the built bundle", () => {
  const files = builtFiles();
  const script = files.find((file) => file.endsWith(".js"));
  const sheet = files.find((file) => file.endsWith(".css"));

  it("is exactly index.html, one script and one style sheet under assets/", () => {
    expect(files).toHaveLength(3);
    expect(files).toContain("index.html");
    expect(script).toMatch(/^assets\/index-[\w-]{8}\.js$/);
    expect(sheet).toMatch(/^assets\/index-[\w-]{8}\.css$/);
  });

  it("has a page that loads exactly those two files into #root", () => {
    const page = readFileSync(join(distDir, "index.html"), "utf8");
    expect(page).toMatch(/^<!doctype html>/i);
    expect(page).toContain('<html lang="en">');
    expect(page).toContain('<meta charset="UTF-8" />');
    expect(page).toContain("<title>Vorna</title>");
    expect(page).toContain(`<script type="module" crossorigin src="/${script}"></script>`);
    expect(page).toContain(`<link rel="stylesheet" crossorigin href="/${sheet}">`);
    expect(page).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
    expect(page.match(/(src|href)="/g)).toHaveLength(2);
  });

  it("embeds no images or fonts and refers to none", () => {
    const css = readFileSync(join(distDir, sheet as string), "utf8");
    const js = readFileSync(join(distDir, script as string), "utf8");
    expect(css).not.toMatch(/@font-face|url\(/);
    expect(js).not.toMatch(/data:(image|font)\//);
    expect(js + css).not.toMatch(/\.(png|jpe?g|gif|webp|woff2?|ttf|otf|ico)["')]/);
  });

  it("keeps the theme fade, the frame and the breakpoint in the one sheet, in order", () => {
    const css = readFileSync(join(distDir, sheet as string), "utf8");
    const at = (text: string | RegExp) => {
      const index = typeof text === "string" ? css.indexOf(text) : css.search(text);
      expect(index, String(text)).toBeGreaterThanOrEqual(0);
      return index;
    };
    expect(at(":root{")).toBeLessThan(at(".sidebar{"));
    expect(at(".sidebar{")).toBeLessThan(at(".style-minimal .sidebar{"));
    expect(at(".style-minimal .sidebar{")).toBeLessThan(at(".anim-none *"));
    expect(at(".anim-none *")).toBeLessThan(at(/@media\s*\(max-width:\s*640px\)/));
  });
});
