import { describe, expect, it } from "vitest";
import { applyThemeVariables, createLookApplier, themeTable } from "../../../src/styles/themes";

const root = () => document.documentElement;
const classes = () => [...root().classList].sort();
const variable = (name: string) => root().style.getPropertyValue(name);

describe("themeTable", () => {
  it("holds dark then light, each with the same 18 variables", () => {
    expect(themeTable.map((theme) => [theme.name, theme.label])).toEqual([
      ["dark", "Dark"],
      ["light", "Light"],
    ]);
    const [dark, light] = themeTable;
    expect(Object.keys(dark?.vars ?? {})).toHaveLength(18);
    expect(Object.keys(light?.vars ?? {})).toEqual(Object.keys(dark?.vars ?? {}));
    expect(light?.vars["--accent"]).toBe("#6c4ce0");
  });
});

describe("applyLook", () => {
  it("writes the theme's variables inline; an unknown name gives the dark theme", () => {
    applyThemeVariables("light");
    expect(variable("--bg-primary")).toBe("#f5f5f8");
    expect(variable("--accent-glow")).toBe("rgba(108, 76, 224, 0.2)");
    applyThemeVariables("solarized");
    expect(variable("--bg-primary")).toBe("#0a0a0f");
    expect(variable("--card-bg")).toBe("#13131a");
  });

  it.each([
    ["default", "smooth", ["anim-smooth"]],
    ["minimal", "none", ["anim-none", "style-minimal"]],
    ["glass", "energetic", ["anim-energetic", "style-glass"]],
    ["", "", ["anim-smooth"]],
    ["two words", "so fast", ["anim-smooth"]],
  ])("style %j and animation %j give the classes %j", (style, animation, expected) => {
    const applyLook = createLookApplier();
    applyLook("dark", "neon", "none");
    applyLook("dark", style, animation);
    expect(classes()).toEqual(expected);
  });

  it("runs each step only when its own value changed", () => {
    const applyLook = createLookApplier();
    applyLook("light", "minimal", "smooth");
    root().style.setProperty("--bg-primary", "red");
    root().classList.add("style-neon");
    applyLook("light", "minimal", "none");
    expect(variable("--bg-primary")).toBe("red");
    expect(classes()).toEqual(["anim-none", "style-minimal", "style-neon"]);
    applyLook("dark", "minimal", "none");
    expect(variable("--bg-primary")).toBe("#0a0a0f");
    applyLook("dark", "default", "none");
    expect(classes()).toEqual(["anim-none"]);
  });
});
