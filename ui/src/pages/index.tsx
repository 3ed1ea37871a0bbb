import type { ComponentType } from "react";
import { PagePlaceholder } from "./placeholder/PagePlaceholder";
import { RoutingPage } from "./routing/RoutingPage";
import { SettingsPage } from "./settings/SettingsPage";
import { SubscriptionsPage } from "./subscriptions/SubscriptionsPage";

// Each page is created when shown and discarded when left. A page not built yet is a
// placeholder with its container class and title.
export const HomePage = () => <PagePlaceholder className="home-page" titleKey="nav.home" />;
export const StatisticsPage = () => <PagePlaceholder className="stats-page" titleKey="nav.stats" />;
export const LogsPage = () => <PagePlaceholder className="logs-page" titleKey="nav.logs" />;

/** The page shown for each value of the store's `page`; any other value shows nothing. */
export const pageTable: ReadonlyMap<string, ComponentType> = new Map<string, ComponentType>([
  ["home", HomePage],
  ["subscriptions", SubscriptionsPage],
  ["routing", RoutingPage],
  ["stats", StatisticsPage],
  ["logs", LogsPage],
  ["settings", SettingsPage],
]);

export { RoutingPage, SettingsPage, SubscriptionsPage };
export { OnboardingTour } from "./onboarding/OnboardingTour";
