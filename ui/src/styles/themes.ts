// The two themes and the root classes for style and animation level.

export type ThemeVariable =
  | "--bg-primary"
  | "--bg-secondary"
  | "--bg-tertiary"
  | "--bg-hover"
  | "--border"
  | "--border-hover"
  | "--text-primary"
  | "--text-secondary"
  | "--text-muted"
  | "--accent"
  | "--accent-hover"
  | "--accent-glow"
  | "--success"
  | "--warning"
  | "--danger"
  | "--danger-hover"
  | "--sidebar-bg"
  | "--card-bg";

export interface Theme {
  name: string;
  label: string;
  vars: Readonly<Record<ThemeVariable, string>>;
}

/** Dark first: it is also the theme for any name not in the table. */
export const themeTable: readonly Theme[] = [
  {
    name: "dark",
    label: "Dark",
    vars: {
      "--bg-primary": "#0a0a0f",
      "--bg-secondary": "#13131a",
      "--bg-tertiary": "#1a1a24",
      "--bg-hover": "#1e1e2a",
      "--border": "#222233",
      "--border-hover": "#333355",
      "--text-primary": "#e0e0e0",
      "--text-secondary": "#888899",
      "--text-muted": "#555566",
      "--accent": "#7c5cff",
      "--accent-hover": "#6b4ae0",
      "--accent-glow": "rgba(124, 92, 255, 0.3)",
      "--success": "#44ff88",
      "--warning": "#ffaa44",
      "--danger": "#ff4444",
      "--danger-hover": "#dd3333",
      "--sidebar-bg": "#0d0d14",
      "--card-bg": "#13131a",
    },
  },
  {
    name: "light",
    label: "Light",
    vars: {
      "--bg-primary": "#f5f5f8",
      "--bg-secondary": "#ffffff",
      "--bg-tertiary": "#eeeef2",
      "--bg-hover": "#e8e8f0",
      "--border": "#d0d0dd",
      "--border-hover": "#b0b0cc",
      "--text-primary": "#1a1a2e",
      "--text-secondary": "#666680",
      "--text-muted": "#999aaa",
      "--accent": "#6c4ce0",
      "--accent-hover": "#5a3ac0",
      "--accent-glow": "rgba(108, 76, 224, 0.2)",
      "--success": "#22cc66",
      "--warning": "#ee8833",
      "--danger": "#ee3344",
      "--danger-hover": "#cc2233",
      "--sidebar-bg": "#ebebf0",
      "--card-bg": "#ffffff",
    },
  },
];

export function themeByName(name: string): Theme {
  return themeTable.find((theme) => theme.name === name) ?? (themeTable[0] as Theme);
}

/** Writes the theme's 18 variables inline on the root element, where they win over the sheet. */
export function applyThemeVariables(name: string, root: HTMLElement = document.documentElement): void {
  for (const [variable, value] of Object.entries(themeByName(name).vars)) root.style.setProperty(variable, value);
}

const styleClasses = ["style-default", "style-minimal", "style-glass", "style-neon"];
const animationClasses = ["anim-none", "anim-smooth", "anim-energetic"];

// The stored values are free text; one holding white space cannot be a class name at all
// (classList would throw and take the whole interface down with it).
const isClassToken = (value: string) => value !== "" && !/\s/.test(value);

export function applyStyleClass(style: string, root: HTMLElement = document.documentElement): void {
  root.classList.remove(...styleClasses);
  if (style !== "default" && isClassToken(style)) root.classList.add(`style-${style}`);
}

export function applyAnimationClass(animation: string, root: HTMLElement = document.documentElement): void {
  root.classList.remove(...animationClasses);
  root.classList.add(`anim-${isClassToken(animation) ? animation : "smooth"}`);
}

export type ApplyLook = (theme: string, style: string, animation: string) => void;

/**
 * Returns `applyLook` for one root: each of its three steps runs at the first call and then
 * only when its own value differs from the previous call's.
 */
export function createLookApplier(root?: HTMLElement): ApplyLook {
  let last: [string, string, string] | null = null;
  return (theme, style, animation) => {
    const element = root ?? document.documentElement;
    if (last === null || last[0] !== theme) applyThemeVariables(theme, element);
    if (last === null || last[1] !== style) applyStyleClass(style, element);
    if (last === null || last[2] !== animation) applyAnimationClass(animation, element);
    last = [theme, style, animation];
  };
}
