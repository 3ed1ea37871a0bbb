import type { ComponentType } from "react";
import { PagePlaceholder } from "./placeholder/PagePlaceholder";

// Each page is created when shown and discarded when left. Until the pages are built each one
// is a placeholder with its container class and title.
export const HomePage = () => <PagePlaceholder className="home-page" titleKey="nav.home" />;
export const SubscriptionsPage = () => <PagePlaceholder className="sub-page" titleKey="subs.title" />;
export const RoutingPage = () => <PagePlaceholder className="routing-page" titleKey="routing.title" />;
export const StatisticsPage = () => <PagePlaceholder className="stats-page" titleKey="nav.stats" />;
export const LogsPage = () => <PagePlaceholder className="logs-page" titleKey="nav.logs" />;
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

export { OnboardingTour } from "./onboarding/OnboardingTour";
