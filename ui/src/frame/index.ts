export { AppRoot, statusPollPeriodMs } from "./AppRoot";
export { AppLayout } from "./AppLayout";
export { Sidebar } from "./Sidebar";
export { ToastStack, ToastItem, toastLifetimeMs } from "./ToastStack";
export { Spinner } from "./Spinner";
export * from "./icons";
export { navigationEntries, type NavigationEntry } from "./navigation";
export { createDeepLinkHandler, importSubscription, parseImportLink, subscriptionAddress, type ImportOffer, type SubscriptionAddress } from "./deepLinks";
export { DeepLinkImportDialog } from "./DeepLinkImportDialog";
