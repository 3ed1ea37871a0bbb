import type { ComponentType } from "react";
import { HomePage } from "./home/HomePage";
import { LogsPage } from "./logs/LogsPage";
import { RoutingPage } from "./routing/RoutingPage";
import { SettingsPage } from "./settings/SettingsPage";
import { StatisticsPage } from "./statistics/StatisticsPage";
import { SubscriptionsPage } from "./subscriptions/SubscriptionsPage";

// Each page is created when shown and discarded when left.

/** The page shown for each value of the store's `page`; any other value shows nothing. */
export const pageTable: ReadonlyMap<string, ComponentType> = new Map<string, ComponentType>([
  ["home", HomePage],
  ["subscriptions", SubscriptionsPage],
  ["routing", RoutingPage],
  ["stats", StatisticsPage],
  ["logs", LogsPage],
  ["settings", SettingsPage],
]);

export { HomePage, LogsPage, RoutingPage, SettingsPage, StatisticsPage, SubscriptionsPage };
export { OnboardingTour } from "./onboarding/OnboardingTour";
