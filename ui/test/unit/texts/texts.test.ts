import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { textTable } from "../../../src/texts/textTable";
import { currentLanguage, setLanguage, translate } from "../../../src/texts/translate";

// The interface's sources, for the keys they name.
const sourceFolder = join(__dirname, "../../../src");
const sources = readdirSync(sourceFolder, { recursive: true, encoding: "utf8" })
  .filter((name) => /\.tsx?$/.test(name) && !name.endsWith("textTable.ts"))
  .map((name) => readFileSync(join(sourceFolder, name), "utf8"));
const families = new Set([...textTable.keys()].map((key) => key.split(".")[0]));
// Every quoted text of the sources shaped like a key of one of the table's families.
const namedKeys = new Set(
  sources.flatMap((text) =>
    [...text.matchAll(/["'`]([a-z]+(?:\.[a-z][a-zA-Z]*){1,2})["'`]/g)]
      .map((match) => match[1] as string)
      .filter((key) => families.has(key.split(".")[0] as string)),
  ),
);
const cyrillic = /[\u0400-\u04ff]/;
const latinWord = /[A-Za-z]{3,}/g;

describe("textTable", () => {
  it("has keys of the dotted camelCase form, English in every row, no placeholders, no other languages", () => {
    for (const [key, row] of textTable) {
      expect(key).toMatch(/^[a-z]+(\.[a-z][a-zA-Z]*){1,2}$/);
      expect(row.en.trim()).not.toBe("");
      expect(row.en + (row.ru ?? "")).not.toMatch(/\{|%s|\$\{/);
      expect(Object.keys(row).every((code) => code === "en" || code === "ru")).toBe(true);
    }
  });

  it("holds every key the screens name, so none shows as its key", () => {
    // A sanity floor for the scan itself: the screens name keys of every family.
    expect(new Set([...namedKeys].map((key) => key.split(".")[0]))).toEqual(families);
    for (const key of namedKeys) expect(textTable.has(key), key).toBe(true);
  });

  it("writes English in the English column and Russian in the Russian one", () => {
    for (const [key, row] of textTable) {
      expect(cyrillic.test(row.en), key).toBe(false);
      if (row.ru === undefined) continue;
      // Words the two share (names, link schemes, "URL", "SOCKS") may stay Latin; the rest is Russian.
      const english = new Set((row.en.match(latinWord) ?? []).map((word) => word.toLowerCase()));
      const foreign = (row.ru.match(latinWord) ?? []).filter(
        (word) => !english.has(word.toLowerCase()) && word !== word.toUpperCase(),
      );
      expect(foreign, `${key}: ${row.ru}`).toEqual([]);
      // Only an example value (a bare address) reads the same in both.
      if (!/^https:\/\/\S+$/.test(row.en)) expect(cyrillic.test(row.ru), `${key}: ${row.ru}`).toBe(true);
    }
  });

  it("keeps example values the same in both languages", () => {
    const url = textTable.get("subs.urlPlaceholder");
    expect(url?.en).toMatch(/^https:\/\/\S+$/);
    expect(url?.ru).toBe(url?.en);
    const domain = textTable.get("routing.domainPlaceholder");
    expect(domain?.en.startsWith("e.g. ")).toBe(true);
    expect(domain?.ru).toBe("напр. " + domain?.en.slice("e.g. ".length));
  });
});

describe("translate", () => {
  it.each([
    ["en", "servers.pingAll", "Ping All"],
    ["ru", "servers.pingAll", "Пинг всех"],
    ["ru", "nav.home", "Home"],
    ["ru", "toast.initFailed", "Init failed"],
    ["de", "servers.pingAll", "Ping All"],
    ["", "servers.pingAll", "Ping All"],
    ["constructor", "subs.title", "Subscriptions"],
    ["ru", "no.such.key", "no.such.key"],
    ["en", "toString", "toString"],
  ])("in %j gives %s as %j", (language, key, text) => {
    setLanguage(language);
    expect(translate(key)).toBe(text);
  });

  it("starts in English and takes any code", () => {
    expect(currentLanguage()).toBe("en");
    setLanguage("xx-YY");
    expect(currentLanguage()).toBe("xx-YY");
  });
});
