import { fireEvent, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { interfaceSettings } from "../../../src/config";
import { countryCodes, countryNameTable, CountryFlag, flagCodeFor } from "../../../src/flags";

const flag = (a: string, b: string) => String.fromCodePoint(0x1f1e6 + a.charCodeAt(0) - 65, 0x1f1e6 + b.charCodeAt(0) - 65);

describe("flagCodeFor", () => {
  it.each([
    ["a flag emoji wins over a city name", `${flag("D", "E")} Tokyo 01`, "de"],
    ["any two regional letters, not checked against the set", `Node ${flag("E", "U")}`, "eu"],
    ["a lone regional letter is skipped for a later pair", `${flag("F", "R").slice(0, 2)} x ${flag("J", "P")}`, "jp"],
    ["a leading bracket", "[DE] Node 1", "de"],
    ["a bracket anywhere", "Fast [nl] 2", "nl"],
    ["only the first bracket counts; a non-member falls through to the table", "[XX] Berlin [FR]", "de"],
    ["a non-member bracket with no other hint", "[XX] node [FR]", null],
    ["a leading code before -", "DE - Node", "de"],
    ["a leading code before |", "DE|Node", "de"],
    ["a leading code before :", "de:Node", "de"],
    ["no separator after the letters: no leading code", "DE1 - Node", null],
    ["a leading code not in the set falls through", "ZZ - Node", null],
    ["UK is no member: the table gives gb", "UK - London 3", "gb"],
    ["ukraine stands before uk", "Ukraine Kharkiv", "ua"],
    ["a plain uk gives gb", "uk fast", "gb"],
    ["a key inside a longer word", "Ukrainian gateway", "gb"],
    ["kyiv gives ua", "Kyiv #4", "ua"],
    ["Cyrillic capitals are lower-cased", "УКРАЇНА 1", "ua"],
    ["москва is no key", "москва 1", null],
    ["iran by name", "Iran 2", "ir"],
    ["tehran", "Tehran-DC", "ir"],
    ["são paulo", "São Paulo 1", "br"],
    ["a city after the country keys: amsterdam is nl", "Amsterdam", "nl"],
    ["no hint at all", "Node 7", null],
    ["empty", "", null],
  ])("%s: %j", (_name, name, code) => {
    expect(flagCodeFor(name)).toBe(code);
  });

  it("has 193 codes (gb, xk, no uk) and 143 keys over 66 codes, all members", () => {
    expect(countryCodes.size).toBe(193);
    expect(countryCodes.has("gb") && countryCodes.has("xk") && !countryCodes.has("uk")).toBe(true);
    expect(countryNameTable).toHaveLength(143);
    const codes = new Set(countryNameTable.map(([, code]) => code));
    expect(codes.size).toBe(66);
    expect([...codes].filter((code) => !countryCodes.has(code))).toEqual([]);
    expect(new Set(countryNameTable.map(([key]) => key)).size).toBe(143);
  });

  it("puts every key that holds a shorter key of another country before that key", () => {
    const misplaced: string[] = [];
    countryNameTable.forEach(([key, code], index) => {
      countryNameTable.forEach(([other, otherCode], otherIndex) => {
        if (otherCode !== code && other !== key && key.includes(other) && otherIndex < index) misplaced.push(`${key} after ${other}`);
      });
    });
    expect(misplaced).toEqual([]);
  });
});

describe("CountryFlag", () => {
  it("loads the code's image lazily, and after an error shows the code badge for good", () => {
    const view = render(<CountryFlag code="de" size={22} />);
    const image = view.container.querySelector("img") as HTMLImageElement;
    expect(image.className).toBe("flag-icon");
    expect(image.getAttribute("src")).toBe(`${interfaceSettings.flagImageBaseUrl}/de.svg`);
    expect([image.alt, image.width, image.height, image.getAttribute("loading"), image.draggable]).toEqual(["DE", 22, 22, "lazy", false]);
    fireEvent.error(image);
    const badge = view.container.querySelector(".flag-fallback") as HTMLElement;
    expect(badge.textContent).toBe("DE");
    expect([badge.style.width, badge.style.height, badge.style.fontSize]).toEqual(["22px", "22px", "9.9px"]);
    view.rerender(<CountryFlag code="de" size={22} />);
    expect(view.container.querySelector("img")).toBeNull();
  });

  it.each([
    ["no code: a ? badge at the default size", null, "?"],
    ["a code that is not two letters never becomes an address", "d/../e", "D/../E"],
  ])("%s", (_name, code, text) => {
    const view = render(<CountryFlag code={code} />);
    expect(view.container.querySelector("img")).toBeNull();
    const badge = view.container.querySelector(".flag-fallback") as HTMLElement;
    expect(badge.textContent).toBe(text);
    expect(badge.style.width).toBe("20px");
  });
});
