import type { ComponentType } from "react";
import { HomePage } from "./home/HomePage";
import { LogsPage } from "./logs/LogsPage";
import { PagePlaceholder } from "./placeholder/PagePlaceholder";
import { StatisticsPage } from "./statistics/StatisticsPage";

// Each page is created when shown and discarded when left. A page not built yet is a
// placeholder with its container class and title.
export const SubscriptionsPage = () => <PagePlaceholder className="sub-page" titleKey="subs.title" />;
export const RoutingPage = () => <PagePlaceholder className="routing-page" titleKey="routing.title" />;
export const SettingsPage = () => <PagePlaceholder className="settings-page" titleKey="settings.title" />;

/** The page shown for each value of the store's `page`; any other value shows nothing. */
export const pageTable: ReadonlyMap<string, ComponentType> = new Map<string, ComponentType>([
  ["home", HomePage],
  ["subscriptions", SubscriptionsPage],
  ["routing", RoutingPage],
  ["stats", StatisticsPage],
  ["logs", LogsPage],
  ["settings", SettingsPage],
]);

export { HomePage, LogsPage, StatisticsPage };
export { OnboardingTour } from "./onboarding/OnboardingTour";
