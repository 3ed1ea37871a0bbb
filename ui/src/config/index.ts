import { defaultInterfaceSettings, type InterfaceSettings } from "./interfaceSettings";

declare const __VORNA_INTERFACE_SETTINGS__: InterfaceSettings | undefined;

/** The settings built into this interface (the defaults when built without overrides). */
export const interfaceSettings: InterfaceSettings =
  typeof __VORNA_INTERFACE_SETTINGS__ === "undefined" ? defaultInterfaceSettings : __VORNA_INTERFACE_SETTINGS__;

export type { InterfaceSettings };
