// The four values of the built interface that are fixed when it is built. Each can be
// overridden at build time through an environment variable of the same meaning
// (VORNA_FLAG_IMAGE_BASE_URL, VORNA_PRESET_FILE_URL, VORNA_FEATURED_SUBSCRIPTION_HOST,
// VORNA_FEATURED_SUBSCRIPTION_BADGE); vite.config.ts reads and checks them.

export interface InterfaceSettings {
  /** Base address of a public service serving one round SVG flag per lower-case country code. */
  flagImageBaseUrl: string;
  /** Address of the routing-presets file; empty means no fetch and the built-in presets. */
  presetFileUrl: string;
  /** A subscription whose URL contains this text is featured; empty means none is. */
  featuredSubscriptionHost: string;
  /** Text of the badge on a featured subscription card. */
  featuredSubscriptionBadge: string;
}

export const defaultInterfaceSettings: InterfaceSettings = {
  flagImageBaseUrl: "https://hatscripts.github.io/circle-flags/flags",
  presetFileUrl: "",
  featuredSubscriptionHost: "",
  featuredSubscriptionBadge: "Featured",
};

export const overrideVariables: Record<keyof InterfaceSettings, string> = {
  flagImageBaseUrl: "VORNA_FLAG_IMAGE_BASE_URL",
  presetFileUrl: "VORNA_PRESET_FILE_URL",
  featuredSubscriptionHost: "VORNA_FEATURED_SUBSCRIPTION_HOST",
  featuredSubscriptionBadge: "VORNA_FEATURED_SUBSCRIPTION_BADGE",
};

function checkHttpsUrl(variable: string, value: string, mayBeEmpty: boolean): void {
  if (value === "" && mayBeEmpty) return;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(`${variable} must be an https URL, got "${value}"`);
  }
  if (url.protocol !== "https:") throw new Error(`${variable} must be an https URL, got "${value}"`);
}

/**
 * Takes the environment of the build and returns the settings to build in. Unset variables keep
 * the defaults; a set address must be https (the preset file may be set to the empty text).
 * Throws with a message naming the variable when a value is unusable.
 */
export function resolveInterfaceSettings(env: Record<string, string | undefined>): InterfaceSettings {
  const settings: InterfaceSettings = { ...defaultInterfaceSettings };
  for (const key of Object.keys(overrideVariables) as (keyof InterfaceSettings)[]) {
    const value = env[overrideVariables[key]];
    if (value !== undefined) settings[key] = value.trim();
  }
  checkHttpsUrl(overrideVariables.flagImageBaseUrl, settings.flagImageBaseUrl, false);
  checkHttpsUrl(overrideVariables.presetFileUrl, settings.presetFileUrl, true);
  settings.flagImageBaseUrl = settings.flagImageBaseUrl.replace(/\/+$/, "");
  return settings;
}
