import { describe, expect, it } from "vitest";
import { interfaceSettings } from "../../../src/config";
import { defaultInterfaceSettings, resolveInterfaceSettings } from "../../../src/config/interfaceSettings";

describe("interface settings", () => {
  it("defaults to a round-flag https service, no preset file and no featured subscription", () => {
    expect(resolveInterfaceSettings({})).toEqual(defaultInterfaceSettings);
    expect(defaultInterfaceSettings.flagImageBaseUrl).toMatch(/^https:\/\/[^/]+\/.*[^/]$/);
    expect(defaultInterfaceSettings.presetFileUrl).toBe("");
    expect(defaultInterfaceSettings.featuredSubscriptionHost).toBe("");
    expect(interfaceSettings).toEqual(resolveInterfaceSettings(process.env));
  });

  it("takes overrides from the build's environment", () => {
    expect(
      resolveInterfaceSettings({
        VORNA_FLAG_IMAGE_BASE_URL: "https://flags.example.net/round/",
        VORNA_PRESET_FILE_URL: "https://presets.example.net/configs.json",
        VORNA_FEATURED_SUBSCRIPTION_HOST: "sub.example.net",
        VORNA_FEATURED_SUBSCRIPTION_BADGE: "Partner",
      }),
    ).toEqual({
      flagImageBaseUrl: "https://flags.example.net/round",
      presetFileUrl: "https://presets.example.net/configs.json",
      featuredSubscriptionHost: "sub.example.net",
      featuredSubscriptionBadge: "Partner",
    });
    expect(resolveInterfaceSettings({ VORNA_PRESET_FILE_URL: "" }).presetFileUrl).toBe("");
  });

  it.each([
    ["VORNA_FLAG_IMAGE_BASE_URL", "http://flags.example.net"],
    ["VORNA_FLAG_IMAGE_BASE_URL", ""],
    ["VORNA_PRESET_FILE_URL", "file:///etc/passwd"],
    ["VORNA_PRESET_FILE_URL", "not a url"],
  ])("refuses %s=%j", (variable, value) => {
    expect(() => resolveInterfaceSettings({ [variable]: value })).toThrow(variable);
  });
});
