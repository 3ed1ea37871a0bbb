// The tour's steps: which page each shows and which element it lights up.

export const tourSteps = ["lang", "welcome", "home", "subscriptions", "routing", "settings", "finish"] as const;
export type TourStep = (typeof tourSteps)[number];

export const stepPages: Partial<Readonly<Record<TourStep, string>>> = {
  home: "home",
  subscriptions: "subscriptions",
  routing: "routing",
  settings: "settings",
};

/** Selector lists; the first match in document order is lit. */
export const stepTargets: Partial<Readonly<Record<TourStep, string>>> = {
  home: ".status-panel",
  subscriptions: ".sub-page, .sub-header",
  routing: ".routing-page",
  settings: ".settings-page",
};

export const stepTexts: Partial<Readonly<Record<TourStep, string>>> = {
  home: "onboarding.stepHome",
  subscriptions: "onboarding.stepSubs",
  routing: "onboarding.stepRouting",
  settings: "onboarding.stepSettings",
};

export const spotlightSteps: readonly TourStep[] = ["home", "subscriptions", "routing", "settings"];

export const stepChangeMs = 200;
export const measureDelayMs = 300;
